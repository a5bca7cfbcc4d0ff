#include "app/core/widgets/app_theme.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace marrowvane {

namespace {

// sRGB <-> CIE L*a*b* (D65), enough to hold a hue and a chroma while moving the tone.
struct Lab {
  double l, a, b;
};

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double fromLinear(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;

double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double labFInverse(double t) { return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) / (24389.0 / 27); }

Lab labOf(QColor color) {
  const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / kWhiteX;
  const double y = (0.2126 * r + 0.7152 * g + 0.0722 * b) / kWhiteY;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / kWhiteZ;
  const double fx = labF(x), fy = labF(y), fz = labF(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Linear RGB of a Lab colour; false when it lies outside the sRGB gamut.
bool linearOf(const Lab& lab, double rgb[3]) {
  const double fy = (lab.l + 16) / 116, fx = fy + lab.a / 500, fz = fy - lab.b / 200;
  const double x = labFInverse(fx) * kWhiteX, y = labFInverse(fy) * kWhiteY, z = labFInverse(fz) * kWhiteZ;
  rgb[0] = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  rgb[1] = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  rgb[2] = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  constexpr double kSlack = 1e-4;
  return std::all_of(rgb, rgb + 3, [](double c) { return c >= -kSlack && c <= 1 + kSlack; });
}

// The colour of |hue| (radians) at lightness |tone| with as much of |chroma| as sRGB holds.
QColor toneOf(double hue, double chroma, double tone) {
  double rgb[3];
  double low = 0, high = chroma;
  if (!linearOf({tone, chroma * std::cos(hue), chroma * std::sin(hue)}, rgb)) {
    for (int i = 0; i < 24; ++i) {
      const double mid = (low + high) / 2;
      if (linearOf({tone, mid * std::cos(hue), mid * std::sin(hue)}, rgb))
        low = mid;
      else
        high = mid;
    }
    linearOf({tone, low * std::cos(hue), low * std::sin(hue)}, rgb);
  }
  auto channel = [](double c) { return std::clamp(fromLinear(std::clamp(c, 0.0, 1.0)), 0.0, 1.0); };
  return QColor::fromRgbF(float(channel(rgb[0])), float(channel(rgb[1])), float(channel(rgb[2])));
}

QString rgba(const QColor& color, double alpha) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

}  // namespace

ColorScheme colorSchemeFromSeed(QRgb seed) {
  const Lab lab = labOf(QColor::fromRgb(seed));
  const double hue = std::atan2(lab.b, lab.a);
  const double seedChroma = std::hypot(lab.a, lab.b);
  auto primary = [&](double tone) { return toneOf(hue, std::max(seedChroma, 40.0), tone); };
  auto secondary = [&](double tone) { return toneOf(hue, 14, tone); };
  auto neutral = [&](double tone) { return toneOf(hue, 3, tone); };
  auto neutralVariant = [&](double tone) { return toneOf(hue, 7, tone); };

  ColorScheme scheme;
  scheme.primary = primary(40);
  scheme.onPrimary = primary(100);
  scheme.primaryContainer = primary(90);
  scheme.onPrimaryContainer = primary(10);
  scheme.secondaryContainer = secondary(90);
  scheme.onSecondaryContainer = secondary(10);
  scheme.surface = neutral(98);
  scheme.onSurface = neutral(10);
  scheme.surfaceVariant = neutralVariant(90);
  scheme.onSurfaceVariant = neutralVariant(30);
  scheme.surfaceContainerLow = neutral(96);
  scheme.surfaceContainer = neutral(94);
  scheme.surfaceContainerHigh = neutral(92);
  scheme.outline = neutralVariant(50);
  scheme.outlineVariant = neutralVariant(80);
  scheme.inverseSurface = neutral(20);
  scheme.inverseOnSurface = neutral(95);
  scheme.error = QColor(0xBA, 0x1A, 0x1A);
  scheme.onError = Qt::white;
  scheme.success = QColor(0x2E, 0x7D, 0x32);
  return scheme;
}

const ColorScheme& appColors() {
  static const ColorScheme scheme = colorSchemeFromSeed(kSeedColor);
  return scheme;
}

QString appStyleSheet(const ColorScheme& c) {
  // Scroll bars: a 10-pixel thumb with 2 pixels of margin along and across the track.
  // (A corner radius above half the thumb's thickness cannot be drawn; 5 is its cap.)
  QString sheet = QStringLiteral(R"(
QScrollBar:vertical { width: 14px; background: transparent; margin: 0; }
QScrollBar:horizontal { height: 14px; background: transparent; margin: 0; }
QScrollBar::handle:vertical { background: {thumb}; border-radius: 5px; margin: 2px; min-height: 40px; }
QScrollBar::handle:horizontal { background: {thumb}; border-radius: 5px; margin: 2px; min-width: 40px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: {thumbHover}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QToolButton { border: none; border-radius: 20px; padding: 8px; background: transparent; color: {onSurfaceVariant}; }
QToolButton:hover { background: {hover}; }
QToolButton:pressed { background: {pressed}; }
QToolButton[textButton="true"] { padding: 6px 14px; color: {primary}; }

QPushButton { border: none; border-radius: 18px; min-height: 24px; padding: 6px 20px; background: {primary};
  color: {onPrimary}; font-weight: 600; }
QPushButton:hover { background: {primaryHover}; }
QPushButton:disabled { background: {disabledBackground}; color: {disabledText}; }
QPushButton[outlined="true"] { border: 1px solid {outline}; background: transparent; color: {primary};
  padding: 5px 16px; }
QPushButton[outlined="true"]:hover { background: {primaryHoverLayer}; }
QPushButton[outlined="true"]:pressed { background: {primaryPressedLayer}; }
QPushButton[destructive="true"] { background: {error}; color: {onError}; }
QPushButton[destructive="true"]:hover { background: {errorHover}; }
QPushButton[destructive="true"]:disabled { background: {errorDisabled}; color: {disabledText}; }
QPushButton[tonal="true"] { background: {secondaryContainer}; color: {onSecondaryContainer}; }
QPushButton[tonal="true"]:hover { background: {secondaryContainerHover}; }

QToolTip { color: {inverseOnSurface}; background: {inverseSurface}; border: none; padding: 4px 8px; }
QMenu { background: {surfaceContainer}; border: none; padding: 6px 0; }
QMenu::item { padding: 8px 24px 8px 16px; color: {onSurface}; }
QMenu::item:selected { background: {hover}; }
)");
  const std::pair<const char*, QString> values[] = {
      {"thumb", rgba(c.onSurface, 0.35)},
      {"thumbHover", rgba(c.onSurface, 0.55)},
      {"onSurfaceVariant", c.onSurfaceVariant.name()},
      {"onSurface", c.onSurface.name()},
      {"hover", rgba(c.onSurface, 0.08)},
      {"pressed", rgba(c.onSurface, 0.12)},
      {"primary", c.primary.name()},
      {"onPrimary", c.onPrimary.name()},
      {"primaryHover", c.primary.lighter(115).name()},
      {"disabledBackground", rgba(c.onSurface, 0.12)},
      {"disabledText", rgba(c.onSurface, 0.38)},
      {"outline", c.outline.name()},
      {"primaryHoverLayer", rgba(c.primary, 0.08)},
      {"primaryPressedLayer", rgba(c.primary, 0.12)},
      {"secondaryContainer", c.secondaryContainer.name()},
      {"onSecondaryContainer", c.onSecondaryContainer.name()},
      {"secondaryContainerHover", c.secondaryContainer.darker(106).name()},
      {"error", c.error.name()},
      {"onError", c.onError.name()},
      {"errorHover", c.error.lighter(115).name()},
      {"errorDisabled", rgba(c.error, 0.16)},
      {"inverseOnSurface", c.inverseOnSurface.name()},
      {"inverseSurface", c.inverseSurface.name()},
      {"surfaceContainer", c.surfaceContainer.name()},
  };
  for (const auto& [name, value] : values)
    sheet.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
  return sheet;
}

QIcon appIcon() { return QIcon(QStringLiteral(":/icons/marrowvane/apps/marrowvane.svg")); }

void applyAppTheme(QApplication& application) {
  // Icons come from our own small theme (":/icons/marrowvane", built in), which inherits
  // the installed Breeze theme; SVG icons need Qt's SVG icon engine. Only the desktop
  // platforms look in the XDG data folders themselves (not offscreen).
  QStringList searchPaths = QIcon::themeSearchPaths();
  if (!searchPaths.contains(QStringLiteral(":/icons"))) searchPaths.prepend(QStringLiteral(":/icons"));
  for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                         QStandardPaths::LocateDirectory))
    if (!searchPaths.contains(folder)) searchPaths.append(folder);
  QIcon::setThemeSearchPaths(searchPaths);
  QIcon::setThemeName(QStringLiteral("marrowvane"));
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
  application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // The program sets its window's icon; this one serves windows opened without it.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(appIcon());

  const ColorScheme& c = appColors();
  QPalette palette;
  palette.setColor(QPalette::Window, c.surface);
  palette.setColor(QPalette::WindowText, c.onSurface);
  palette.setColor(QPalette::Base, c.surface);
  palette.setColor(QPalette::AlternateBase, c.surfaceContainer);
  palette.setColor(QPalette::Text, c.onSurface);
  palette.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  palette.setColor(QPalette::Button, c.surfaceContainerLow);
  palette.setColor(QPalette::ButtonText, c.onSurface);
  palette.setColor(QPalette::Highlight, c.primary);
  palette.setColor(QPalette::HighlightedText, c.onPrimary);
  palette.setColor(QPalette::Link, c.primary);
  palette.setColor(QPalette::ToolTipBase, c.inverseSurface);
  palette.setColor(QPalette::ToolTipText, c.inverseOnSurface);
  palette.setColor(QPalette::Disabled, QPalette::Text, c.onSurfaceVariant);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, c.onSurfaceVariant);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.onSurfaceVariant);
  application.setPalette(palette);
  application.setStyleSheet(appStyleSheet(c));
}

}  // namespace marrowvane
