/*
 * Builds a tool button from a theme icon name, a square icon size and one tooltip string that also
 * serves as its accessible name.
 */
#include "app/core/widgets/icon_button.h"

#include <QIcon>
#include <QToolButton>

namespace marrowvane {

QToolButton* iconButton(const char* objectName, const char* icon, const QString& tooltip, QWidget* parent,
                        int iconSize) {
  auto* button = new QToolButton(parent);
  // A null name leaves the button's default object name untouched.
  if (objectName) button->setObjectName(QLatin1String(objectName));
  button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace marrowvane
