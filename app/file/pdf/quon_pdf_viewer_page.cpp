/*
 * Shows one PDF as a full page. The constructor builds the app bar (back, title, "Print PDF" and,
 * only when services_.sign is set, "Sign PDF"), a QPdfView over a QPdfDocument and a hidden
 * failure label, then starts load(). load() reads the file's bytes, keeps them in bytes_ behind
 * the QBuffer source_ that the document reads from, and shows either the view or the failure
 * label. Printing and signing run as coroutines started through startQuietly; the back button,
 * Escape or a handed-over signed copy end the page with finish().
 */
#include "app/file/pdf/quon_pdf_viewer_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/print/dialog_print_questions.h"
#include "app/file/print/saved_text_print.h"
#include "app/core/widgets/app_page.h"
#include "app/core/widgets/icon_button.h"

namespace marrowvane {

namespace {

QToolButton* appBarAction(const char* name, const QString& text, const char* icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
  button->setIconSize(QSize(20, 20));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setProperty("textButton", true);
  button->setCursor(Qt::PointingHandCursor);
  button->setToolTip(text);
  button->setAccessibleName(text);
  return button;
}

// Starts |action| through startAction with |name| as the failure's name.
void startQuietly(const char* name, QCoro::Task<> action) {
  ActionFailure failure;
  failure.name = name;
  startAction(std::move(action), std::move(failure));
}

}  // namespace

QuonPdfViewerPage::QuonPdfViewerPage(QString pdfPath, QString title, PdfSignedHandler onSigned, Services services,
                                     QWidget* parent)
    : AppPage(parent),
      pdfPath_(std::move(pdfPath)),
      title_(std::move(title)),
      onSigned_(std::move(onSigned)),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("QuonPdfViewerPage"));
  setAutoFillBackground(true);
  const ColorScheme& colors = appColors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const auto [bar, row] = makeAppBar(this);
  auto* back = iconButton("back", "go-previous", QStringLiteral("Back"), bar);
  row->addWidget(back);
  auto* titleLabel = new WrappingLabel(bar);
  titleLabel->setObjectName(QStringLiteral("title"));
  titleLabel->setMaximumLineCount(1);
  titleLabel->setText(title_);
  titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(colors.onSurface.name()));
  row->addWidget(titleLabel, 1);
  printAction_ = appBarAction("printPdf", QStringLiteral("Print PDF"), "document-print", bar);
  row->addWidget(printAction_);
  // Without a sign service the action is never created and signAction_ stays null.
  if (services_.sign) {
    signAction_ = appBarAction("signPdf", QStringLiteral("Sign PDF"), "document-edit-sign", bar);
    row->addWidget(signAction_);
    connect(signAction_, &QToolButton::clicked, this, [this] { startQuietly("sign a PDF", _sign()); });
  }
  column->addWidget(bar);
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors.outlineVariant.name()));
  column->addWidget(divider);

  document_ = new QPdfDocument(this);
  view_ = new QPdfView(this);
  view_->setObjectName(QStringLiteral("pdfPreview"));
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setPageSpacing(12);
  view_->setDocument(document_);
  column->addWidget(view_, 1);
  failure_ = new QLabel(QStringLiteral("This PDF could not be opened."), this);
  failure_->setObjectName(QStringLiteral("pdfFailure"));
  failure_->setTextFormat(Qt::PlainText);
  failure_->setAlignment(Qt::AlignCenter);
  failure_->hide();
  column->addWidget(failure_, 1);

  connect(back, &QToolButton::clicked, this, [this] { finish(); });
  connect(printAction_, &QToolButton::clicked, this, [this] { startQuietly("print a PDF", _print()); });
  // Loading starts at once; isLoaded() stays false until load() ends.
  startQuietly("open a PDF", load());
}

QuonPdfViewerPage::~QuonPdfViewerPage() {
  // The view lets go of the document before the bytes under it go.
  view_->setDocument(nullptr);
  // Closing the document stops it reading source_ before bytes_ and source_ are destroyed after
  // this body.
  document_->close();
}

QCoro::Task<QByteArray> QuonPdfViewerPage::_bytes() { return saved_text_print::readPdfFile(pdfPath_); }

QCoro::Task<> QuonPdfViewerPage::load() {
  // The page may be destroyed while the file is read; self turns null then and load() stops.
  QPointer<QuonPdfViewerPage> self(this);
  QByteArray bytes;
  bool read = true;
  try {
    bytes = co_await _bytes();
  } catch (...) {
    // A file that cannot be read shows the failure label like a document that cannot be opened.
    read = false;
  }
  if (!self) co_return;
  if (read) {
    // The bytes stay in a member because the document reads them through source_ for as long as it
    // is open.
    bytes_ = std::move(bytes);
    source_.setBuffer(&bytes_);
    source_.open(QIODevice::ReadOnly);
    document_->load(&source_);
  }
  const bool opened = read && document_->status() == QPdfDocument::Status::Ready;
  view_->setVisible(opened);
  failure_->setVisible(!opened);
  // Set on both outcomes, so waiters learn the load has ended whether or not it opened.
  loaded_ = true;
  emit loadedChanged();
}

QCoro::Task<> QuonPdfViewerPage::_print() {
  // Without an injected print service the shared dialog service is used.
  PrintQuestions& print = services_.print ? *services_.print : DialogPrintQuestions::shared();
  co_await saved_text_print::printPdfFile(print, this, pdfPath_);
}

QCoro::Task<> QuonPdfViewerPage::_sign() {
  QPointer<QuonPdfViewerPage> self(this);
  if (!services_.sign) co_return;
  const std::optional<QString> signedCopy = co_await services_.sign(*this);
  // None or an empty path means the user gave up: the page stays open.
  if (!self || !signedCopy || signedCopy->isEmpty()) co_return;
  if (onSigned_) {
    // The handler is copied into the coroutine so it outlives the page if the page is destroyed
    // during the await.
    PdfSignedHandler handler = onSigned_;
    co_await handler(*signedCopy);
  }
  // Back where the page was opened from.
  if (self) finish();
}

void QuonPdfViewerPage::keyPressEvent(QKeyEvent* event) {
  // Only a plain Escape closes the page; other keys, Escape with modifiers included, go to
  // AppPage.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    finish();
    return;
  }
  AppPage::keyPressEvent(event);
}

}  // namespace marrowvane
