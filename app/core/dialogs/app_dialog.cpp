/*
 * Lays out the app's standard dialog: a title, a content column (optionally inside a scroll area
 * that sizes itself to its content), an error line placed in that column on first use, and a
 * right-aligned row of buttons ordered by role. Callers fill it through the add methods.
 * fitContent grows the dialog to its content within the parent window's height, on show and when
 * an error appears.
 */
#include "app/core/dialogs/app_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/outlined_field.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace {

// 400 plus the two 24-pixel side margins gives the dialog's minimum width of 448; no dialog grows
// wider than 560.
constexpr int kContentWidth = 400;
constexpr int kMostWidth = 560;
constexpr int kDialogMargin = 48;  // kept free around a dialog that fills its window

// A scroll area that asks for the whole height of what it holds, so that the dialog
// around it grows with its content instead of showing a scroll bar at once.
class FittingScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  // Width is the larger of the viewport's and the content's wish. Height is the content's height
  // for that width, when it has one, never below its minimum height, plus the frame on both sides.
  QSize sizeHint() const override {
    QWidget* inner = widget();
    if (!inner) return QScrollArea::sizeHint();
    const QSize wanted = inner->sizeHint();
    const int width = std::max(viewport()->width(), wanted.width());
    const int height = inner->hasHeightForWidth() ? inner->heightForWidth(width) : wanted.height();
    const int frame = 2 * frameWidth();
    return {wanted.width() + frame, std::max(height, inner->minimumSizeHint().height()) + frame};
  }
  // A minimum height of only 48 lets the dialog shrink to fit its window and scroll the rest.
  QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), 48}; }
};

}  // namespace

AppDialog::AppDialog(const QString& title, QWidget* parent, Body body) : QDialog(parent) {
  const ColorScheme& colors = appColors();
  setWindowTitle(title);
  setProperty("appDialog", true);
  // Lists of choices read alike in every dialog: rows with room around their text.
  setStyleSheet(QStringLiteral("QDialog[appDialog=\"true\"] { background: %1; } QListView::item { padding: 6px 4px; }")
                    .arg(colors.surfaceContainerHigh.name()));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 20);
  layout->setSpacing(16);
  title_ = newLabel(title, QStringLiteral("font-size: 22px; color: %1;").arg(colors.onSurface.name()), "dialogTitle");
  layout->addWidget(title_);

  // A scrolling body gets no parent here because setWidget reparents it into the scroll area.
  contentWidget_ = new QWidget(body == Body::Scrolling ? nullptr : this);
  contentWidget_->setObjectName(QStringLiteral("dialogContent"));
  contentWidget_->setStyleSheet(QStringLiteral("#dialogContent { background: transparent; }"));
  content_ = new QVBoxLayout(contentWidget_);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(8);
  if (body == Body::Scrolling) {
    scroll_ = new FittingScrollArea(this);
    scroll_->setObjectName(QStringLiteral("dialogScroll"));
    scroll_->setWidget(contentWidget_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                          "QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(scroll_, 1);
  } else {
    layout->addWidget(contentWidget_, 1);
  }

  // Created as the dialog's own child and hidden; placeErrorLine moves it into the content column
  // the first time it is needed.
  error_ = newLabel(QString(), QStringLiteral("color: %1; font-size: 12px; padding-left: 12px;").arg(colors.error.name()),
                    "errorText");
  error_->hide();

  actions_ = new QHBoxLayout;
  actions_->setSpacing(8);
  actions_->addStretch(1);
  layout->addLayout(actions_);

  setMinimumWidth(kContentWidth + layout->contentsMargins().left() + layout->contentsMargins().right());
  setMaximumWidth(kMostWidth);
}

QLabel* AppDialog::newLabel(const QString& text, const QString& style, const char* objectName) {
  QLabel* label = plainTextLabel(text, this);
  label->setStyleSheet(style);
  if (objectName) label->setObjectName(QLatin1String(objectName));
  return label;
}

QLabel* AppDialog::addText(const QString& text, const char* objectName) {
  QLabel* label =
      newLabel(text, QStringLiteral("font-size: 14px; color: %1;").arg(appColors().onSurfaceVariant.name()), objectName);
  label->setParent(contentWidget_);
  content_->addWidget(label);
  return label;
}

QLabel* AppDialog::addHelperText(const QString& text, const char* objectName) {
  QLabel* label = newLabel(
      text, QStringLiteral("font-size: 12px; color: %1; padding-left: 12px;").arg(appColors().onSurfaceVariant.name()),
      objectName);
  label->setParent(contentWidget_);
  content_->addWidget(label);
  return label;
}

OutlinedField* AppDialog::addField(const QString& label, QWidget* input) {
  auto* field = new OutlinedField(label, input, contentWidget_);
  content_->addWidget(field);
  return field;
}

QPushButton* AppDialog::addButton(const QString& text, ButtonRole role, const char* objectName) {
  auto* button = new QPushButton(text, this);
  if (objectName) button->setObjectName(QLatin1String(objectName));
  // Only the main action is filled; the style reads the property as it polishes.
  button->setProperty("outlined", role != Main);
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  // Leaving first, then the others, the main action last.
  int before = 0;
  // Counts the buttons whose role is not above the new one, so a button lands after every button
  // of its own role. For example, roles [0, 2] plus a new role 1 give before = 1: list position 1
  // and layout position 2.
  for (const auto& [shown, shownRole] : buttons_)
    if (shownRole <= role) ++before;
  buttons_.insert(before, {button, role});
  actions_->insertWidget(1 + before, button);  // after the stretch
  return button;
}

QList<QPushButton*> AppDialog::buttons() const {
  QList<QPushButton*> ordered;
  for (const auto& [button, role] : buttons_) ordered.append(button);
  return ordered;
}

// Makes the button filled and flags it destructive for the style sheet.
void AppDialog::markDestructive(QPushButton* button) {
  button->setProperty("outlined", false);
  button->setProperty("destructive", true);
}

// Returns empty while the line is hidden, even if it still holds an old text.
QString AppDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// An empty text hides the line. A non-empty one shows it and, on a visible dialog, refits once
// control returns to the event loop.
void AppDialog::setErrorText(const QString& text) {
  placeErrorLine();
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  // The line may need room the dialog does not have yet: it grows once the layout knows.
  if (!text.isEmpty() && isVisible()) QTimer::singleShot(0, this, &AppDialog::fitContent);
}

void AppDialog::placeErrorLine() {
  // A layout that takes the line makes it its widget's child: still ours, it was never placed.
  if (error_->parentWidget() == this) content_->addWidget(error_);
}

// For example, a parent window 700 high gives 652. Without a sized parent the screen's available
// height is used the same way, 600 when there is no screen at all, and the result is never below
// 160.
int AppDialog::mostHeight() const {
  QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
  if (host && host->height() > 0) return std::max(160, host->height() - kDialogMargin);
  const QScreen* shownOn = screen() ? screen() : QApplication::primaryScreen();
  return shownOn ? std::max(160, shownOn->availableGeometry().height() - kDialogMargin) : 600;
}

// Width keeps the larger of the current and wanted widths, clamped to the minimum and maximum.
// Height grows to the content, or to its height for that width, but never shrinks below the
// current height or goes above mostHeight. Without a scroll area the minimum height wins over
// mostHeight, since nothing could scroll the rest.
void AppDialog::fitContent() {
  if (QLayout* column = layout()) column->activate();
  const QSize wanted = sizeHint().expandedTo(minimumSizeHint());
  const int newWidth = std::clamp(std::max(width(), wanted.width()), minimumWidth(), maximumWidth());
  int newHeight = wanted.height();
  if (hasHeightForWidth()) newHeight = std::max(newHeight, heightForWidth(newWidth));
  newHeight = std::min(std::max(newHeight, height()), mostHeight());
  if (!scroll_) newHeight = std::max(newHeight, minimumSizeHint().height());
  if (QSize(newWidth, newHeight) != size()) resize(newWidth, newHeight);
}

void AppDialog::showEvent(QShowEvent* event) {
  placeErrorLine();
  // Only shows the program asks for are fitted, not those the window system sends, and only while
  // fitsOnShow_ is set; the error line is placed first.
  if (!event->spontaneous() && fitsOnShow_) fitContent();
  QDialog::showEvent(event);
}

}  // namespace marrowvane
