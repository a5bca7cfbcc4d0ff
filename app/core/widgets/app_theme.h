#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

class QApplication;
class QIcon;

namespace marrowvane {

// The app's colours, generated from one seed colour in the manner of the toolkit's
// third-generation design: tonal palettes of the seed's hue (lightness as CIE L*),
// from which each role takes one tone of the light scheme.
struct ColorScheme {
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondaryContainer, onSecondaryContainer;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
  QColor surfaceContainerLow, surfaceContainer, surfaceContainerHigh;
  QColor outline, outlineVariant;
  QColor inverseSurface, inverseOnSurface;
  QColor error, onError;
  QColor success;  // the green of good news (reviews available)
};

inline constexpr QRgb kSeedColor = 0xFF315C8C;

ColorScheme colorSchemeFromSeed(QRgb seed);
// The scheme of kSeedColor.
const ColorScheme& appColors();

// The program's own icon.
QIcon appIcon();

// Style, palette, icon theme and scroll bars for the whole application.
void applyAppTheme(QApplication& application);
// The style sheet applyAppTheme sets (buttons, fields, scroll bars).
QString appStyleSheet(const ColorScheme& colors);

}  // namespace marrowvane
