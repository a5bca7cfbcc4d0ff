#include "app/core/widgets/eliding_combo_box.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <algorithm>


namespace marrowvane {

namespace {

constexpr int kListMargin = 8;  // kept free between the list and the window's edges

// Draws each entry on one line, cut with an ellipsis, the entry on show in bold with a
// check mark in front (in the text's colour, also on the highlight), the others with the
// same room left blank.
class EntryDelegate : public QStyledItemDelegate {
 public:
  explicit EntryDelegate(QComboBox* box) : QStyledItemDelegate(box), box_(box) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (index.row() != box_->currentIndex()) return;
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : box_->style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &shown, view);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 1.6));
    const QRectF box = QRectF(room).adjusted(2.5, 3.5, -2.5, -3.5);
    const QPointF mark[] = {{box.left(), box.center().y()},
                            {box.left() + box.width() * 0.38, box.bottom()},
                            {box.right(), box.top()}};
    painter->drawPolyline(mark, 3);
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
    option->icon = blank();
    option->textElideMode = Qt::ElideRight;
    option->features &= ~QStyleOptionViewItem::WrapText;
    if (index.row() == box_->currentIndex()) option->font.setBold(true);
  }

 private:
  static QIcon blank() {
    QPixmap empty(16, 16);
    empty.fill(Qt::transparent);
    return QIcon(empty);
  }

  QComboBox* box_;
};

}  // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setItemDelegate(new EntryDelegate(this));
  view()->setTextElideMode(Qt::ElideRight);
  view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ElidingComboBox::showPopup() {
  QComboBox::showPopup();
  // Qt widens the list to its longest entry, up to the screen; it stays within the
  // window instead, at least as wide as the box, and cuts what is longer.
  QWidget* popup = view()->window();
  QWidget* host = window();
  if (!popup || popup == host || !host) return;
  const QRect area = host->geometry().adjusted(kListMargin, 0, -kListMargin, 0);
  QRect frame = popup->geometry();
  frame.setWidth(std::clamp(frame.width(), std::min(this->width(), area.width()), std::max(area.width(), 1)));
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  popup->setGeometry(frame);
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace marrowvane
