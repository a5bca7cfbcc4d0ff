#pragma once

#include "app/file/print/print_questions.h"

class QPrinter;

namespace marrowvane {

// The system print service on Qt Print Support: the print preview
// (QPrintPreviewDialog) of the document, whose page set-up asks the layout again for
// another paper and whose Print button opens the system print dialog (QPrintDialog).
// Printing draws the document's pages on the chosen printer on a pool thread, one
// page at a time, at up to 300 dots per inch; the preview shows pictures of the pages
// drawn off the GUI thread beforehand.
//
// While the first document and its pictures are prepared, off the GUI thread, the
// working overlay covers |parent|'s window with the progress and "Cancel".
class DialogPrintQuestions : public PrintQuestions {
 public:
  QCoro::Task<> layoutPdf(QWidget* parent, QString jobName, Layout layout) override;

  // The page format the print service asks the layout for on |printer|'s paper:
  // PdfPageFormat::a4() for A4, else the paper's size with the same 2 cm margins.
  static PdfPageFormat formatOf(const QPrinter& printer);
  // Draws every page of |pdf| (from |fromPage| to |toPage|, 1-based, 0 for all) onto
  // |printer|, fitted to its paper. Blocks: call it off the GUI thread. Throws
  // PrintError.
  static void printPages(const QByteArray& pdf, QPrinter& printer, int fromPage = 0, int toPage = 0);

  static DialogPrintQuestions& shared();

 private:
  QCoro::Task<> printOnce(QWidget* parent, QString jobName, Layout layout);

  bool busy_ = false;  // a print is being prepared or on show
};

}  // namespace marrowvane
