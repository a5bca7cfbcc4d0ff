// The typed trigger end to end: the real program, a text field in another process (or
// a terminal), keys typed through the X server's keyboard the way a person types them:
// each key pressed, held, released, with key repeat off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "platform/x11/selection_reader.h"
#include "test_support.h"

// Last: X11's macros clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_windows.h"

using namespace marrowvane;
using marrowvane::test::RunFor;
using marrowvane::test::RunUntil;
using std::chrono::milliseconds;

namespace {

const QString kClipboardText = QStringLiteral("copied before the trigger");
const QByteArray kClipboardFiles = "file:///tmp/copied%20file.txt\r\n";
const QByteArray kClipboardGnomeFiles = "copy\nfile:///tmp/copied%20file.txt";
const QString kFileText = QStringLiteral("Hot water and leaves.");

QImage ClipboardImage() {
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(QColor(20, 120, 220));
  for (int x = 0; x < 16; ++x) image.setPixelColor(x, 5, QColor(250, 200, 10));
  return image;
}

// A text field; with TRIGGER_TARGET_REFUSES_PASTE set, one of an application where
// Ctrl+V is no paste.
class TargetField : public QPlainTextEdit {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (refusesPaste_ && event->matches(QKeySequence::Paste)) return;
    QPlainTextEdit::keyPressEvent(event);
  }

 private:
  bool refusesPaste_ = qEnvironmentVariableIsSet("TRIGGER_TARGET_REFUSES_PASTE");
};

// The second process: a text field with the focus, and a clipboard of text, an image
// and a file. It reports the field's text on standard output; "clear" on its input
// empties the field, "copy" copies afresh; it ends when its input closes. Run by the
// tests below, never on its own.
TEST(TriggerTarget, DISABLED_ServeATextField) {
  TargetField field;
  field.setWindowTitle("Trigger target");
  field.setGeometry(1400, 100, 400, 200);
  auto report = [&] {
    std::printf("text %s\n", field.toPlainText().toUtf8().toBase64().constData());
    std::fflush(stdout);
  };
  QObject::connect(&field, &QPlainTextEdit::textChanged, report);

  auto copy = [] {
    auto* clipboard = new QMimeData();
    clipboard->setText(kClipboardText);
    clipboard->setImageData(ClipboardImage());
    clipboard->setData("text/uri-list", kClipboardFiles);
    clipboard->setData("x-special/gnome-copied-files", kClipboardGnomeFiles);
    QGuiApplication::clipboard()->setMimeData(clipboard);
  };
  copy();

  field.show();
  field.activateWindow();
  field.setFocus();
  std::printf("ready %llu\n", static_cast<unsigned long long>(field.winId()));
  std::fflush(stdout);

  QEventLoop loop;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      loop.quit();
      return;
    }
    pending.append(buffer, got);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
      const QByteArray command = pending.left(end);
      if (command == "clear") field.clear();
      if (command == "copy") copy();
      if (command == "clear" || command == "copy") {
        std::printf("done\n");
        std::fflush(stdout);
      }
    }
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
}

using test::FindWindowNamed;

// Holds of 30-120 ms and gaps between keys, in a fixed irregular pattern.
milliseconds Hold(int i) { return milliseconds(30 + (i * 37) % 91); }
milliseconds Gap(int i) { return milliseconds(25 + (i * 23) % 60); }

// A clipboard manager, as desktops run one: when the clipboard's owner quits it hands
// the clipboard over (SAVE_TARGETS), and the manager keeps what it was given.
class ClipboardManager {
 public:
  ClipboardManager() {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    saveTargets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    XSync(display_, False);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Serve(); });
  }
  ~ClipboardManager() {
    notifier_.reset();
    XCloseDisplay(display_);
  }

  bool handedOver = false;
  std::map<std::string, QByteArray> kept;

  void Serve() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != SelectionRequest || event.xselectionrequest.selection != manager_) continue;
      const XSelectionRequestEvent request = event.xselectionrequest;
      const bool save = request.target == saveTargets_;
      if (save) {
        const platform::SelectionContents contents = platform::ReadSelection(
            "CLIPBOARD",
            [](const std::vector<std::string>& offered) {
              std::vector<std::string> data;
              for (const std::string& target : offered)
                if (target.find('/') != std::string::npos || target == "UTF8_STRING") data.push_back(target);
              return data;
            },
            milliseconds(5000));
        for (const platform::SelectionFormat& format : contents.formats) kept[format.target] = format.data;
        handedOver = true;
      }
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.property = save ? request.property : 0;
      reply.xselection.time = request.time;
      XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
      XFlush(display_);
    }
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom manager_ = 0;
  Atom saveTargets_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// An application that owns the clipboard and hangs when asked for one of its formats.
class HangingClipboardOwner {
 public:
  static constexpr const char* kText = "from an owner that hangs";

  HangingClipboardOwner() {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    hangs_ = XInternAtom(display_, "application/x-hangs", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Serve(); });
  }
  ~HangingClipboardOwner() {
    notifier_.reset();
    XCloseDisplay(display_);
  }

  int askedToHang = 0;

  void Serve() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent request = event.xselectionrequest;
      if (request.target == hangs_) {
        ++askedToHang;  // and never answered
        continue;
      }
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = request.property;
      if (request.target == targets_) {
        const long atoms[] = {long(targets_), long(utf8_), long(hangs_)};
        XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms), 3);
      } else if (request.target == utf8_) {
        XChangeProperty(display_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kText), int(strlen(kText)));
      } else {
        reply.xselection.property = 0;
      }
      XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
      XFlush(display_);
    }
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0, utf8_ = 0, hangs_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class TypedTrigger : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) GTEST_SKIP() << "needs X11 (the test command runs this binary under Xvfb)";
    typist = XOpenDisplay(nullptr);
    ASSERT_NE(typist, nullptr);
    // Each key press is one key press: no key repeats while it is held.
    XAutoRepeatOff(typist);
    XSync(typist, False);
    MakeLibrary();
  }

  void TearDown() override {
    for (QProcess* process : {&field, &terminal}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->closeWriteChannel();
      if (!process->waitForFinished(3000)) process->kill();
      process->waitForFinished(3000);
    }
    StopProgram();
    if (typist) {
      XAutoRepeatOn(typist);
      XCloseDisplay(typist);
    }
  }

  // quon.db in the private home's Documents folder, with one File named "tea".
  void MakeLibrary() {
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    PlovexDatabase::Options options;
    options.path = PlovexDatabase::defaultPath();
    PlovexDatabase store(std::move(options));
    bool filled = false;
    auto fill = [&]() -> QCoro::Task<> {
      const QList<Library> libraries = co_await store.getLibraries();
      if (!(co_await store.getSavedTexts()).isEmpty()) {
        filled = true;
        co_return;
      }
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
    ASSERT_TRUE(RunUntil([&] { return ProgramWindow() != 0; }, std::chrono::seconds(30)));
  }

  Window ProgramWindow() {
    const Window window = FindWindowNamed(typist, DefaultRootWindow(typist), "Marrowvane");
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(typist, window, &attributes) && attributes.map_state == IsViewable
               ? window
               : 0;
  }

  void StopProgram() {
    if (program.state() == QProcess::NotRunning) return;
    program.terminate();
    if (!program.waitForFinished(10000)) program.kill();
    program.waitForFinished(3000);
  }

  // Whether the program's window answers a window manager's ping within |limit|: its
  // event loop runs.
  bool ProgramAnswersAPing(milliseconds limit) {
    const Window window = ProgramWindow();
    const Window root = DefaultRootWindow(typist);
    const Atom ping = XInternAtom(typist, "_NET_WM_PING", False);
    // Qt answers on the root window, to those that watch its structure.
    XSelectInput(typist, root, StructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(typist, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = 4242;
    event.xclient.data.l[2] = long(window);
    XSendEvent(typist, window, False, NoEventMask, &event);
    XFlush(typist);
    bool answered = false;
    RunUntil([&] {
      while (XPending(typist)) {
        XEvent got;
        XNextEvent(typist, &got);
        if (got.type == ClientMessage && got.xclient.window == root && got.xclient.data.l[0] == long(ping) &&
            got.xclient.data.l[1] == 4242)
          answered = true;
      }
      return answered;
    }, limit);
    XSelectInput(typist, root, NoEventMask);
    return answered;
  }

  // Closes the program's window, as a window manager's close button does; the program
  // then quits.
  void CloseProgramWindow() {
    const Window window = ProgramWindow();
    ASSERT_NE(window, 0u);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(typist, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(typist, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(typist, window, False, NoEventMask, &close);
    XFlush(typist);
  }

  void StartField() {
    field.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&field, &QProcess::readyReadStandardOutput, [this] {
      while (field.canReadLine()) {
        const QByteArray line = field.readLine().trimmed();
        if (line.startsWith("ready ")) fieldWindow = line.mid(6).toULongLong();
        if (line == "text" || line.startsWith("text ")) {  // an empty field's line is trimmed to "text"
          fieldText = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
          fieldTexts.push_back(fieldText);
        }
        if (line == "done") ++fieldCommandsDone;
      }
    });
    field.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TriggerTarget.DISABLED_ServeATextField", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(field.waitForStarted());
    ASSERT_TRUE(RunUntil([&] { return fieldWindow != 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(RunUntil([&] { return FocusIs(fieldWindow); }));
  }

  bool FocusIs(unsigned long window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(typist, &focus, &revert);
    return focus == window;
  }

  void FieldCommand(const char* command) {
    const int before = fieldCommandsDone;
    field.write(QByteArray(command) + "\n");
    ASSERT_TRUE(RunUntil([&] { return fieldCommandsDone > before; }));
  }

  void ClearField() {
    ASSERT_NO_FATAL_FAILURE(FieldCommand("clear"));
    ASSERT_TRUE(RunUntil([&] { return fieldText.isEmpty(); }));
    fieldTexts.clear();
  }

  // --- typing as a person does ---

  struct Stroke {
    KeyCode code;
    bool shift;
  };
  Stroke StrokeFor(char c) {
    KeySym keysym = KeySym(static_cast<unsigned char>(c));
    if (c == '\n') keysym = XK_Return;
    if (c == '\t') keysym = XK_Tab;
    if (c == '\b') keysym = XK_BackSpace;
    if (c == '\x1b') keysym = XK_Escape;
    const KeyCode code = XKeysymToKeycode(typist, keysym);
    EXPECT_NE(code, 0) << "no key for " << c;
    // Shift when the character is on the key's second level.
    return {code, XkbKeycodeToKeysym(typist, code, 0, 0) != keysym};
  }
  void Key(KeyCode code, bool down) {
    XTestFakeKeyEvent(typist, code, down ? True : False, CurrentTime);
    XFlush(typist);
  }
  // Each key pressed, held 30-120 ms, released, a pause, the next.
  void Type(const std::string& text) {
    const KeyCode shift = XKeysymToKeycode(typist, XK_Shift_L);
    for (char c : text) {
      const Stroke stroke = StrokeFor(c);
      const int i = keyCount++;
      if (stroke.shift) {
        Key(shift, true);
        RunFor(milliseconds(20));
      }
      Key(stroke.code, true);
      RunFor(Hold(i));
      Key(stroke.code, false);
      if (stroke.shift) {
        RunFor(milliseconds(15));
        Key(shift, false);
      }
      RunFor(Gap(i));
    }
  }
  // Fast typing: each key goes down every |interval| and is held |hold|, longer than
  // the interval, so the next key is pressed while the one before is still down.
  void TypeRolling(const std::string& text, milliseconds interval, milliseconds hold) {
    struct Event {
      milliseconds at;
      KeyCode code;
      bool down;
    };
    std::vector<Event> events;
    for (size_t i = 0; i < text.size(); ++i) {
      const KeyCode code = StrokeFor(text[i]).code;
      events.push_back({interval * int(i), code, true});
      events.push_back({interval * int(i) + hold, code, false});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    milliseconds now{0};
    for (const Event& event : events) {
      RunFor(event.at - now);
      now = event.at;
      Key(event.code, event.down);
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

  // Types |before| and the trigger until the program is capturing (it holds Tab back
  // only then): it may not watch the keys yet just after it started. |shown| is what
  // the target then shows.
  void TypeTriggerUntilCaptured(const std::function<QString()>& shown, const std::string& before = "") {
    for (int attempt = 0; attempt < 30; ++attempt) {
      const QString was = shown();
      Type(before + ";;");
      const QString typed = was + QString::fromStdString(before + ";;");
      // Generous: under load the program may see the keys late, and backspacing a
      // trigger it did see would leave the target out of step with the test.
      if (RunUntil([&] { return TabHeldByAnother(); }, std::chrono::seconds(2))) {
        ASSERT_TRUE(RunUntil([&] { return shown() == typed; })) << shown().toStdString();
        return;
      }
      // Not watching yet: the trigger went in as text; take it out.
      ASSERT_TRUE(RunUntil([&] { return shown() == typed; })) << shown().toStdString();
      Type(std::string(before.size() + 2, '\b'));
      ASSERT_TRUE(RunUntil([&] { return shown() == was; })) << shown().toStdString();
    }
    FAIL() << "the program never started capturing";
  }
  void TypeTriggerInField(const std::string& before = "") {
    TypeTriggerUntilCaptured([this] { return fieldText; }, before);
  }

  // The text settles: the field holds |expected| and nothing arrives after it.
  ::testing::AssertionResult FieldEnds(const QString& expected) {
    if (!RunUntil([&] { return fieldText == expected; }, std::chrono::seconds(10)))
      return ::testing::AssertionFailure() << "field holds \"" << fieldText.toStdString() << "\", not \""
                                           << expected.toStdString() << "\"";
    RunFor(milliseconds(400));
    if (fieldText != expected)
      return ::testing::AssertionFailure() << "then \"" << fieldText.toStdString() << "\"";
    return ::testing::AssertionSuccess();
  }

  // The field's program's clipboard, whole.
  ::testing::AssertionResult ClipboardIsBack() {
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    if (!now) return ::testing::AssertionFailure() << "empty clipboard";
    if (now->text() != kClipboardText) return ::testing::AssertionFailure() << "text " << now->text().toStdString();
    if (!now->hasImage() ||
        qvariant_cast<QImage>(now->imageData()).convertToFormat(QImage::Format_RGB32) != ClipboardImage())
      return ::testing::AssertionFailure() << "no image";
    if (now->data("text/uri-list") != kClipboardFiles) return ::testing::AssertionFailure() << "no file list";
    if (now->data("x-special/gnome-copied-files") != kClipboardGnomeFiles)
      return ::testing::AssertionFailure() << "no copied files";
    return ::testing::AssertionSuccess();
  }

  Display* typist = nullptr;
  int keyCount = 0;
  QProcess program;
  QProcess field;
  QProcess terminal;
  unsigned long long fieldWindow = 0;
  QString fieldText;
  std::vector<QString> fieldTexts;
  int fieldCommandsDone = 0;
};

TEST_F(TypedTrigger, AKnownNameIsReplacedWithEnterAndWithTabAndTheClipboardComesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartField());
  ASSERT_TRUE(ClipboardIsBack()) << "the field's program copied text, an image and a file";

  for (const char* confirm : {"\n", "\t"}) {
    SCOPED_TRACE(confirm[0] == '\n' ? "Enter" : "Tab");
    ASSERT_NO_FATAL_FAILURE(ClearField());
    ASSERT_NO_FATAL_FAILURE(TypeTriggerInField());
    Type(std::string("Tea") + confirm);
    EXPECT_TRUE(FieldEnds(kFileText)) << "the confirming key is swallowed and the command erased";
    for (const QString& text : fieldTexts)
      EXPECT_FALSE(text.contains(u'\n') || text.contains(u'\t')) << "never let through";
    EXPECT_FALSE(TabHeldByAnother()) << "nothing is held back once the command is confirmed";
    EXPECT_TRUE(RunUntil([&] { return bool(ClipboardIsBack()); }, std::chrono::seconds(5))) << ClipboardIsBack();
  }
}

TEST_F(TypedTrigger, ANameNoFileHasLetsItsEnterOrTabThroughAndEnterRightAfterTheTriggerToo) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartField());
  struct Case {
    const char* what;
    std::string before, after;  // typed before and after the trigger
    QString shown;
  };
  const std::vector<Case> cases = {
      {"an unknown name and Enter", "", "coffee\n", ";;coffee\n"},
      {"an unknown name and Tab", "", "coffee\t", ";;coffee\t"},
      {"Enter after the trigger and a bracket", "for (", ") {\n", "for (;;) {\n"},
      {"Tab right after the trigger", "a", "\t", "a;;\t"},
      {"Enter right after the trigger", "", "\n", ";;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(ClearField());
    ASSERT_NO_FATAL_FAILURE(TypeTriggerInField(c.before));
    Type(c.after);
    EXPECT_TRUE(FieldEnds(c.shown));
    // Typing goes on as usual afterwards.
    Type("ok");
    EXPECT_TRUE(FieldEnds(c.shown + "ok"));
  }
}

TEST_F(TypedTrigger, WhatIsTypedRightAfterTheConfirmingKeyComesAfterTheReplacementInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartField());
  ASSERT_NO_FATAL_FAILURE(ClearField());
  ASSERT_NO_FATAL_FAILURE(TypeTriggerInField());
  Type("tea");
  // Enter and " thanks" rolled off fast: a key every 45 ms, each held 70 ms.
  TypeRolling("\n thanks", milliseconds(45), milliseconds(70));
  EXPECT_TRUE(FieldEnds(kFileText + " thanks"));
  for (const QString& text : fieldTexts)
    EXPECT_TRUE(text.isEmpty() || text.startsWith(u';') || text.startsWith(kFileText))
        << "nothing typed lands before the replacement: " << text.toStdString();
}

TEST_F(TypedTrigger, QuittingDuringTheRestorePauseHandsTheEarlierClipboardOn) {
  ClipboardManager manager;
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartField());
  ASSERT_NO_FATAL_FAILURE(TypeTriggerInField());
  Type("tea\n");
  ASSERT_TRUE(RunUntil([&] { return fieldText == kFileText; }, std::chrono::seconds(10))) << fieldText.toStdString();
  // Well inside the second before the clipboard would be put back.
  ASSERT_NO_FATAL_FAILURE(CloseProgramWindow());
  ASSERT_TRUE(RunUntil([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
  ASSERT_TRUE(manager.handedOver) << "the quitting program hands its clipboard to the manager";
  EXPECT_EQ(QString::fromUtf8(manager.kept["UTF8_STRING"]), kClipboardText);
  EXPECT_EQ(QImage::fromData(manager.kept["image/png"], "PNG").convertToFormat(QImage::Format_RGB32),
            ClipboardImage());
  EXPECT_EQ(manager.kept["text/uri-list"], kClipboardFiles);
  EXPECT_EQ(manager.kept["x-special/gnome-copied-files"], kClipboardGnomeFiles);
}

TEST_F(TypedTrigger, AClipboardOwnerThatHangsNeitherBlocksTheProgramNorStopsTheReplacement) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(StartField());
  HangingClipboardOwner owner;
  ASSERT_NO_FATAL_FAILURE(TypeTriggerInField());
  Type("tea\n");
  ASSERT_TRUE(RunUntil([&] { return owner.askedToHang > 0; })) << "the save asks for the format that hangs";
  EXPECT_TRUE(ProgramAnswersAPing(milliseconds(1000))) << "the window is not held up by the save";
  EXPECT_TRUE(FieldEnds(kFileText));
  // What the owner did hand over comes back.
  EXPECT_TRUE(RunUntil([&] { return QGuiApplication::clipboard()->text() == HangingClipboardOwner::kText; },
                       std::chrono::seconds(5)))
      << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(TypedTrigger, WhereThePasteDoesNotLandWhatWasErasedIsTypedBack) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  field.setProcessEnvironment([] {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TRIGGER_TARGET_REFUSES_PASTE", "1");
    return environment;
  }());
  ASSERT_NO_FATAL_FAILURE(StartField());
  ASSERT_NO_FATAL_FAILURE(TypeTriggerInField("x "));
  Type("Tea\nok");
  EXPECT_TRUE(FieldEnds("x ;;Teaok")) << "as typed, capital and all, and what followed after it";
  EXPECT_TRUE(RunUntil([&] { return bool(ClipboardIsBack()); }, std::chrono::seconds(5))) << ClipboardIsBack();
}

// xterm with bash: the paste is Shift+Insert there. Each command line bash ran is in
// its history file at once.
TEST_F(TypedTrigger, InATerminalTheCommandIsReplacedToo) {
  if (QStandardPaths::findExecutable("xterm").isEmpty()) GTEST_SKIP() << "needs xterm (scripts/bootstrap)";
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // The field's program owns the clipboard, as some program usually does; in its field
  // the test sees when the program watches the keys.
  ASSERT_NO_FATAL_FAILURE(StartField());
  ASSERT_NO_FATAL_FAILURE(TypeTriggerInField());
  Type("\x1b");

  const QString history = QDir(test::PrivateHome()).filePath("bash_history");
  // A line for each prompt bash shows: what is typed before the first may be lost.
  const QString prompts = QDir(test::PrivateHome()).filePath("bash_prompts");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HISTFILE", history);
  environment.insert("PROMPT_COMMAND", "history -a; echo >>\"$PROMPTS\"");
  environment.insert("PROMPTS", prompts);
  environment.insert("PS1", "$ ");
  terminal.setProcessEnvironment(environment);
  terminal.start("xterm", {"-fa", "Monospace", "-fs", "10", "-T", "Trigger terminal", "-geometry", "80x10+0+0", "-e",
                           "bash", "--norc", "--noprofile", "-i"});
  ASSERT_TRUE(terminal.waitForStarted());
  Window window = 0;
  ASSERT_TRUE(RunUntil([&] {
    window = FindWindowNamed(typist, DefaultRootWindow(typist), "Trigger terminal");
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(typist, window, &attributes) && attributes.map_state == IsViewable;
  }, std::chrono::seconds(20)));
  ASSERT_TRUE(RunUntil([&] { return QFileInfo(prompts).size() > 0; }, std::chrono::seconds(20)))
      << "bash shows its prompt";
  XSetInputFocus(typist, window, RevertToParent, CurrentTime);
  XSync(typist, False);

  auto lines = [&] {
    QFile file(history);
    if (!file.open(QIODevice::ReadOnly)) return QStringList();
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  };
  auto typeCommand = [&](const std::string& name) {
    Type("echo ;;");
    // The program already watches; it may see the keys a moment late.
    ASSERT_TRUE(RunUntil([&] { return TabHeldByAnother(); }, std::chrono::seconds(5)));
    Type(name);
  };

  // Run once: bash has a history file from here on.
  Type("true\n");
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 1; }, std::chrono::seconds(10)));

  // Typed on at once after the Enter that confirms, then run.
  ASSERT_NO_FATAL_FAILURE(typeCommand("tea"));
  Type("\n again\n");
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(lines().value(1), "echo " + kFileText + " again");

  // An unknown name lets the Enter through to bash.
  ASSERT_NO_FATAL_FAILURE(typeCommand("nope"));
  Type("\n");
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(lines().value(2), "echo ;;nope");
}

}  // namespace
