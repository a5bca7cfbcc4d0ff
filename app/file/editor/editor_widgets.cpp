/*
 * Small widgets of the editor page. BusyToolButton swaps its icon for a transparent pixmap and
 * shows a spinner at the icon's place while busy. EditorImageView fits a decoded image inside its
 * width and a height limit without enlarging it, caching one scaled pixmap per size and pixel
 * ratio. While loading it shows a spinner at a fixed height. FolderField is a line edit with a
 * case-insensitive contains-match completer over folder choices, whose labels may differ from the
 * values stored. A filter on the completer's list passes outside clicks on to the widget beneath;
 * Down or the trailing action opens the whole list.
 */
#include "app/file/editor/editor_widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QWindow>

#include "app/core/widgets/progress_spinner.h"

namespace marrowvane {

BusyToolButton::BusyToolButton(const QString& text, const QIcon& icon, QWidget* parent)
    : QToolButton(parent), icon_(icon) {
  setText(text);
  setIcon(icon);
  setIconSize(QSize(20, 20));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setProperty("textButton", true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text);
  // The spinner stands where the icon is drawn.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 0, 0, 0);
  spinner_ = new ProgressSpinner(this, 18);
  spinner_->hide();
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addStretch(1);
}

void BusyToolButton::setBusy(bool busy) {
  // A repeated call with the same state does nothing.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    // A transparent icon of the same size keeps the button's width and its text in place while the
    // spinner covers that spot.
    QPixmap blank(iconSize());
    blank.fill(Qt::transparent);
    setIcon(QIcon(blank));
  } else {
    setIcon(icon_);
  }
  spinner_->setVisible(busy);
}

EditorImageView::EditorImageView(int maximumHeight, QWidget* parent) : QWidget(parent), maximumHeight_(maximumHeight) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Height-for-width lets the layout ask for the image's height once it knows the width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  spinner_ = new ProgressSpinner(this, 32);
  spinner_->hide();
}

void EditorImageView::setLoading() {
  // While loading, the view asks for 120 pixels of height so the spinner has room until setImage.
  loading_ = true;
  spinner_->show();
  updateGeometry();
  update();
}

void EditorImageView::setImage(QImage image) {
  loading_ = false;
  spinner_->hide();
  image_ = std::move(image);
  // The cached pixmap is dropped so the next paint rescales, and updateGeometry is called because
  // the height follows the image.
  scaled_ = QPixmap();
  updateGeometry();
  update();
}

// A null image gives a height of 0, so the view takes no space.
void EditorImageView::clear() { setImage(QImage()); }

int EditorImageView::heightForWidth(int width) const {
  if (loading_) return 120;
  if (image_.isNull() || image_.width() <= 0) return 0;
  // Fitted inside the width and the height limit, never drawn larger than decoded.
  const QSize fitted = image_.size().scaled(QSize(width, maximumHeight_), Qt::KeepAspectRatio);
  return std::min(fitted.height(), image_.height());
}

QSize EditorImageView::sizeHint() const { return {400, heightForWidth(400)}; }

QRect EditorImageView::pictureRect() const {
  if (image_.isNull()) return {};
  QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  // When fitting would enlarge the picture, its decoded size is used, and the rect is centred
  // either way.
  if (fitted.width() > image_.width()) fitted = image_.size();
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void EditorImageView::resizeEvent(QResizeEvent* event) {
  // A resize invalidates the cached pixmap and recentres the spinner.
  scaled_ = QPixmap();
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  QWidget::resizeEvent(event);
}

void EditorImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  const QRect target = pictureRect();
  if (target.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  // The picture is scaled in device pixels and tagged with the ratio, so it draws sharp at logical
  // size; it is rescaled only when that size changes.
  const QSize pixels = target.size() * ratio;
  if (scaled_.isNull() || scaled_.size() != pixels) {
    scaled_ = QPixmap::fromImage(image_.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  painter.drawPixmap(target.topLeft(), scaled_);
}

// Closes the list on a click outside it and hands the click on to the widget under
// the pointer. A completer's list keeps such a click for itself otherwise, and the next
// keys still go to the Folder field.
class FolderField::ClickThrough : public QObject {
 public:
  explicit ClickThrough(QAbstractItemView* list) : QObject(list), list_(list) {
    // Handed on here, once: the platform's own replay (where it has one) stays off.
    list->setAttribute(Qt::WA_NoMouseReplay);
    list->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    // A press inside the list is left to the list.
    if (list_->rect().contains(press->position().toPoint())) return false;
    const QPointF global = press->globalPosition();
    list_->hide();
    QWidget* target = QApplication::widgetAt(global.toPoint());
    // Every outside press is consumed; with no widget under the pointer or with a modal dialog up,
    // the list merely closes.
    if (!target || QApplication::activeModalWidget()) return true;
    // As a click would: the focus first, to the nearest widget that takes it from a click.
    for (QWidget* candidate = target; candidate; candidate = candidate->parentWidget()) {
      // A focus proxy takes focus in its widget's place. Disabled widgets pass the search to their
      // parents, and the walk stops at the window.
      QWidget* taker = candidate->focusProxy() ? candidate->focusProxy() : candidate;
      if (candidate->isEnabled() && (taker->focusPolicy() & Qt::ClickFocus)) {
        taker->setFocus(Qt::MouseFocusReason);
        break;
      }
      if (candidate->isWindow()) break;
    }
    // Through the window, so that its release and moves follow to the same widget.
    if (QWindow* window = target->window()->windowHandle()) {
      // The press is sent to the window in its own coordinates, so Qt routes it and the grab that
      // follows to the widget beneath.
      const QPointF local = window->mapFromGlobal(global);
      QMouseEvent replay(QEvent::MouseButtonPress, local, local, global, press->button(), press->buttons(),
                         press->modifiers(), press->pointingDevice());
      QCoreApplication::sendEvent(window, &replay);
    }
    return true;
  }

 private:
  QAbstractItemView* list_;
};

FolderField::FolderField(const QList<FolderChoice>& choices, const QString& text, QWidget* parent)
    : QLineEdit(text, parent), choices_(choices) {
  setPlaceholderText(QStringLiteral("Blank means Unfiled"));
  // Each row shows the label and keeps the stored value under Qt::UserRole.
  auto* model = new QStandardItemModel(this);
  for (const FolderChoice& choice : choices_) {
    auto* item = new QStandardItem(choice.label);
    item->setData(choice.value, Qt::UserRole);
    item->setEditable(false);
    model->appendRow(item);
  }
  completer_ = new QCompleter(model, this);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  // Contains-matching without case means that typing "ork" lists "Work".
  completer_->setFilterMode(Qt::MatchContains);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setMaxVisibleItems(12);
  setCompleter(completer_);
  // The filter belongs to the popup, which takes ownership of it.
  new ClickThrough(completer_->popup());
  // The field takes the entry's label when it is picked; its value follows.
  connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          [this](const QModelIndex& index) {
            const QString label = index.data(Qt::DisplayRole).toString();
            const QString value = index.data(Qt::UserRole).toString();
            // The value is written on the next event-loop pass, after the completer has put the
            // label into the field, and only if the text is still that label.
            if (label != value) QTimer::singleShot(0, this, [this, label, value] {
                if (QLineEdit::text() == label) setText(value);
              });
          });
  // The trailing action opens the whole list of choices.
  QAction* showAll = addAction(QIcon::fromTheme(QStringLiteral("go-down")), QLineEdit::TrailingPosition);
  showAll->setObjectName(QStringLiteral("showFolderChoices"));
  connect(showAll, &QAction::triggered, this, &FolderField::showAllChoices);
}

QAbstractItemView* FolderField::suggestions() const { return completer_->popup(); }

void FolderField::showAllChoices() {
  // With no choices nothing opens. The empty prefix makes complete() list every choice, and focus
  // moves to the field first so typing continues there.
  if (choices_.isEmpty()) return;
  setFocus(Qt::OtherFocusReason);
  completer_->setCompletionPrefix(QString());
  completer_->complete();
}

void FolderField::choose(int index) {
  // An out-of-range index is ignored; a valid one writes the value, never the label.
  if (index < 0 || index >= choices_.size()) return;
  completer_->popup()->hide();
  setText(choices_[index].value);
}

void FolderField::keyPressEvent(QKeyEvent* event) {
  // Down with no modifier other than Alt or keypad opens the whole list when it is closed;
  // otherwise the key goes to the line edit and its completer.
  if (event->key() == Qt::Key_Down && !completer_->popup()->isVisible() &&
      (event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
    showAllChoices();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace marrowvane
