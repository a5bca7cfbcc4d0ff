#pragma once

#include <QColor>
#include <QIcon>

namespace marrowvane {

// |icon| at |size| pixels drawn in |color|: the theme's icons are single-coloured, and
// a destructive action's icon takes the error colour.
QIcon tintedIcon(const QIcon& icon, const QColor& color, int size);

}  // namespace marrowvane
