#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace marrowvane::platform {

// The desktop's light-theme preference in the form the window frame code expects:
// 1 when apps should be light, 0 when dark, nothing when the desktop does not say.
// Read from the desktop portal's "color-scheme" setting (org.freedesktop.appearance).
std::optional<uint32_t> ReadAppsUseLightTheme();

// Asks the window manager to draw |window|'s frame dark or light (the
// _GTK_THEME_VARIANT property, which X11 window managers honour).
bool SetDarkFrame(QWidget* window, bool dark);

// Calls |changed| on the platform thread when the desktop's preference changes.
// Returns false when no desktop session is there to watch.
bool WatchColorScheme(QWidget* owner, std::function<void()> changed);

}  // namespace marrowvane::platform
