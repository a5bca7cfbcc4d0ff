#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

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

// How far a print document has come, and whether the person gave up on it: shared by
// the GUI thread, which shows the progress and offers Cancel, and the worker that
// builds the document. Copies share one state; every member may be called on any thread.
class PrintProgress {
 public:
  PrintProgress() : state_(std::make_shared<State>()) {}

  // |done| of |total| (characters, pages); the latest report wins.
  void report(qint64 done, qint64 total) const {
    state_->total.store(total);
    state_->done.store(done);
  }
  std::pair<qint64, qint64> current() const { return {state_->done.load(), state_->total.load()}; }
  void cancel() const { state_->cancelled.store(true); }
  bool isCancelled() const { return state_->cancelled.load(); }

 private:
  struct State {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
};

// Thrown by a blocking layout that stopped because its progress was cancelled.
class PrintCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "The print was cancelled."; }
};

// The system print service of the File viewer, the full PDF page and the home list:
// one awaitable question, so that every print runs headless in a test.
class PrintQuestions {
 public:
  // Builds the PDF to print for a page format; may be asked again for another paper.
  // It reports to |progress| and stops early once that is cancelled; what it returns
  // then is not used.
  using Layout = std::function<QCoro::Task<QByteArray>(PdfPageFormat format, PrintProgress progress)>;

  virtual ~PrintQuestions() = default;

  // Asks |layout| for the document on A4 (PdfPageFormat::a4()), shows it in the print
  // preview with the system print dialog, asks again whenever the user picks another
  // paper, and prints the result as the job |jobName|. Ends when the dialogs close,
  // printed or not, or when the person cancels the preparation. One print at a time:
  // a second one asked for meanwhile ends at once. Throws what |layout| or the
  // printing throws.
  virtual QCoro::Task<> layoutPdf(QWidget* parent, QString jobName, Layout layout) = 0;
};

}  // namespace marrowvane
