// The typed trigger end to end: the real program, a text field in another process,
// keys typed through XTEST as any other program could.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/core/app_settings.h"
#include "app/core/plovex_database.h"
#include "test_support.h"

// Last: X11's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_windows.h"

using namespace marrowvane;
using marrowvane::test::RunFor;
using marrowvane::test::RunUntil;

namespace {

const QString kClipboardText = QStringLiteral("copied before the trigger");
const QString kFileText = QStringLiteral("Hot water and leaves.");

QImage ClipboardImage() {
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 220));
  for (int x = 0; x < 16; ++x) image.setPixelColor(x, 5, QColor(250, 200, 10));
  return image;
}

// The second process: a text field with the focus and a clipboard of text and an image.
// It reports the field's text on standard output and ends when its input closes.
// Run by the test below, never on its own.
TEST(TriggerTarget, DISABLED_ServeATextField) {
  QPlainTextEdit field;
  field.setWindowTitle("Trigger target");
  field.setGeometry(1400, 100, 400, 200);
  auto report = [&] {
    std::printf("text %s\n", field.toPlainText().toUtf8().toBase64().constData());
    std::fflush(stdout);
  };
  QObject::connect(&field, &QPlainTextEdit::textChanged, report);

  auto* clipboard = new QMimeData();
  clipboard->setText(kClipboardText);
  clipboard->setImageData(ClipboardImage());
  QGuiApplication::clipboard()->setMimeData(clipboard);

  field.show();
  field.activateWindow();
  field.setFocus();
  std::printf("ready %llu\n", static_cast<unsigned long long>(field.winId()));
  std::fflush(stdout);

  QEventLoop loop;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) loop.quit();
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
}

using test::FindWindowNamed;

class TypedTrigger : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) GTEST_SKIP() << "needs X11 (the test command runs this binary under Xvfb)";
    typist = XOpenDisplay(nullptr);
    ASSERT_NE(typist, nullptr);
    MakeLibrary();
    StartProgram();
    StartField();
  }

  void TearDown() override {
    if (field.state() != QProcess::NotRunning) {
      field.closeWriteChannel();
      if (!field.waitForFinished(5000)) field.kill();
    }
    if (program.state() != QProcess::NotRunning) {
      program.terminate();
      if (!program.waitForFinished(10000)) program.kill();
    }
    if (typist) XCloseDisplay(typist);
  }

  // quon.db in the private home's Documents folder, with one File named "tea".
  void MakeLibrary() {
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    PlovexDatabase::Options options;
    options.path = PlovexDatabase::defaultPath();
    PlovexDatabase store(std::move(options));
    auto fill = [&]() -> QCoro::Task<> {
      const QList<Library> libraries = co_await store.getLibraries();
      SavedText::Fields tea;
      tea.libraryId = libraries.isEmpty() ? 1 : libraries.first().id();
      tea.name = QStringLiteral("tea");
      tea.content = kFileText;
      co_await store.addSavedText(SavedText(std::move(tea)));
      // No welcome dialog, and no built-in Library that could hold a File of that name.
      co_await store.setSetting(app_settings::kEmail, QStringLiteral("ada@example.com"));
      for (auto key : {app_settings::kBundledDocumentationSeeded, app_settings::kBundledSampleLibrarySeeded,
                       app_settings::kBundled500RecipesSeeded})
        co_await store.setSetting(key, QStringLiteral("true"));
      filled = true;
    };
    auto running = fill();
    ASSERT_TRUE(RunUntil([&] { return filled; }));
  }

  void StartProgram() {
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString(PROGRAM_FOLDER) + "/Marrowvane", {});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(RunUntil([&] {
      const Window window = FindWindowNamed(typist, DefaultRootWindow(typist), "Marrowvane");
      XWindowAttributes attributes{};
      return window && XGetWindowAttributes(typist, window, &attributes) && attributes.map_state == IsViewable;
    }, std::chrono::seconds(30)));
  }

  void StartField() {
    field.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&field, &QProcess::readyReadStandardOutput, [this] {
      while (field.canReadLine()) {
        const QByteArray line = field.readLine().trimmed();
        if (line.startsWith("ready ")) fieldWindow = line.mid(6).toULongLong();
        if (line.startsWith("text ")) fieldText = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
      }
    });
    field.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TriggerTarget.DISABLED_ServeATextField", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(field.waitForStarted());
    ASSERT_TRUE(RunUntil([&] { return fieldWindow != 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(RunUntil([&] {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(typist, &focus, &revert);
      return focus == fieldWindow;
    }));
  }

  void Key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, keysym), down ? True : False, CurrentTime);
    XFlush(typist);
  }
  void Type(const std::string& text) {
    for (char c : text) {
      const KeySym keysym = c == ';' ? XK_semicolon : c == '\n' ? XK_Return : c == '\b' ? XK_BackSpace : KeySym(c);
      Key(keysym, true);
      Key(keysym, false);
    }
  }

  // Whether a program holds Tab on the root window: our own grab then fails. Tried with
  // a modifier nobody types, so the probe cannot spoil the program's plain Tab.
  bool TabHeldByAnother() {
    static bool refused = false;
    refused = false;
    XSync(typist, False);
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
      if (error->error_code == BadAccess) refused = true;
      return 0;
    });
    const KeyCode tab = XKeysymToKeycode(typist, XK_Tab);
    XGrabKey(typist, tab, Mod3Mask, DefaultRootWindow(typist), False, GrabModeAsync, GrabModeAsync);
    XSync(typist, False);
    XUngrabKey(typist, tab, Mod3Mask, DefaultRootWindow(typist));
    XSync(typist, False);
    XSetErrorHandler(previous);
    return refused;
  }

  // Types the trigger until the program is capturing: it holds Tab back only then.
  // The field holds only the trigger afterwards.
  void TypeTriggerUntilCaptured() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      const QString before = fieldText;
      Type(";;");
      // Generous: under load the program may see the keys late, and backspacing a
      // trigger it did see would leave the field out of step with the test.
      if (RunUntil([&] { return TabHeldByAnother(); }, std::chrono::seconds(2))) {
        ASSERT_TRUE(RunUntil([&] { return fieldText == before + ";;"; }));
        return;
      }
      // Not watching yet: the trigger went into the field as text; take it out.
      ASSERT_TRUE(RunUntil([&] { return fieldText == before + ";;"; }));
      Type("\b\b");
      ASSERT_TRUE(RunUntil([&] { return fieldText == before; }));
    }
    FAIL() << "the program never started capturing";
  }

  bool ClipboardIsBack() {
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    if (!now || now->text() != kClipboardText || !now->hasImage()) return false;
    return qvariant_cast<QImage>(now->imageData()).convertToFormat(QImage::Format_RGB32) == ClipboardImage();
  }

  Display* typist = nullptr;
  bool filled = false;
  QProcess program;
  QProcess field;
  unsigned long long fieldWindow = 0;
  QString fieldText;
};

TEST_F(TypedTrigger, ReplacesTheCommandInAnotherProgramAndRestoresItsClipboard) {
  ASSERT_TRUE(ClipboardIsBack()) << "the field's program put text and an image on the clipboard";

  ASSERT_NO_FATAL_FAILURE(TypeTriggerUntilCaptured());
  Type("tea\n");
  ASSERT_TRUE(RunUntil([&] { return fieldText == kFileText; }, std::chrono::seconds(10))) << fieldText.toStdString();
  EXPECT_FALSE(TabHeldByAnother()) << "nothing is held back once the command is confirmed";
  ASSERT_TRUE(RunUntil([&] { return ClipboardIsBack(); }, std::chrono::seconds(10)));
  EXPECT_EQ(fieldText, kFileText) << "the Enter was swallowed";

  // A name no File has lets the Enter through.
  ASSERT_NO_FATAL_FAILURE(TypeTriggerUntilCaptured());
  Type("nope\n");
  const QString passed = kFileText + ";;nope\n";
  ASSERT_TRUE(RunUntil([&] { return fieldText == passed; }, std::chrono::seconds(10))) << fieldText.toStdString();
  RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(fieldText, passed) << "exactly one Enter";
  EXPECT_TRUE(ClipboardIsBack());
}

}  // namespace
