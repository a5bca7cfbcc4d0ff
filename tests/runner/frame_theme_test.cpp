#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>

#include "platform/frame_theme.h"
#include "runner/host_window.h"
#include "test_support.h"

// Last: X11's macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace marrowvane;
using marrowvane::test::RunUntil;

namespace {

// The desktop portal's settings, as far as the frame needs them.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  uint scheme = 0;
 public slots:
  QDBusVariant Read(const QString& ns, const QString& key) {
    if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
  }
 signals:
  void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};

std::string FrameVariant(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  Atom property = XInternAtom(x11->display(), "_GTK_THEME_VARIANT", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x11->display(), static_cast<Window>(window->winId()), property, 0, 64, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) != Success || !data)
    return {};
  std::string value(reinterpret_cast<char*>(data), count);
  XFree(data);
  return value;
}

class FrameTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb" || !QDBusConnection::sessionBus().isConnected())
      GTEST_SKIP() << "needs X11 and a D-Bus session (the test command gives both)";
  }
  void Publish() {
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllContents));
    ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));
  }
  void TearDown() override {
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterService("org.freedesktop.portal.Desktop");
    bus.unregisterObject("/org/freedesktop/portal/desktop");
  }
  FakePortal portal;
};

TEST_F(FrameTheme, WithoutAPreferenceTheFrameKeepsItsDefault) {
  EXPECT_FALSE(platform::ReadAppsUseLightTheme());
  HostWindow window(EngineProject::InFolder(FAKE_APP_FOLDER));
  ASSERT_TRUE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720)));
  EXPECT_EQ(FrameVariant(window.GetHandle()), "");
}

TEST_F(FrameTheme, ADarkPreferenceDarkensTheFrameAndAChangeLightensIt) {
  portal.scheme = 1;  // prefer dark
  Publish();
  EXPECT_EQ(platform::ReadAppsUseLightTheme(), 0u);
  HostWindow window(EngineProject::InFolder(FAKE_APP_FOLDER));
  ASSERT_TRUE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720)));
  EXPECT_EQ(FrameVariant(window.GetHandle()), "dark");

  portal.scheme = 2;  // prefer light, announced while the program runs
  emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(2u));
  ASSERT_TRUE(RunUntil([&] { return FrameVariant(window.GetHandle()) == "light"; }));
}

}  // namespace

#include "frame_theme_test.moc"
