/*
 * A combo box that can shrink to about six characters wide and grows to fill its row. It draws its
 * current text cut off on the right with an ellipsis whenever the edit field is narrower than the
 * text, just as its popup list cuts its items.
 */
#include "app/core/eliding_combo_box.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace marrowvane {

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  view()->setTextElideMode(Qt::ElideRight);
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Frame and arrow are drawn from the full option first; only the label gets the shortened text,
  // measured against the edit field's width.
  const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace marrowvane
