#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace marrowvane {

// A tool button showing the theme's |icon| at |iconSize| pixels, with |tooltip| as its
// tooltip and accessible name and a pointing-hand cursor. |objectName| may be null.
QToolButton* iconButton(const char* objectName, const char* icon, const QString& tooltip, QWidget* parent,
                        int iconSize = 22);

}  // namespace marrowvane
