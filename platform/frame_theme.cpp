/*
 * Links the desktop's colour preference to window frames on X11. ReadAppsUseLightTheme asks the
 * freedesktop portal's Settings interface over the session bus. SetDarkFrame writes a
 * theme-variant property on the window's native X window. WatchColorScheme subscribes to the
 * portal's SettingChanged signal through a SchemeWatcher object owned by the given widget, which
 * calls back only for the appearance colour-scheme key.
 */
#include "frame_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace marrowvane::platform {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// The portal wraps the value in one or two variants, depending on its version.
QVariant Unwrap(QVariant value) {
  // Checking the exact type stops at the inner value even when it could convert further. For
  // example, a variant holding a variant holding uint 1 takes two passes and yields 1.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

std::optional<uint32_t> ReadAppsUseLightTheme() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
  call << QString("org.freedesktop.appearance") << QString("color-scheme");
  // Blocks for at most 500 ms. A missing or slow portal, or an error reply, gives no preference
  // rather than a wait.
  QDBusMessage reply = bus.call(call, QDBus::Block, 500);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  bool ok = false;
  const uint scheme = Unwrap(reply.arguments().first()).toUInt(&ok);
  if (!ok) return std::nullopt;
  // 1 prefers dark, 2 prefers light, 0 has no preference (the default frame).
  if (scheme == 1) return 0u;
  if (scheme == 2) return 1u;
  return std::nullopt;
}

bool SetDarkFrame(QWidget* window, bool dark) {
  // There is no X11 native interface under Wayland or without an application, so the call returns
  // false there.
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !window) return false;
  Display* display = x11->display();
  // winId() gives the native X window, creating one if the widget has none yet.
  const Window id = static_cast<Window>(window->winId());
  const Atom property = XInternAtom(display, "_GTK_THEME_VARIANT", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const char* variant = dark ? "dark" : "light";
  // The property is replaced as an 8-bit UTF8_STRING, "dark" or "light", without a terminating
  // zero. The flush sends it to the server at once.
  XChangeProperty(display, id, property, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(variant),
                  static_cast<int>(strlen(variant)));
  XFlush(display);
  return true;
}

namespace {
class SchemeWatcher : public QObject {
  Q_OBJECT
 public:
  SchemeWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}
 public slots:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant&) {
    if (ns == "org.freedesktop.appearance" && key == "color-scheme" && changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};
}  // namespace

bool WatchColorScheme(QWidget* owner, std::function<void()> changed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The watcher is a child of |owner|, so it and its callback go away with that widget.
  auto* watcher = new SchemeWatcher(owner, std::move(changed));
  return bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", watcher,
                     SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

}  // namespace marrowvane::platform

#include "frame_theme.moc"
