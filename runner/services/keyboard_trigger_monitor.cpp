#include "runner/services/keyboard_trigger_monitor.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "engine/engine.h"

namespace marrowvane {

namespace vk = platform::vk;

// --- the key rules ---

namespace {

// The character a key records, from the key alone (no Shift, Caps Lock or layout).
std::optional<QChar> RecordedCharacter(int virtualKey) {
  if (virtualKey == vk::kSpace) return QChar(u' ');
  if (virtualKey >= '0' && virtualKey <= '9') return QChar(char16_t(virtualKey));
  if (virtualKey >= 'A' && virtualKey <= 'Z') return QChar(char16_t(virtualKey - 'A' + 'a'));
  if (virtualKey == vk::kOem1) return QChar(u';');
  if (virtualKey == vk::kOemComma) return QChar(u',');
  if (virtualKey == vk::kOemMinus) return QChar(u'-');
  return std::nullopt;
}

}  // namespace

TriggerKeyOutcome OnTriggerKeyDown(TriggerKeyState& state, int virtualKey, bool canSwallow) {
  TriggerKeyOutcome outcome;
  if (virtualKey == vk::kBack) {
    if (state.capturing && !state.commandText.isEmpty()) {
      state.commandText.chop(1);
      if (!state.commandText.isEmpty()) outcome.preview = state.commandText;
    } else {
      // Also ends a capture whose command is still empty.
      state.Clear();
    }
    return outcome;
  }
  if (virtualKey == vk::kTab || virtualKey == vk::kReturn) {
    if (state.capturing && !state.commandText.isEmpty() && canSwallow) {
      outcome.confirmed = TriggerKeyOutcome::Confirmation{
          state.commandText, static_cast<int32_t>(state.triggerText.size() + state.commandText.size()), virtualKey};
      outcome.swallow = true;
    }
    state.Clear();
    return outcome;
  }
  if (virtualKey == vk::kEscape || (virtualKey >= vk::kLeft && virtualKey <= vk::kDown)) {
    state.Clear();
    return outcome;
  }

  const std::optional<QChar> character = RecordedCharacter(virtualKey);
  if (!character) return outcome;  // any other key changes nothing
  const QChar c = *character;

  if (state.capturing) {
    if (c == u';' || c == u',') {
      // Ends the capture; not fed into trigger matching.
      state.Clear();
    } else if (c == u' ') {
      if (!state.commandText.isEmpty() && !state.commandText.endsWith(u' ')) {
        state.commandText.append(c);
        outcome.preview = state.commandText;
      }
    } else {
      state.commandText.append(c);
      outcome.preview = state.commandText;
    }
    return outcome;
  }

  state.recentKeys.append(c);
  if (state.recentKeys.size() > state.triggerText.size())
    state.recentKeys.remove(0, state.recentKeys.size() - state.triggerText.size());
  if (state.recentKeys == state.triggerText) {
    state.Clear();
    state.capturing = true;
  }
  return outcome;
}

// --- arguments ---

namespace {

KeyboardTriggerMonitor* liveMonitor = nullptr;

// An integer when the value is one of either width (of a 64-bit value its low 32 bits).
std::optional<int32_t> IntegerArgument(const EncodableValue& arguments, const char* key) {
  const EncodableValue* value = FindKey(arguments, key);
  if (!value) return std::nullopt;
  if (const auto* v = value->Get<int32_t>()) return *v;
  if (const auto* v = value->Get<int64_t>()) return static_cast<int32_t>(static_cast<uint32_t>(*v & 0xffffffffu));
  return std::nullopt;
}

std::optional<QString> TextArgument(const EncodableValue& arguments, const char* key) {
  const EncodableValue* value = FindKey(arguments, key);
  if (!value) return std::nullopt;
  if (const auto* text = value->Get<std::string>()) return QString::fromUtf8(text->data(), qsizetype(text->size()));
  return std::nullopt;
}

EncodableValue Utf8(const QString& text) { return EncodableValue(text.toUtf8().toStdString()); }

}  // namespace

// --- the monitor ---

struct KeyboardTriggerMonitor::Job {
  enum class Kind { kReplace, kPassThrough } kind = Kind::kReplace;
  int count = 0;
  QString text;
  int key = vk::kReturn;
  std::unique_ptr<MethodResult> result;
};

KeyboardTriggerMonitor::KeyboardTriggerMonitor(BinaryMessenger* messenger,
                                               std::unique_ptr<platform::GlobalKeyboard> keyboard,
                                               ReplacementPauses pauses)
    : channel(messenger, kChannel),
      messengerAlive_(messenger->Lifetime()),
      keyboard_(keyboard ? std::move(keyboard) : platform::CreateX11Keyboard()),
      pauses_(pauses),
      steps_(std::make_unique<QObject>()) {
  liveMonitor = this;
}

KeyboardTriggerMonitor::~KeyboardTriggerMonitor() {
  keyboard_->Stop();
  state_.Clear();
  steps_.reset();  // no timer step runs after this
  if (liveMonitor == this) liveMonitor = nullptr;
}

KeyboardTriggerMonitor* KeyboardTriggerMonitor::activeMonitor() { return liveMonitor; }

void KeyboardTriggerMonitor::Listen() {
  channel.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    OnMethodCall(call, std::move(result));
  });
}

void KeyboardTriggerMonitor::OnMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method;
  if (method == "startMonitoring") {
    StartMonitoring(call.arguments, std::move(result));
  } else if (method == "stopMonitoring") {
    StopMonitoring();
    result->Success();
  } else if (method == "minimizeWindow") {
    if (QWidget* window = ProgramMainWindow()) window->showMinimized();
    result->Success();
  } else if (method == "closeWindow") {
    // Posted, like a close message: the reply goes out before the window closes.
    if (QWidget* window = ProgramMainWindow()) QCoreApplication::postEvent(window, new QCloseEvent());
    result->Success();
  } else if (method == "replaceTypedCommand") {
    if (!call.arguments.Is<EncodableMap>()) {
      result->Error("bad_arguments", "Replacement arguments missing.");
      return;
    }
    Job job;
    job.kind = Job::Kind::kReplace;
    job.count = IntegerArgument(call.arguments, "commandLength").value_or(0);
    job.text = TextArgument(call.arguments, "replacement").value_or(QString());
    job.result = std::move(result);
    Enqueue(std::move(job));
  } else if (method == "passThroughConfirmKey") {
    Job job;
    job.kind = Job::Kind::kPassThrough;
    job.key = IntegerArgument(call.arguments, "confirmKey").value_or(vk::kReturn);
    job.result = std::move(result);
    Enqueue(std::move(job));
  } else {
    result->NotImplemented();
  }
}

void KeyboardTriggerMonitor::StartMonitoring(const EncodableValue& arguments, std::unique_ptr<MethodResult> result) {
  const QString trigger = TextArgument(arguments, "trigger").value_or(QStringLiteral(",,"));
  keyboard_->Stop();
  state_.Clear();
  state_.triggerText = trigger.isEmpty() ? QStringLiteral(",,") : trigger;
  state_.Clear();
  const bool watching = keyboard_->Start([this](const platform::ObservedKeyDown& key) {
    // Exactly one monitor serves the keyboard: the live one.
    return liveMonitor == this && OnKeyDown(key);
  });
  result->Success(EncodableValue(watching));
}

void KeyboardTriggerMonitor::StopMonitoring() {
  keyboard_->Stop();
  state_.Clear();
}

bool KeyboardTriggerMonitor::OnKeyDown(const platform::ObservedKeyDown& key) {
  const TriggerKeyOutcome outcome = OnTriggerKeyDown(state_, key.virtualKey, key.canSwallow);
  keyboard_->HoldConfirmKeys(state_.capturing);
  if (outcome.preview) SendToApp("triggerPreview", Utf8(*outcome.preview));
  if (outcome.confirmed) {
    SendToApp("triggerConfirmed", EncodableValue(EncodableMap{
                                      {EncodableValue("token"), Utf8(outcome.confirmed->token)},
                                      {EncodableValue("commandLength"), EncodableValue(outcome.confirmed->commandLength)},
                                      {EncodableValue("confirmKey"), EncodableValue(outcome.confirmed->confirmKey)},
                                  }));
  }
  return outcome.swallow;
}

void KeyboardTriggerMonitor::SendToApp(const std::string& method, EncodableValue arguments) {
  // Sent without a reply handler; nothing to send to once the engine is gone.
  if (messengerAlive_.expired()) return;
  channel.InvokeMethod(method, std::move(arguments));
}

void KeyboardTriggerMonitor::SendKeyPress(int virtualKey) {
  const platform::SyntheticKey keys[] = {{virtualKey, true}, {virtualKey, false}};
  keyboard_->SendKeys(keys);
}

// --- the replacement ---

void KeyboardTriggerMonitor::Enqueue(Job job) {
  jobs_.push_back(std::move(job));
  RunNextJob();
}

void KeyboardTriggerMonitor::RunNextJob() {
  if (jobRunning_ || jobs_.empty()) return;
  jobRunning_ = true;
  Job& job = jobs_.front();
  if (job.kind == Job::Kind::kPassThrough) {
    SendKeyPress(job.key);
    FinishJob();
    return;
  }
  ReplaceTypedCommand(job.count, job.text);
}

void KeyboardTriggerMonitor::FinishJob() {
  if (jobs_.empty()) return;
  std::unique_ptr<MethodResult> result = std::move(jobs_.front().result);
  jobs_.pop_front();
  jobRunning_ = false;
  if (result) result->Success();
  RunNextJob();
}

namespace {

// Qt's decoded image, which it makes up from the encoded image formats.
const QString kDecodedImageFormat = QStringLiteral("application/x-qt-image");

// Every format the clipboard offers, or null when it offers none. Names without a "/"
// are no data formats: X's selection protocol (TARGETS, MULTIPLE, TIMESTAMP,
// SAVE_TARGETS) and handles of the owner's X resources (BITMAP), which Qt lists by name.
std::unique_ptr<QMimeData> SaveClipboard(QClipboard& clipboard) {
  const QMimeData* current = clipboard.mimeData(QClipboard::Clipboard);
  if (!current) return nullptr;
  auto saved = std::make_unique<QMimeData>();
  bool encodedImage = false;
  const QStringList offered = current->formats();
  // An image offered as PNG is kept as PNG only: the restore offers every other image
  // format the toolkit can write again from it, and asking the owner for each of a
  // dozen encodings of a large picture would hold up the paste for a second.
  const bool png = offered.contains(QLatin1String("image/png"));
  static const QList<QByteArray> writable = QImageWriter::supportedMimeTypes();
  for (const QString& format : offered) {
    if (format == kDecodedImageFormat || !format.contains(u'/')) continue;
    if (png && format != QLatin1String("image/png") && writable.contains(format.toLatin1())) continue;
    if (format.startsWith(QLatin1String("image/"))) encodedImage = true;
    saved->setData(format, current->data(format));
  }
  // An image put there by this program itself may exist only decoded.
  if (!encodedImage && current->hasImage()) saved->setImageData(current->imageData());
  if (saved->formats().isEmpty()) return nullptr;
  return saved;
}

}  // namespace

void KeyboardTriggerMonitor::ReplaceTypedCommand(int count, const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // 1. The clipboard as it is, every format of it.
  std::shared_ptr<QMimeData> saved;
  if (clipboard) saved = SaveClipboard(*clipboard);

  // 2. Erase what was typed.
  for (int i = 0; i < count; ++i) SendKeyPress(vk::kBack);

  // 3. The replacement onto the clipboard; without it nothing is pasted or restored.
  QPointer<QMimeData> ours;
  if (clipboard) {
    auto* replacement = new QMimeData();
    replacement->setText(text);
    ours = replacement;
    clipboard->setMimeData(replacement, QClipboard::Clipboard);
  }
  if (!ours || clipboard->mimeData(QClipboard::Clipboard) != ours.data()) {
    FinishJob();
    return;
  }

  // 4. to 9. as timer steps, so the target can read the clipboard we own meanwhile.
  QTimer::singleShot(pauses_.beforeModifierRelease, steps_.get(), [this, saved, ours] {
    // 5. Let go of modifiers the user may still hold.
    const platform::SyntheticKey release[] = {
        {vk::kShift, false}, {vk::kMenu, false}, {vk::kControl, false}};
    keyboard_->SendKeys(release);
    QTimer::singleShot(pauses_.beforePaste, steps_.get(), [this, saved, ours] {
      // 7. Paste.
      const platform::SyntheticKey paste[] = {
          {vk::kControl, true}, {vk::kV, true}, {vk::kV, false}, {vk::kControl, false}};
      keyboard_->SendKeys(paste);
      QTimer::singleShot(pauses_.beforeRestore, steps_.get(), [this, saved, ours] {
        // 9. Put back what was there, unless the clipboard holds something newer than
        // our replacement (the user copied meanwhile).
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (saved && clipboard && ours && clipboard->mimeData(QClipboard::Clipboard) == ours.data()) {
          auto* restored = new QMimeData();
          for (const QString& format : saved->formats()) {
            if (format == kDecodedImageFormat)
              restored->setImageData(saved->imageData());
            else
              restored->setData(format, saved->data(format));
          }
          // The image formats left out when it was saved, made again from its PNG.
          if (saved->hasFormat(QStringLiteral("image/png")) && !restored->hasImage())
            restored->setImageData(QImage::fromData(saved->data(QStringLiteral("image/png")), "PNG"));
          clipboard->setMimeData(restored, QClipboard::Clipboard);
        }
        FinishJob();
      });
    });
  });
}

// --- the window and the slot ---

QWidget* ProgramMainWindow() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->findChild<HostView*>(QString(), Qt::FindDirectChildrenOnly)) return window;
  }
  return nullptr;
}

void CreateKeyboardTriggerMonitor(BinaryMessenger* messenger, std::unique_ptr<platform::GlobalKeyboard> keyboard,
                                  ReplacementPauses pauses) {
  auto monitor = std::make_unique<KeyboardTriggerMonitor>(messenger, std::move(keyboard), pauses);
  KeyboardTriggerMonitor* fresh = monitor.get();
  std::unique_ptr<NativeService> previous = std::move(ServiceSlots().keyboardTrigger);
  ServiceSlots().keyboardTrigger = std::move(monitor);
  // The old channel removes its handler as it goes, so the new one listens after it.
  previous.reset();
  fresh->Listen();
}

void CreateKeyboardTriggerMonitor(BinaryMessenger* messenger) { CreateKeyboardTriggerMonitor(messenger, nullptr); }

}  // namespace marrowvane
