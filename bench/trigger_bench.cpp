// The typed trigger's replacement, timed on a real X server: from the Enter key to the
// replacement's last key event, and to the clipboard restored, against the sum of the
// pauses the replacement waits (180 + 40 ms before the paste keys, 1000 ms more before
// the restore). The goal: within 100 ms of them.
//
// Runs under its own Xvfb when no display is set. The target is a text field in a
// second process (this program started again), which also owns the clipboard the
// replacement saves and restores, copied afresh for every round: once a text, once a
// text and a screen-sized image (which its toolkit offers in a dozen image formats,
// each of which the replacement saves).
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "runner/services/keyboard_trigger_monitor.h"

// Last: X11's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#undef Success  // X's status code; MethodResult::Success is meant below

using namespace marrowvane;

namespace {

const QString kFileText = QStringLiteral("Hot water and leaves.");

bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// --- the second process: the field and the clipboard's owner ---

int ServeField(bool withImage) {
  QPlainTextEdit field;
  field.setWindowTitle("Trigger bench target");
  field.setGeometry(100, 100, 500, 300);
  QObject::connect(&field, &QPlainTextEdit::textChanged, [&] {
    std::printf("text %s\n", field.toPlainText().toUtf8().toBase64().constData());
    std::fflush(stdout);
  });
  QImage image;
  if (withImage) {
    image = QImage(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < 1080; y += 40)
      for (int x = 0; x < 1920; x += 40) painter.fillRect(x, y, 40, 40, QColor::fromHsv((x + y) % 360, 200, 220));
  }
  // Copied afresh for every round, so the replacement always saves another program's clipboard.
  auto copy = [&] {
    auto* clipboard = new QMimeData();
    clipboard->setText(QStringLiteral("copied before the trigger"));
    if (withImage) clipboard->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(clipboard);
    std::printf("copied\n");
    std::fflush(stdout);
  };
  copy();
  field.show();
  field.activateWindow();
  field.setFocus();
  std::printf("ready %llu\n", static_cast<unsigned long long>(field.winId()));
  std::fflush(stdout);
  QEventLoop loop;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) loop.quit();
    if (got > 0 && std::memchr(buffer, 'c', size_t(got))) copy();
  });
  loop.exec();
  return 0;
}

// --- a watcher of every key event, with the server's times ---

class KeyEventWatcher {
 public:
  struct Event {
    bool press;
    unsigned int keycode;
    unsigned long serverTime;
  };

  bool Start() {
    control_ = XOpenDisplay(nullptr);
    data_ = XOpenDisplay(nullptr);
    if (!control_ || !data_) return false;
    XRecordRange* range = XRecordAllocRange();
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    if (!XRecordEnableContextAsync(data_, context_, &KeyEventWatcher::OnData, reinterpret_cast<XPointer>(this)))
      return false;
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(data_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { XRecordProcessReplies(data_); });
    return true;
  }
  // Makes the server pass on what it has recorded.
  void Flush() {
    XSync(control_, False);
    XRecordProcessReplies(data_);
  }

  std::vector<Event> events;

 private:
  static void OnData(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<KeyEventWatcher*>(closure);
    if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
      const auto* event = reinterpret_cast<const xEvent*>(data->data);
      const int type = event->u.u.type & 0x7f;
      self->events.push_back({type == KeyPress, event->u.u.detail, event->u.keyButtonPointer.time});
    }
    XRecordFreeData(data);
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  XRecordContext context_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// --- one scenario: a few replacements in one run ---

struct Figures {
  std::vector<double> toLastKey, toRestored;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

bool RunScenario(const char* name, bool withImage, int rounds, Figures& figures) {
  Display* typist = XOpenDisplay(nullptr);
  KeyEventWatcher watcher;
  if (!typist || !watcher.Start()) {
    std::fprintf(stderr, "trigger_bench: no X RECORD\n");
    return false;
  }

  QProcess field;
  field.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  unsigned long long fieldWindow = 0;
  QString fieldText;
  int copies = 0;
  QObject::connect(&field, &QProcess::readyReadStandardOutput, [&] {
    while (field.canReadLine()) {
      const QByteArray line = field.readLine().trimmed();
      if (line.startsWith("ready ")) fieldWindow = line.mid(6).toULongLong();
      if (line.startsWith("text ")) fieldText = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
      if (line == "copied") ++copies;
    }
  });
  field.start(QCoreApplication::applicationFilePath(), {withImage ? "--field-image" : "--field"});
  if (!field.waitForStarted() || !RunUntil([&] { return fieldWindow != 0; }) || !RunUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(typist, &focus, &revert);
        return focus == fieldWindow;
      })) {
    std::fprintf(stderr, "trigger_bench: the target field did not come up\n");
    return false;
  }

  MessengerLink link;
  KeyboardTriggerMonitor monitor(&link.host());
  monitor.Listen();
  // The app's side: every confirmation is answered with the File's text.
  MethodChannel app(&link.app(), KeyboardTriggerMonitor::kChannel);
  bool restored = false;
  app.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    result->Success();
    if (call.method != "triggerConfirmed") return;
    const EncodableValue* length = FindKey(call.arguments, "commandLength");
    EncodableMap arguments{{EncodableValue("commandLength"), length ? *length : EncodableValue(int32_t{0})},
                           {EncodableValue("replacement"), EncodableValue(kFileText.toStdString())}};
    app.InvokeMethod("replaceTypedCommand", EncodableValue(arguments), [&](MethodReply) { restored = true; });
  });
  bool started = false;
  app.InvokeMethod("startMonitoring", EncodableValue(EncodableMap{{EncodableValue("trigger"), EncodableValue(";;")}}),
                   [&](MethodReply reply) { started = reply.ok() && reply.value == EncodableValue(true); });
  if (!RunUntil([&] { return started; })) {
    std::fprintf(stderr, "trigger_bench: monitoring did not start\n");
    return false;
  }

  auto tap = [&](KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(typist, keysym);
    XTestFakeKeyEvent(typist, code, True, CurrentTime);
    XTestFakeKeyEvent(typist, code, False, CurrentTime);
    XFlush(typist);
  };
  const KeyCode returnKey = XKeysymToKeycode(typist, XK_Return);
  const KeyCode controlKey = XKeysymToKeycode(typist, XK_Control_L);

  for (int round = 0; round < rounds; ++round) {
    if (round > 0) {
      const int copied = copies;
      field.write("c");
      if (!RunUntil([&] { return copies > copied; })) return false;
      RunUntil([] { return false; }, 50);  // the new owner is in place at the server
    }
    const QString before = fieldText;
    tap(XK_semicolon);
    tap(XK_semicolon);
    if (!RunUntil([&] { return monitor.keyState().capturing; })) return false;
    for (KeySym keysym : {XK_t, XK_e, XK_a}) tap(keysym);
    if (!RunUntil([&] { return monitor.keyState().commandText == QStringLiteral("tea"); })) return false;

    watcher.Flush();
    watcher.events.clear();
    restored = false;
    QElapsedTimer clock;
    clock.start();
    tap(XK_Return);
    if (!RunUntil([&] { return restored; })) return false;
    const double toRestored = double(clock.nsecsElapsed()) / 1e6;
    if (!RunUntil([&] { return fieldText == before + kFileText; })) {
      std::fprintf(stderr, "trigger_bench: the field holds something else\n");
      return false;
    }

    // The server's times: our Enter press, then the paste's last event (Control up).
    watcher.Flush();
    unsigned long enterAt = 0, lastKeyAt = 0;
    for (const auto& event : watcher.events) {
      if (!enterAt && event.press && event.keycode == returnKey) enterAt = event.serverTime;
      if (!event.press && event.keycode == controlKey) lastKeyAt = event.serverTime;
    }
    if (!enterAt || !lastKeyAt) {
      std::fprintf(stderr, "trigger_bench: key events were not seen\n");
      return false;
    }
    figures.toLastKey.push_back(double(lastKeyAt - enterAt));
    figures.toRestored.push_back(toRestored);
    std::printf("  %-22s round %d: Enter -> last key event %4.0f ms, Enter -> clipboard restored %6.1f ms\n", name,
                round + 1, figures.toLastKey.back(), toRestored);
  }
  field.closeWriteChannel();
  field.waitForFinished(5000);
  XCloseDisplay(typist);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--field") == 0) {
    QApplication application(argc, argv);
    return ServeField(false);
  }
  if (argc > 1 && std::strcmp(argv[1], "--field-image") == 0) {
    QApplication application(argc, argv);
    return ServeField(true);
  }
  if (!std::getenv("DISPLAY")) {
    // A display of its own.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char*> arguments = {const_cast<char*>(MARROWVANE_WITH_XVFB)};
    for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    execv(MARROWVANE_WITH_XVFB, arguments.data());
    std::perror("trigger_bench: cannot start Xvfb");
    return 1;
  }
  QApplication application(argc, argv);

  const ReplacementPauses pauses;
  const double beforeLastKey = double((pauses.beforeModifierRelease + pauses.beforePaste).count());
  const double beforeRestore = beforeLastKey + double(pauses.beforeRestore.count());
  std::printf("Typed trigger replacement (pauses: %.0f ms before the paste keys, %.0f ms before the restore)\n",
              beforeLastKey, beforeRestore);

  bool withinGoal = true;
  for (bool withImage : {false, true}) {
    const char* name = withImage ? "text + 1920x1080 image" : "text on the clipboard";
    Figures figures;
    if (!RunScenario(name, withImage, 5, figures)) return 1;
    const double lastKey = Median(figures.toLastKey), restore = Median(figures.toRestored);
    const double worst = std::max(*std::max_element(figures.toLastKey.begin(), figures.toLastKey.end()) - beforeLastKey,
                                  *std::max_element(figures.toRestored.begin(), figures.toRestored.end()) - beforeRestore);
    std::printf("%s: median Enter -> last key event %.0f ms (+%.0f over the pauses), Enter -> restored %.1f ms "
                "(+%.1f over the pauses); worst overshoot %.1f ms\n",
                name, lastKey, lastKey - beforeLastKey, restore, restore - beforeRestore, worst);
    // The goal is for the usual clipboard; the image shows what saving every format costs.
    if (!withImage) withinGoal = worst <= 100;
  }
  std::printf("goal (within 100 ms of the pauses, text on the clipboard): %s\n", withinGoal ? "met" : "MISSED");
  return 0;
}
