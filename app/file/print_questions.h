#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace marrowvane {

// A page format in points: the paper and its four margins.
struct PdfPageFormat {
  double width = 0;
  double height = 0;
  double marginLeft = 0;
  double marginTop = 0;
  double marginRight = 0;
  double marginBottom = 0;

  // 595.28 by 841.89 with 2 cm (56.69) on every side: what the print service asks for first.
  static PdfPageFormat a4();
  // 612 by 792 with 72 on every side: the base document of a signed File.
  static PdfPageFormat letter();
  // |width| by |height| with the print service's 2 cm margins.
  static PdfPageFormat withPrintMargins(double width, double height);

  bool operator==(const PdfPageFormat&) const = default;
};

// The system print service of the File viewer, the full PDF page and the home list:
// one awaitable question, so that every print runs headless in a test.
class PrintQuestions {
 public:
  // Builds the PDF to print for a page format; may be asked again for another paper.
  using Layout = std::function<QCoro::Task<QByteArray>(PdfPageFormat format)>;

  virtual ~PrintQuestions() = default;

  // Asks |layout| for the document on A4 (PdfPageFormat::a4()), shows it in the print
  // preview with the system print dialog, asks again whenever the user picks another
  // paper, and prints the result as the job |jobName|. Ends when the dialogs close,
  // printed or not. Throws what |layout| or the printing throws.
  virtual QCoro::Task<> layoutPdf(QWidget* parent, QString jobName, Layout layout) = 0;
};

}  // namespace marrowvane
