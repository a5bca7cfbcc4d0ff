/*
 * The signing page's widgets and its two asynchronous steps. The pad records strokes as fractions
 * of its own size into the page's _strokes. The page view shows the last loaded page picture, with
 * the signature box over it that the user drags or resizes in box_. Loading and saving run as
 * coroutines started through startQuietly; each sets a busy flag and calls refreshControls so
 * buttons and views follow the state, then checks a QPointer after each await because the page may
 * have been destroyed meanwhile. Saving builds the signed PDF for loadedPage_ and box_, stores it
 * and ends the page with the stored path.
 */
#include "app/file/signing/quon_pdf_sign_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/core/widgets/app_page.h"
#include "app/core/widgets/icon_button.h"

namespace marrowvane {

namespace {

// Fixed pixel height of the pad; its width follows the layout, which the stored fractions absorb.
constexpr int kPadHeight = 150;
// Half the side of the square resize handle centred on the box's bottom-right corner, so the
// handle is 28 by 28 pixels.
constexpr int kHandleReach = 14;
// Bounds on the box width, as a fraction of the view width, applied only while resizing with the
// handle; each successful page load resets the box to SignatureBox's defaults.
constexpr double kMinBoxWidth = 0.18;
constexpr double kMaxBoxWidth = 0.9;

// Hands |action| to startAction with a failure record that sets only its name; the page's own
// tasks catch std::exception themselves and show their text in the message bar.
void startQuietly(const char* name, QCoro::Task<> action) {
  ActionFailure failure;
  failure.name = name;
  startAction(std::move(action), std::move(failure));
}

// The strokes scaled into |area|: polylines of two or more points.
void paintStrokes(QPainter& painter, const SignatureStrokes& strokes, const QRectF& area) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QList<QPointF>& stroke : strokes) {
    // A path holding a lone moveTo draws nothing, so single-point strokes (a click without
    // movement) are skipped.
    if (stroke.size() < 2) continue;
    QPainterPath path;
    for (qsizetype i = 0; i < stroke.size(); ++i) {
      // Fractions map into |area|: with area at 0,0 sized 300 by 150, the point (0.5, 0.2) lands
      // at (150, 30).
      const QPointF point(area.left() + stroke[i].x() * area.width(), area.top() + stroke[i].y() * area.height());
      if (i == 0)
        path.moveTo(point);
      else
        path.lineTo(point);
    }
    painter.drawPath(path);
  }
}

// Builds the shown failure as the mode's prefix, then "Exception: ", then the exception's UTF-8
// text.
QString failureText(const QString& prefix, const std::exception& e) {
  return prefix + QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
}

}  // namespace

// The bordered pad the signature is drawn on.
class QuonPdfSignPage::SignaturePad : public QWidget {
 public:
  // page_ stays valid for the pad's life: the pad is created as a child of the page and later
  // re-parented to a widget inside it, so the page deletes it.
  explicit SignaturePad(QuonPdfSignPage* page) : QWidget(page), page_(page) {
    setObjectName(QStringLiteral("signaturePad"));
    setFixedHeight(kPadHeight);
    setCursor(Qt::CrossCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(appColors().outline, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    paintStrokes(painter, page_->_strokes, QRectF(rect()));
  }
  // Each left press starts a new stroke of one point; moves then extend that stroke.
  // refreshControls enables Clear and repaints both the pad and the page view, which shows the box
  // only once strokes exist.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    page_->_strokes.append(QList<QPointF>{pointOf(event->position())});
    page_->refreshControls();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The isEmpty guard keeps last() from being called when a move arrives with the button held
    // but no press was seen here.
    if (!(event->buttons() & Qt::LeftButton) || page_->_strokes.isEmpty()) return;
    page_->_strokes.last().append(pointOf(event->position()));
    page_->refreshControls();
  }

 private:
  // Divides by a size of at least 1 to avoid division by zero, and clamps so a drag beyond the pad
  // stays on its edge: on a 300-wide pad, x = -20 gives 0 and x = 150 gives 0.5.
  QPointF pointOf(QPointF at) const {
    return QPointF(std::clamp(at.x() / std::max(1, width()), 0.0, 1.0),
                   std::clamp(at.y() / std::max(1, height()), 0.0, 1.0));
  }
  QuonPdfSignPage* page_;
};

// The page last loaded, and over it the signature's box with its handle.
class QuonPdfSignPage::PageView : public QWidget {
 public:
  explicit PageView(QuonPdfSignPage* page) : QWidget(page), page_(page) {
    setObjectName(QStringLiteral("pageView"));
    setMouseTracking(false);
  }

  bool hasHeightForWidth() const override { return true; }
  // Keeps the view's shape that of the page picture: with _pageAspect 0.75 (width over height), a
  // width of 600 gets a height of 800.
  int heightForWidth(int w) const override { return int(w / page_->_pageAspect); }
  QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }

  // The box in view pixels; its height derives from its pixel width, so it keeps its 3.2:1 shape
  // whatever the view's shape. A 600 by 800 view with the default box gives x 72, y 576, width
  // 330, height 103.125.
  QRectF boxRect() const {
    const double w = width(), h = height();
    const SignatureBox& box = page_->box_;
    return QRectF(box.x * w, box.y * h, box.width * w, box.width * w / SignatureBox::kAspect);
  }
  QRectF handleRect() const {
    const QRectF box = boxRect();
    return QRectF(box.right() - kHandleReach, box.bottom() - kHandleReach, 2 * kHandleReach, 2 * kHandleReach);
  }

 protected:
  // The page picture is stretched to the whole view; the box, the strokes inside it over a
  // translucent white fill, and the handle appear only once something is drawn.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), page_->_pageImage);
    if (page_->_strokes.isEmpty()) return;
    const ColorScheme& colors = appColors();
    const QRectF box = boxRect();
    painter.fillRect(box, QColor(255, 255, 255, 90));
    paintStrokes(painter, page_->_strokes, box);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colors.primary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.fillRect(handleRect(), colors.primary);
  }
  // The handle is tested first because it overlaps the box's corner; a press on neither leaves
  // drag_ at None, so later moves do nothing.
  void mousePressEvent(QMouseEvent* event) override {
    drag_ = Drag::None;
    if (event->button() != Qt::LeftButton || page_->_strokes.isEmpty()) return;
    if (handleRect().contains(event->position()))
      drag_ = Drag::Handle;
    else if (boxRect().contains(event->position()))
      drag_ = Drag::Box;
    last_ = event->position();
  }
  // Each move applies the offset since the previous event as a fraction of the view size, so
  // dragging tracks the pointer exactly.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (drag_ == Drag::None) return;
    const double dx = event->position().x() - last_.x(), dy = event->position().y() - last_.y();
    last_ = event->position();
    const double w = std::max(1, width()), h = std::max(1, height());
    SignatureBox& box = page_->box_;
    if (drag_ == Drag::Box) {
      const double boxHeight = box.width * w / SignatureBox::kAspect;
      // Clamps keep the box's right and bottom edges inside the view; std::max(0.0, ...) keeps the
      // upper bound from going negative when the box is larger than the view.
      box.x = std::clamp(box.x + dx / w, 0.0, std::max(0.0, 1 - box.width));
      box.y = std::clamp(box.y + dy / h, 0.0, std::max(0.0, 1 - boxHeight / h));
    } else {
      // Resizing changes only the width (height follows from kAspect); with a 600-wide view, dx =
      // 60 turns 0.55 into 0.65, and x is then re-clamped so the wider box still fits.
      box.width = std::clamp(box.width + dx / w, kMinBoxWidth, kMaxBoxWidth);
      box.x = std::clamp(box.x, 0.0, std::max(0.0, 1 - box.width));
    }
    // Only repaints; box_ is read when saving, so nothing else needs telling.
    update();
  }
  void mouseReleaseEvent(QMouseEvent*) override { drag_ = Drag::None; }

 private:
  enum class Drag { None, Box, Handle };
  QuonPdfSignPage* page_;
  Drag drag_ = Drag::None;
  QPointF last_;
};

// The texts for the mode are chosen first, then their action label and page title are replaced by
// the ones passed in.
QuonPdfSignPage::QuonPdfSignPage(QString pdfPath, QString title, QString actionLabel, QString pageTitle,
                                 bool signsDocument, Services services, QWidget* parent)
    : AppPage(parent),
      pdfPath_(std::move(pdfPath)),
      title_(std::move(title)),
      signsDocument_(signsDocument),
      texts_(signsDocument ? SigningTexts::forDocument() : SigningTexts::forPdf()),
      services_(std::move(services)) {
  texts_.actionLabel = std::move(actionLabel);
  texts_.pageTitle = std::move(pageTitle);
  if (!services_.media) services_.media = std::make_shared<const MediaStore>();
  setObjectName(QStringLiteral("QuonPdfSignPage"));
  setAutoFillBackground(true);
  const ColorScheme& colors = appColors();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto [bar, barRow] = makeAppBar(this);
  auto* back = iconButton("back", "go-previous", QStringLiteral("Back"), bar);
  barRow->addWidget(back);
  auto* titleLabel = new QLabel(texts_.pageTitle, bar);
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: %1;").arg(colors.onSurface.name()));
  barRow->addWidget(titleLabel, 1);
  barAction_ = new QToolButton(bar);
  barAction_->setObjectName(QStringLiteral("saveAction"));
  barAction_->setText(texts_.actionLabel);
  barAction_->setIcon(QIcon::fromTheme(QStringLiteral("document-save")));
  barAction_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  barRow->addWidget(barAction_);
  column->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* content = new QVBoxLayout(body);
  content->setContentsMargins(16, 12, 16, 16);
  content->setSpacing(10);

  auto* pageRow = new QHBoxLayout;
  auto* fieldLabel = new QLabel(texts_.pageFieldLabel, body);
  pageRow->addWidget(fieldLabel);
  _pageField = new QLineEdit(QStringLiteral("1"), body);
  _pageField->setObjectName(QStringLiteral("pageField"));
  _pageField->setInputMethodHints(Qt::ImhDigitsOnly);
  _pageField->setAccessibleName(texts_.pageFieldLabel);
  pageRow->addWidget(_pageField, 1);
  loadButton_ = new QPushButton(QStringLiteral("Load Page"), body);
  loadButton_->setObjectName(QStringLiteral("loadPage"));
  pageRow->addWidget(loadButton_);
  content->addLayout(pageRow);

  auto* instruction = new WrappingLabel(body);
  instruction->setText(texts_.instruction);
  content->addWidget(instruction);
  // The pad and view take the page in their constructors for page_, then move under body so they
  // sit in the scrolling layout.
  pad_ = new SignaturePad(this);
  pad_->setParent(body);
  content->addWidget(pad_);
  clearButton_ = new QPushButton(QStringLiteral("Clear Signature"), body);
  clearButton_->setObjectName(QStringLiteral("clearSignature"));
  auto* clearRow = new QHBoxLayout;
  clearRow->addStretch(1);
  clearRow->addWidget(clearButton_);
  content->addLayout(clearRow);

  loading_ = new QLabel(QStringLiteral("Loading page..."), body);
  loading_->setObjectName(QStringLiteral("pageLoading"));
  loading_->hide();
  content->addWidget(loading_);
  pageView_ = new PageView(this);
  pageView_->setParent(body);
  pageView_->hide();
  content->addWidget(pageView_);

  saveButton_ = new QPushButton(QIcon::fromTheme(QStringLiteral("document-edit-sign")), texts_.actionLabel, body);
  saveButton_->setObjectName(QStringLiteral("save"));
  content->addWidget(saveButton_);
  progress_ = new QLabel(body);
  progress_->setObjectName(QStringLiteral("saveProgress"));
  progress_->hide();
  content->addWidget(progress_);
  if (!signsDocument_) {
    auto* note = new WrappingLabel(body);
    note->setText(QStringLiteral("The signed copy takes the place of this PDF in the File; the original file is kept."));
    content->addWidget(note);
  }
  content->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  messageBar_ = new MessageBar(this);

  // Going back finishes with no result; only a successful save passes a path.
  connect(back, &QToolButton::clicked, this, [this] { finish(); });
  connect(loadButton_, &QPushButton::clicked, this, [this] { startQuietly("load a page to sign", _loadPage()); });
  connect(clearButton_, &QPushButton::clicked, this, [this] { _clearSignature(); });
  connect(barAction_, &QToolButton::clicked, this, [this] { startQuietly("save a signed copy", _saveSignedCopy()); });
  connect(saveButton_, &QPushButton::clicked, this, [this] { startQuietly("save a signed copy", _saveSignedCopy()); });
  refreshControls();
  // Page 1 after the first frame.
  QTimer::singleShot(0, this, [this] { startQuietly("load a page to sign", _loadPage()); });
}

QuonPdfSignPage::~QuonPdfSignPage() = default;

void QuonPdfSignPage::showMessage(const QString& text) {
  messageBar_->showMessage(text);
  emit messageShown(text);
}

// The one place that matches the controls to the state: Load is off while loading, both save
// controls are off while saving, and the page view is hidden while loading or before any picture
// exists.
void QuonPdfSignPage::refreshControls() {
  loadButton_->setEnabled(!_loadingPage);
  clearButton_->setEnabled(!_strokes.isEmpty());
  barAction_->setEnabled(!_saving);
  saveButton_->setEnabled(!_saving);
  loading_->setVisible(_loadingPage);
  pageView_->setVisible(!_loadingPage && !_pageImage.isNull());
  pad_->update();
  pageView_->update();
}

void QuonPdfSignPage::_clearSignature() {
  _strokes.clear();
  refreshControls();
}

// A page field of "abc" reads as 1 and loads page 1; "-3" or "0", or a load already under way,
// returns without change.
QCoro::Task<> QuonPdfSignPage::_loadPage() {
  QPointer<QuonPdfSignPage> self(this);
  const int number = pdf_signing::_pageNumber(_pageField->text());
  if (number <= 0 || _loadingPage) co_return;
  _loadingPage = true;
  refreshControls();
  QImage shown;
  QString failure;
  try {
    shown = co_await pdf_signing::_loadPageImage(pdfPath_, number, pdf_signing::kPageViewDpi);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // The page was destroyed while the picture was drawn, so nothing of it may be touched.
  if (!self) co_return;
  _loadingPage = false;
  // A null picture counts as failure; failure is empty if the loader returned one without
  // throwing.
  if (shown.isNull()) {
    showMessage(texts_.pageLoadFailure + QStringLiteral("Exception: ") + failure);
  } else {
    _pageImage = shown;
    // loadedPage_ changes only on success, so after a failed load the signature still goes on the
    // previous page. updateGeometry makes the layout ask heightForWidth again for the new shape.
    _pageAspect = double(_pageImage.width()) / _pageImage.height();
    loadedPage_ = number;
    box_ = SignatureBox{};
    pageView_->updateGeometry();
  }
  refreshControls();
  // Emitted after a success or a failure, but not on the early returns above.
  emit pageLoaded();
}

QCoro::Task<> QuonPdfSignPage::_saveSignedCopy() {
  QPointer<QuonPdfSignPage> self(this);
  if (_saving) co_return;
  if (_strokes.isEmpty()) {
    showMessage(QStringLiteral("Draw your signature first."));
    co_return;
  }
  _saving = true;
  progress_->setText(QString());
  progress_->show();
  refreshControls();
  std::optional<QString> path;
  QString failure;
  try {
    // Thrown inside the try so it reaches the message bar with the save-failure prefix like any
    // other failure.
    if (loadedPage_ <= 0) throw SigningError("Load the page to sign first.");
    // Captures the QPointer, so progress reported after the page is gone is ignored.
    auto progress = [self](int done, int total) {
      if (self) self->progress_->setText(QStringLiteral("page %1 of %2").arg(done).arg(total));
    };
    const QByteArray bytes = co_await pdf_signing::_createSignedPdf(pdfPath_, _strokes, loadedPage_, box_,
                                                                    texts_.noUsablePage, progress);
    // Returning here, before storing, means no file is written for a page that is gone.
    if (!self) co_return;
    path = co_await pdf_signing::storeSignedCopy(*services_.media, bytes, title_);
  } catch (const std::exception& e) {
    failure = failureText(texts_.saveFailure, e);
  }
  if (!self) {
    // Nobody is left to take the copy (the window was closed): it goes too.
    if (path) MediaStore::deleteIfPresent(*path);
    co_return;
  }
  _saving = false;
  progress_->hide();
  refreshControls();
  // On success the page ends with the path; on failure it stays open with its strokes, so the user
  // can retry.
  if (path) {
    finish(*path);
    co_return;
  }
  showMessage(failure);
}

}  // namespace marrowvane
