#include "runner/host_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "runner/utils.h"
#include "test_support.h"

// Last: X11's macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_windows.h"

using namespace marrowvane;
using marrowvane::test::RunUntil;

namespace {

EngineProject FakeProject(const std::string& entry = {}) {
  EngineProject project = EngineProject::InFolder(FAKE_APP_FOLDER);
  project.entrypoint = entry;
  return project;
}

bool MappedOnX(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return window->isVisible();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x11->display(), static_cast<Window>(window->winId()), &attributes)) return false;
  return attributes.map_state == IsViewable;
}

TEST(HostWindow, IsShownOnlyAfterTheFirstFrameAtItsLogicalSize) {
  HostWindow window(FakeProject());
  ASSERT_TRUE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720)));
  QWidget* frame = window.GetHandle();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(MappedOnX(frame));
  ASSERT_TRUE(RunUntil([&] { return frame->isVisible(); }));
  ASSERT_TRUE(RunUntil([&] { return MappedOnX(frame); }));

  QWidget* screen = window.viewController()->view()->content();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->property("windowVisibleAtFirstPaint"), QVariant(false));
  EXPECT_EQ(frame->windowTitle(), "Marrowvane");
  EXPECT_FALSE(frame->windowIcon().isNull());
  EXPECT_EQ(frame->size(), QSize(1280, 720));
  EXPECT_EQ(screen->size(), QSize(1280, 720));
  if (QGuiApplication::platformName() == "xcb") {
    // The frame's top-left corner may be moved by a window manager; without one it is exact.
    EXPECT_EQ(frame->geometry().topLeft(), QPoint(10, 10));
  }
}

TEST(HostWindow, FailsWithoutTheAppModule) {
  EngineProject project = EngineProject::InFolder("/nonexistent/data");
  HostWindow window(project);
  EXPECT_FALSE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720)));
  EXPECT_NE(window.failure().find("app.so"), std::string::npos) << window.failure();
}

TEST(HostWindow, ReportsAnAppModuleThatRefusesToStart) {
  HostWindow window(FakeProject("RefusingAppMain"));
  std::string why;
  window.SetAppFailureHandler([&](const std::string& reason) { why = reason; });
  ASSERT_TRUE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720)));
  ASSERT_TRUE(RunUntil([&] { return !why.empty(); }));
}

// Closed, the window goes from the screen at once, the app's content goes while hidden
// (a widget giving the focus back as it goes cannot leave the window a dead focus
// widget), and the window is destroyed only once the app has ended its work.
TEST(HostWindow, OnCloseHidesAtOnceAndWaitsForTheAppBeforeItGoes) {
  HostWindow window(FakeProject("SlowClosingAppMain"));
  ASSERT_TRUE(window.OpenWindow("Marrowvane", QPoint(10, 10), QSize(1280, 720)));
  QPointer<QWidget> frame = window.GetHandle();
  ASSERT_TRUE(RunUntil([&] { return frame->isVisible() && window.viewController()->view()->content(); }));
  QPointer<QWidget> screen = window.viewController()->view()->content();
  frame->activateWindow();
  screen->setFocus();

  QElapsedTimer clock;
  clock.start();
  frame->close();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_TRUE(screen.isNull()) << "the app's content goes first";
  QWidget* focus = frame->focusWidget();
  EXPECT_TRUE(!focus || QApplication::allWidgets().contains(focus)) << "the window keeps a destroyed focus widget";
  EXPECT_NE(window.GetHandle(), nullptr) << "destroyed before the app ended its work";

  ASSERT_TRUE(RunUntil([&] { return window.GetHandle() == nullptr; }, std::chrono::seconds(5)));
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_TRUE(RunUntil([&] { return frame.isNull(); }));
}

TEST(HostWindow, CountsLiveWindows) {
  const int before = Win32Window::activeWindowCount();
  {
    HostWindow window(FakeProject());
    EXPECT_EQ(Win32Window::activeWindowCount(), before + 1);
  }
  EXPECT_EQ(Win32Window::activeWindowCount(), before);
}

struct ArgumentCase {
  std::string in;
  std::string out;
};

TEST(CommandLine, ArgumentsBecomeUtf8AndInvalidOnesEmpty) {
  const std::vector<ArgumentCase> cases = {
      {"plain", "plain"},
      {"Grüße 世界", "Grüße 世界"},
      {"", ""},
      {"\xed\xa0\x80", ""},  // an encoded lone surrogate
      {"ab\xff", ""},
      {std::string(40000, 'a'), std::string(32767, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(ArgumentToUtf8(c.in), c.out) << c.in.substr(0, 20);
  const char* argv[] = {"Marrowvane", "one", "zwei"};
  EXPECT_EQ(CommandLineArgumentsUtf8(3, argv), (std::vector<std::string>{"one", "zwei"}));
}

// The real program, run from a folder of its own.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The program is copied (it finds data/ beside its real file); its libraries are linked.
    ASSERT_TRUE(QFile::copy(QString(PROGRAM_FOLDER) + "/Marrowvane", folder.filePath("Marrowvane")));
    for (const QString& name : QDir(PROGRAM_FOLDER).entryList(QDir::Files)) {
      if (name.endsWith(".so") || name.contains(".so.")) {
        ASSERT_TRUE(QFile::link(QString(PROGRAM_FOLDER) + "/" + name, folder.filePath(name)));
      }
    }
    QFile::setPermissions(folder.filePath("Marrowvane"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
  }
  QTemporaryDir folder;
};

using test::FindWindowNamed;
using test::SendWindowManagerClose;

bool IsMapped(Display* display, Window window) {
  XWindowAttributes attributes{};
  return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Runs the built program with a scale factor, finds its window, closes it the way a
// window manager does and checks how it ended.
TEST(ProgramWindow, IsScaledByTheScreenAndEndsWithCodeZeroOnClose) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) {
    GTEST_SKIP() << "needs X11 (the test command runs this binary under Xvfb)";
  }
  Display* display = x11->display();
  // A Documents folder of its own: a program running on the user's would take this start.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  environment.remove("XDG_DOCUMENTS_DIR");
  environment.insert("QT_SCALE_FACTOR", "1.5");  // a 144 DPI screen
  program.setProcessEnvironment(environment);
  program.start(QString(PROGRAM_FOLDER) + "/Marrowvane", {});
  ASSERT_TRUE(program.waitForStarted());

  Window window = 0;
  XWindowAttributes attributes{};
  ASSERT_TRUE(RunUntil([&] {
    window = FindWindowNamed(display, DefaultRootWindow(display), "Marrowvane");
    return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
  }, std::chrono::seconds(20)));
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  EXPECT_EQ(QRect(x, y, attributes.width, attributes.height), QRect(15, 15, 1920, 1080));
  // The desktop finds the program's icon on its window: width, height, then the pixels.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* icon = nullptr;
  const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
  ASSERT_TRUE(RunUntil([&] {
    if (icon) XFree(icon);
    icon = nullptr;
    return XGetWindowProperty(display, window, iconAtom, 0, 1 << 20, False, AnyPropertyType, &type, &format, &items,
                              &after, &icon) == Success &&
           items > 2;
  }));
  const auto* longs = reinterpret_cast<const unsigned long*>(icon);
  EXPECT_GE(longs[0], 16u);
  EXPECT_EQ(items >= 2 + longs[0] * longs[1], true);
  XFree(icon);

  SendWindowManagerClose(display, window);
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST_F(Program, WithoutTheAppModuleEndsWithCodeOneAndSaysWhy) {
  QProcess program;
  program.start(folder.filePath("Marrowvane"), {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(program.readAllStandardError().contains("app.so")) << "stderr names the missing module";
}

// On a first start the welcome dialog cannot be passed without saving, but the
// program can still be closed from its window.
TEST(ProgramWindow, ClosesWhileTheWelcomeDialogIsOpen) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) GTEST_SKIP() << "needs X11 (the test command runs this binary under Xvfb)";
  Display* display = x11->display();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  environment.remove("XDG_DOCUMENTS_DIR");
  program.setProcessEnvironment(environment);
  program.start(QString(PROGRAM_FOLDER) + "/Marrowvane", {});
  ASSERT_TRUE(program.waitForStarted());

  Window window = 0, welcome = 0;
  ASSERT_TRUE(RunUntil([&] {
    window = FindWindowNamed(display, DefaultRootWindow(display), "Marrowvane");
    welcome = FindWindowNamed(display, DefaultRootWindow(display), "Welcome to Marrowvane");
    return IsMapped(display, window) && IsMapped(display, welcome);
  }, std::chrono::seconds(20)));

  SendWindowManagerClose(display, window);
  // The dialog goes with the window at once, not when the program has ended.
  EXPECT_TRUE(RunUntil([&] { return !IsMapped(display, window) && !IsMapped(display, welcome); },
                       std::chrono::seconds(2)));
  ASSERT_TRUE(program.waitForFinished(20000)) << "the close request was ignored";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// Where |window| stands among the root's children, bottom first; -1 when it is not one.
int StackingPlace(Display* display, Window window) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return -1;
  int place = -1;
  for (unsigned int i = 0; i < count; ++i)
    if (children[i] == window) place = int(i);
  if (children) XFree(children);
  return place;
}

// Two starts on one Documents folder: the second brings the first one's window up
// from under another window and ends with code 0; the first goes on.
TEST(ProgramWindow, ASecondStartOnTheSameDocumentsBringsTheFirstForward) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) GTEST_SKIP() << "needs X11 (the test command runs this binary under Xvfb)";
  Display* display = x11->display();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  environment.remove("XDG_DOCUMENTS_DIR");
  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(QString(PROGRAM_FOLDER) + "/Marrowvane", {});
  ASSERT_TRUE(first.waitForStarted());
  Window window = 0;
  ASSERT_TRUE(RunUntil([&] {
    window = FindWindowNamed(display, DefaultRootWindow(display), "Marrowvane");
    return IsMapped(display, window);
  }, std::chrono::seconds(20)));

  QWidget cover;
  cover.setWindowTitle("Cover");
  cover.setGeometry(0, 0, 1600, 900);
  cover.show();
  cover.raise();
  const Window coverWindow = static_cast<Window>(cover.winId());
  ASSERT_TRUE(RunUntil([&] {
    XSync(display, False);
    return IsMapped(display, coverWindow) && StackingPlace(display, coverWindow) > StackingPlace(display, window);
  }, std::chrono::seconds(10)));

  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QString(PROGRAM_FOLDER) + "/Marrowvane", {});
  ASSERT_TRUE(second.waitForFinished(20000)) << "the second start did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(RunUntil([&] {
    XSync(display, False);
    return StackingPlace(display, window) > StackingPlace(display, coverWindow);
  }, std::chrono::seconds(10))) << "the first window stayed under the other";
  EXPECT_EQ(first.state(), QProcess::Running);

  SendWindowManagerClose(display, window);
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
}

}  // namespace
