#include "app/file/print/dialog_print_questions.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "app/core/dialogs/dialog_closed.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/working_overlay.h"
#include "app/file/print/saved_text_print.h"
#include "app/core/store/background.h"

namespace marrowvane {

namespace {

// The preview's pictures of all pages together stay within this many pixels (a long
// document is previewed at a lower resolution), at 110 dots per inch at most.
constexpr double kPreviewPixelBudget = 40e6;
constexpr double kPreviewMostDpi = 110;
constexpr double kPreviewLeastDpi = 24;
constexpr double kPrintMostDpi = 300;

bool sameFormat(const PdfPageFormat& a, const PdfPageFormat& b) {
  return std::abs(a.width - b.width) < 1 && std::abs(a.height - b.height) < 1;
}

// A page drawn onto white, fitted into |target| with its proportions kept and centred.
void drawFitted(QPainter& painter, const QImage& page, const QRectF& target) {
  const QSizeF fitted = QSizeF(page.size()).scaled(target.size(), Qt::KeepAspectRatio);
  const QRectF where(target.left() + (target.width() - fitted.width()) / 2,
                     target.top() + (target.height() - fitted.height()) / 2, fitted.width(), fitted.height());
  painter.drawImage(where, page);
}

QImage pageOnWhite(QPdfDocument& document, int index, double dpi) {
  const QSizeF points = document.pagePointSize(index);
  const QSize pixels(std::max(1, int(std::lround(points.width() / 72 * dpi))),
                     std::max(1, int(std::lround(points.height() / 72 * dpi))));
  const QImage drawn = document.render(index, pixels);
  if (drawn.isNull()) throw PrintError(QStringLiteral("Page %1 could not be drawn.").arg(index + 1).toStdString());
  QImage page(drawn.size(), QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.drawImage(0, 0, drawn);
  return page;
}

void open(QPdfDocument& document, QBuffer& source, QByteArray& pdf) {
  source.setBuffer(&pdf);
  source.open(QIODevice::ReadOnly);
  document.load(&source);
  if (document.status() != QPdfDocument::Status::Ready) throw PrintError("The document to print could not be read.");
}

// The document as the preview shows it.
struct Preview {
  PdfPageFormat format;
  QByteArray pdf;
  QList<QImage> pages;
};

// Pictures of every page of |pdf|, on whatever thread calls it. Reports the pages
// drawn to |progress| and throws PrintCancelled once it is cancelled.
QList<QImage> previewPages(QByteArray pdf, const PrintProgress& progress) {
  QBuffer source;
  QPdfDocument document;
  open(document, source, pdf);
  double area = 0;
  for (int i = 0; i < document.pageCount(); ++i) {
    const QSizeF points = document.pagePointSize(i);
    area += points.width() / 72 * points.height() / 72;
  }
  const double dpi = area > 0 ? std::clamp(std::sqrt(kPreviewPixelBudget / area), kPreviewLeastDpi, kPreviewMostDpi)
                              : kPreviewMostDpi;
  QList<QImage> pages;
  const int count = document.pageCount();
  progress.report(0, count);
  for (int i = 0; i < count; ++i) {
    if (progress.isCancelled()) throw PrintCancelled();
    pages.append(pageOnWhite(document, i, dpi));
    progress.report(i + 1, count);
  }
  return pages;
}

// What a preview being prepared has done: the layout, then the pictures of its pages.
struct PreparingProgress {
  PrintProgress layout;
  PrintProgress pages;

  void cancel() const {
    layout.cancel();
    pages.cancel();
  }
  // The share done, in thousandths: laying out takes most of the time.
  qint64 thousandths() const {
    constexpr double kLayoutShare = 0.8;
    const auto [laid, text] = layout.current();
    const auto [drawn, count] = pages.current();
    double share = text > 0 ? kLayoutShare * double(laid) / double(text) : 0;
    if (count > 0) share = kLayoutShare + (1 - kLayoutShare) * double(drawn) / double(count);
    return qint64(std::clamp(share, 0.0, 1.0) * 1000);
  }
};

// Builds the document for |format| and the pictures of its pages off the GUI thread;
// none once |progress| is cancelled. Throws PrintError.
QCoro::Task<std::optional<Preview>> buildPreview(PrintQuestions::Layout layout, PdfPageFormat format,
                                                 PreparingProgress progress) {
  Preview preview;
  preview.format = format;
  preview.pdf = co_await layout(format, progress.layout);
  if (progress.layout.isCancelled()) co_return std::nullopt;
  auto draw = [pdf = preview.pdf, pages = progress.pages]() -> QList<QImage> {
    try {
      return previewPages(pdf, pages);
    } catch (const PrintCancelled&) {
      return {};
    }
  };
  try {
    preview.pages = co_await runInBackgroundAs<PrintError>(std::move(draw));
  } catch (const PrintError&) {
    // Once cancelled, nobody waits for the pages or their failure.
    if (!progress.pages.isCancelled()) throw;
  }
  if (progress.pages.isCancelled()) co_return std::nullopt;
  co_return std::optional<Preview>(std::move(preview));
}

// One print: the preview on show, the paper being prepared, what the user asked for.
struct Session {
  PrintQuestions::Layout layout;
  PreparingProgress preparingProgress;
  Preview shown;
  std::optional<PdfPageFormat> preparing;
  bool printRequested = false;
  QString failure;
  QPointer<QPrintPreviewDialog> dialog;
};

QCoro::Task<> prepare(std::shared_ptr<Session> session, PdfPageFormat format) {
  try {
    session->preparingProgress = PreparingProgress{};
    std::optional<Preview> preview = co_await buildPreview(session->layout, format, session->preparingProgress);
    // None: the preview was closed meanwhile.
    if (!preview || !session->dialog || !session->preparing || !sameFormat(*session->preparing, format)) co_return;
    session->shown = std::move(*preview);
    session->preparing.reset();
    if (auto* widget = session->dialog->findChild<QPrintPreviewWidget*>()) widget->updatePreview();
  } catch (...) {
    session->failure = currentErrorText();
    if (session->dialog) session->dialog->reject();
  }
}

// Shows the working overlay with its progress and Cancel over |window| while |preview|
// is prepared; ends with the preview, or none when the person cancelled.
QCoro::Task<std::optional<Preview>> prepareFirst(QWidget* window, PrintQuestions::Layout layout) {
  PreparingProgress progress;
  QPointer<WorkingOverlay> overlay;
  QTimer poll;
  if (window) {
    overlay = new WorkingOverlay(window, QStringLiteral("Preparing the pages to print..."));
    overlay->setProgress(0, 1000);
    overlay->setCancel([progress] { progress.cancel(); });
    QObject::connect(&poll, &QTimer::timeout, overlay, [overlay, progress] {
      if (overlay) overlay->setProgress(progress.thousandths(), 1000);
    });
    poll.start(100);
  }
  std::optional<Preview> preview;
  std::exception_ptr failure;
  try {
    preview = co_await buildPreview(layout, PdfPageFormat::a4(), progress);
  } catch (...) {
    failure = std::current_exception();
  }
  poll.stop();
  if (overlay) {
    overlay->dismiss();
    delete overlay.data();
  }
  if (failure) std::rethrow_exception(failure);
  co_return preview;
}

void paintPreview(const std::shared_ptr<Session>& session, QPrinter* printer) {
  // The preview dialog's Print: the pages are drawn after the dialogs close, off the
  // GUI thread, not here inside its signal.
  if (printer->paintEngine() && printer->paintEngine()->type() != QPaintEngine::Picture) {
    session->printRequested = true;
    return;
  }
  QPainter painter(printer);
  const QRectF paper = printer->pageLayout().fullRectPixels(printer->resolution());
  const PdfPageFormat wanted = DialogPrintQuestions::formatOf(*printer);
  if (!sameFormat(session->shown.format, wanted)) {
    painter.drawText(paper.adjusted(40, 40, -40, -40), Qt::AlignCenter, QStringLiteral("Preparing the pages..."));
    if (!session->preparing || !sameFormat(*session->preparing, wanted)) {
      session->preparing = wanted;
      ActionFailure failure;
      failure.name = "prepare a print preview";
      startAction(prepare(session, wanted), std::move(failure));
    }
    return;
  }
  for (int i = 0; i < session->shown.pages.size(); ++i) {
    if (i > 0) printer->newPage();
    drawFitted(painter, session->shown.pages[i], paper);
  }
}

}  // namespace

PdfPageFormat DialogPrintQuestions::formatOf(const QPrinter& printer) {
  const QPageLayout layout = printer.pageLayout();
  if (layout.pageSize().id() == QPageSize::A4 && layout.orientation() == QPageLayout::Portrait) return PdfPageFormat::a4();
  const QRectF paper = layout.fullRect(QPageLayout::Point);
  return PdfPageFormat::withPrintMargins(paper.width(), paper.height());
}

void DialogPrintQuestions::printPages(const QByteArray& pdf, QPrinter& printer, int fromPage, int toPage) {
  QByteArray bytes = pdf;
  QBuffer source;
  QPdfDocument document;
  open(document, source, bytes);
  const int count = document.pageCount();
  const int first = fromPage > 0 ? std::min(fromPage, count) - 1 : 0;
  const int last = toPage > 0 ? std::min(toPage, count) - 1 : count - 1;
  const double dpi = std::min<double>(kPrintMostDpi, printer.resolution());
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) throw PrintError("The printer could not be started.");
  painter.setRenderHint(QPainter::LosslessImageRendering);
  const QRectF paper = printer.pageLayout().fullRectPixels(printer.resolution());
  for (int i = first; i <= last; ++i) {
    if (i > first) printer.newPage();
    drawFitted(painter, pageOnWhite(document, i, dpi), paper);
  }
  if (!painter.end()) throw PrintError("The printer did not take the document.");
}

QCoro::Task<> DialogPrintQuestions::layoutPdf(QWidget* parent, QString jobName, Layout layout) {
  if (busy_) co_return;
  busy_ = true;
  try {
    co_await printOnce(parent, std::move(jobName), std::move(layout));
  } catch (...) {
    busy_ = false;
    throw;
  }
  busy_ = false;
}

QCoro::Task<> DialogPrintQuestions::printOnce(QWidget* parent, QString jobName, Layout layout) {
  QPointer<QWidget> owner(parent);
  auto session = std::make_shared<Session>();
  session->layout = layout;
  std::optional<Preview> first = co_await prepareFirst(parent ? parent->window() : nullptr, layout);
  if (!first || (parent && !owner)) co_return;
  session->shown = std::move(*first);

  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(jobName);
  printer->setFullPage(true);
  printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  auto* dialog = new QPrintPreviewDialog(printer.get(), owner);
  dialog->setObjectName(QStringLiteral("printPreview"));
  dialog->setWindowTitle(QStringLiteral("Print Preview"));
  dialog->resize(900, 720);
  session->dialog = dialog;
  // A paper still being prepared when the preview closes is given up.
  QObject::connect(dialog, &QObject::destroyed, [session] { session->preparingProgress.cancel(); });
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                   [session](QPrinter* target) { paintPreview(session, target); });
  // Printing goes on from the printer's settings, which outlive the dialog.
  auto read = [](QDialog&, int code) { return code; };
  const int result = co_await dialogAnswer(dialog, read);
  if (!session->failure.isEmpty()) throw PrintError(session->failure.toStdString());
  if (!session->printRequested || result != QDialog::Accepted) co_return;

  // The paper may have changed in the print dialog. (No co_await inside ?: here: GCC 12,
  // see plovex_database.h.)
  const PdfPageFormat format = formatOf(*printer);
  QByteArray pdf = session->shown.pdf;
  if (!sameFormat(session->shown.format, format)) pdf = co_await layout(format, PrintProgress());
  const int from = printer->printRange() == QPrinter::PageRange ? printer->fromPage() : 0;
  const int to = printer->printRange() == QPrinter::PageRange ? printer->toPage() : 0;
  auto print = [pdf = std::move(pdf), printer, from, to] { printPages(pdf, *printer, from, to); };
  co_await runInBackgroundAs<PrintError>(std::move(print));
}

DialogPrintQuestions& DialogPrintQuestions::shared() {
  static DialogPrintQuestions questions;
  return questions;
}

}  // namespace marrowvane
