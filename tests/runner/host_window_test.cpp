#include "runner/host_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <X11/Xlib.h>

#include "runner/utils.h"
#include "test_support.h"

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
    for (const QString& name : QDir(PROGRAM_FOLDER).entryList(QDir::Files)) {
      if (name == "Marrowvane" || name.endsWith(".so") || name.contains(".so."))
        ASSERT_TRUE(QFile::copy(QString(PROGRAM_FOLDER) + "/" + name, folder.filePath(name)));
    }
    QFile::setPermissions(folder.filePath("Marrowvane"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
  }
  QTemporaryDir folder;
};

TEST_F(Program, WithoutTheAppModuleEndsWithCodeOneAndSaysWhy) {
  QProcess program;
  program.start(folder.filePath("Marrowvane"), {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(program.readAllStandardError().contains("app.so")) << "stderr names the missing module";
}

}  // namespace
