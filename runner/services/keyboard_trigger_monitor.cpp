#include "runner/services/keyboard_trigger_monitor.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <thread>

#include "engine/engine.h"
#include "platform/x11/selection_reader.h"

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

// The key that types a recorded character.
int KeyForCharacter(QChar c) {
  if (c == u' ') return vk::kSpace;
  if (c >= u'0' && c <= u'9') return c.unicode();
  if (c >= u'a' && c <= u'z') return c.unicode() - u'a' + 'A';
  if (c == u';') return vk::kOem1;
  if (c == u',') return vk::kOemComma;
  return vk::kOemMinus;
}

void AppendTyped(std::vector<TypedKey>& typed, const QString& text, const std::vector<bool>& shifted) {
  for (qsizetype i = 0; i < text.size(); ++i)
    typed.push_back({KeyForCharacter(text.at(i)), size_t(i) < shifted.size() && shifted[size_t(i)]});
}

}  // namespace

TriggerKeyOutcome OnTriggerKeyDown(TriggerKeyState& state, int virtualKey, bool canSwallow, bool shifted) {
  TriggerKeyOutcome outcome;
  if (virtualKey == vk::kBack) {
    if (state.capturing && !state.commandText.isEmpty()) {
      state.commandText.chop(1);
      if (!state.commandShifted.empty()) state.commandShifted.pop_back();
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
          state.commandText, static_cast<int32_t>(state.triggerText.size() + state.commandText.size()), virtualKey,
          {}};
      AppendTyped(outcome.confirmed->typed, state.triggerText, state.triggerShifted);
      AppendTyped(outcome.confirmed->typed, state.commandText, state.commandShifted);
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
        state.commandShifted.push_back(shifted);
        outcome.preview = state.commandText;
      }
    } else {
      state.commandText.append(c);
      state.commandShifted.push_back(shifted);
      outcome.preview = state.commandText;
    }
    return outcome;
  }

  state.recentKeys.append(c);
  state.recentShifted.push_back(shifted);
  if (state.recentKeys.size() > state.triggerText.size()) {
    const qsizetype extra = state.recentKeys.size() - state.triggerText.size();
    state.recentKeys.remove(0, extra);
    state.recentShifted.erase(state.recentShifted.begin(), state.recentShifted.begin() + extra);
  }
  if (state.recentKeys == state.triggerText) {
    std::vector<bool> triggerShifted = std::move(state.recentShifted);
    state.Clear();
    state.capturing = true;
    state.triggerShifted = std::move(triggerShifted);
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
  // The answer to the confirmation whose key is held: its keys are sent on when the
  // job is done; |typed| typed the command it erases.
  bool answersHeldKey = false;
  std::vector<TypedKey> typed;
  std::unique_ptr<MethodResult> result;
};

namespace {

// Qt's decoded image, which it makes up from the encoded image formats.
const QString kDecodedImageFormat = QStringLiteral("application/x-qt-image");
const QString kPng = QStringLiteral("image/png");

// A selection's contents as saved: each format's bytes, and a PNG image decoded.
struct SavedSelection {
  std::vector<std::pair<QString, QByteArray>> formats;
  QImage image;  // decoded, for an image offered only decoded or as PNG

  bool empty() const { return formats.empty() && image.isNull(); }
};

// Every format the clipboard of this process offers. Names without a "/" are no data
// formats: X's selection protocol (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS) and
// handles of the owner's X resources (BITMAP), which Qt lists by name.
SavedSelection SaveFromToolkit(QClipboard& clipboard, QClipboard::Mode mode) {
  SavedSelection saved;
  const QMimeData* current = clipboard.mimeData(mode);
  if (!current) return saved;
  bool encodedImage = false;
  const QStringList offered = current->formats();
  // An image offered as PNG is kept as PNG only: the restore offers the other image
  // formats again from it (the toolkit names them "image/" and its own format names,
  // "image/ppm", "image/ico", which are no registered types). Asking the owner to
  // encode a large picture a dozen times would hold the paste up for seconds.
  const bool png = offered.contains(kPng);
  for (const QString& format : offered) {
    if (format == kDecodedImageFormat || !format.contains(u'/')) continue;
    if (png && format != kPng && format.startsWith(QLatin1String("image/"))) continue;
    if (format.startsWith(QLatin1String("image/"))) encodedImage = true;
    saved.formats.emplace_back(format, current->data(format));
  }
  // An image put there by this program itself may exist only decoded.
  if (!encodedImage && current->hasImage()) saved.image = qvariant_cast<QImage>(current->imageData());
  else if (png) saved.image = QImage::fromData(current->data(kPng), "PNG");
  return saved;
}

// The targets worth saving of another application's selection: its text once, every
// data format, an image as PNG only when it offers PNG.
std::vector<std::string> ChooseTargets(const std::vector<std::string>& offered) {
  auto has = [&](const char* target) { return std::find(offered.begin(), offered.end(), target) != offered.end(); };
  const bool utf8 = has("UTF8_STRING");
  const bool png = has("image/png");
  std::vector<std::string> chosen;
  for (const std::string& target : offered) {
    if (target == "UTF8_STRING") {
      chosen.push_back(target);
      continue;
    }
    if (target.find('/') == std::string::npos || target == kDecodedImageFormat.toStdString()) continue;
    if (utf8 && target.rfind("text/plain", 0) == 0) continue;
    if (png && target != "image/png" && target.rfind("image/", 0) == 0) continue;
    if (std::find(chosen.begin(), chosen.end(), target) == chosen.end()) chosen.push_back(target);
  }
  return chosen;
}

SavedSelection SaveFromServer(const char* selection, std::chrono::milliseconds limit) {
  SavedSelection saved;
  const platform::SelectionContents contents = platform::ReadSelection(selection, ChooseTargets, limit);
  for (const platform::SelectionFormat& format : contents.formats) {
    const QString name =
        format.target == "UTF8_STRING" ? QStringLiteral("text/plain") : QString::fromStdString(format.target);
    saved.formats.emplace_back(name, format.data);
    // Decoded here, off the GUI thread, for the image formats offered again from it.
    if (name == kPng) saved.image = QImage::fromData(format.data, "PNG");
  }
  return saved;
}

QMimeData* MakeMimeData(const SavedSelection& saved) {
  auto* restored = new QMimeData();
  for (const auto& [format, data] : saved.formats) restored->setData(format, data);
  if (!saved.image.isNull()) restored->setImageData(saved.image);
  return restored;
}

// Our replacement text; says when an application reads it.
class ReplacementMimeData : public QMimeData {
 public:
  std::function<void()> onTextRead;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (onTextRead && mimeType.startsWith(QLatin1String("text/"))) onTextRead();
    return QMimeData::retrieveData(mimeType, type);
  }
};

// The clipboard of another application is read on a worker thread; this process's
// own, and any clipboard that is no X selection, through the toolkit.
bool ReadByServer(QClipboard& clipboard, QClipboard::Mode mode) {
  return QGuiApplication::platformName() == QLatin1String("xcb") &&
         (mode == QClipboard::Clipboard ? !clipboard.ownsClipboard() : !clipboard.ownsSelection());
}

}  // namespace

// The replacement under way, step by step.
struct KeyboardTriggerMonitor::Replacement {
  enum class Step { kSaving, kClipboardSet, kModifiersReleased, kPasted, kDone };
  Step step = Step::kSaving;
  int count = 0;
  QString text;
  bool answersHeldKey = false;
  std::vector<TypedKey> typed;
  bool terminal = false;  // pastes the primary selection with Shift+Insert

  // The save: the clipboard, and for a terminal the primary selection, as they were.
  struct Save {
    SavedSelection clipboard, primary;
    std::thread worker;
    ~Save() {
      if (worker.joinable()) worker.join();
    }
  };
  std::shared_ptr<Save> save;

  QPointer<QMimeData> ours, oursPrimary;
  bool pasteRead = false;
  bool keysReleased = false;
};

KeyboardTriggerMonitor::KeyboardTriggerMonitor(BinaryMessenger* messenger,
                                               std::unique_ptr<platform::GlobalKeyboard> keyboard,
                                               ReplacementPauses pauses)
    : channel(messenger, kChannel),
      messengerAlive_(messenger->Lifetime()),
      keyboard_(keyboard ? std::move(keyboard) : platform::CreateX11Keyboard()),
      pauses_(pauses),
      requests_(std::make_unique<platform::SelectionRequestWatch>()),
      steps_(std::make_unique<QObject>()),
      answerTimer_(std::make_unique<QTimer>()),
      lifetime_(std::make_unique<QObject>()) {
  liveMonitor = this;
  answerTimer_->setSingleShot(true);
  QObject::connect(answerTimer_.get(), &QTimer::timeout, lifetime_.get(), [this] { OnAnswerOverdue(); });
  // The clipboard and the keys are still ours to hand back while the application quits.
  if (QCoreApplication* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit, lifetime_.get(), [this] { FinishNow(); });
}

KeyboardTriggerMonitor::~KeyboardTriggerMonitor() {
  if (QCoreApplication::instance()) FinishNow();
  keyboard_->Stop();
  state_.Clear();
  lifetime_.reset();
  steps_.reset();  // no timer step runs after this
  replacement_.reset();
  keyboard_.reset();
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
  const TriggerKeyOutcome outcome = OnTriggerKeyDown(state_, key.virtualKey, key.canSwallow, key.shifted);
  keyboard_->HoldConfirmKeys(state_.capturing);
  if (outcome.preview) SendToApp("triggerPreview", Utf8(*outcome.preview));
  if (outcome.confirmed) {
    if (messengerAlive_.expired()) return false;  // nobody to answer: the key goes on
    SendToApp("triggerConfirmed", EncodableValue(EncodableMap{
                                      {EncodableValue("token"), Utf8(outcome.confirmed->token)},
                                      {EncodableValue("commandLength"), EncodableValue(outcome.confirmed->commandLength)},
                                      {EncodableValue("confirmKey"), EncodableValue(outcome.confirmed->confirmKey)},
                                  }));
    awaitingAnswer_ = outcome.confirmed->typed;
    answerTimer_->start(pauses_.answerLimit);
  }
  return outcome.swallow;
}

void KeyboardTriggerMonitor::OnAnswerOverdue() {
  if (!awaitingAnswer_) return;
  // The app did not answer in time: the key goes on as typed, and its answer, should
  // it still come, changes nothing.
  awaitingAnswer_.reset();
  ++abandonedAnswers_;
  keyboard_->ReleaseHeldKeys(/*passSwallowedKey=*/true);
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

// Whether |job| answers the confirmation whose key is held; false when it answers one
// given up on, and then it is done already.
bool KeyboardTriggerMonitor::TakeAnswer(Job& job) {
  if (awaitingAnswer_) {
    job.answersHeldKey = true;
    job.typed = std::move(*awaitingAnswer_);
    awaitingAnswer_.reset();
    answerTimer_->stop();
    return true;
  }
  if (abandonedAnswers_ > 0) {
    --abandonedAnswers_;
    if (job.result) job.result->Success();
    return false;
  }
  return true;
}

void KeyboardTriggerMonitor::Enqueue(Job job) {
  if (!TakeAnswer(job)) return;
  if (job.kind == Job::Kind::kPassThrough && job.answersHeldKey) {
    // Nothing to type: the held key goes on at once, as it was typed.
    keyboard_->ReleaseHeldKeys(/*passSwallowedKey=*/true);
    if (job.result) job.result->Success();
    return;
  }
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
  StartReplacement(job);
}

void KeyboardTriggerMonitor::FinishJob() {
  if (jobs_.empty()) return;
  std::unique_ptr<MethodResult> result = std::move(jobs_.front().result);
  jobs_.pop_front();
  jobRunning_ = false;
  if (result) result->Success();
  RunNextJob();
}

void KeyboardTriggerMonitor::StartReplacement(Job& job) {
  replacement_ = std::make_unique<Replacement>();
  Replacement& r = *replacement_;
  r.count = job.count;
  r.text = job.text;
  r.answersHeldKey = job.answersHeldKey;
  r.typed = job.typed;
  r.terminal = keyboard_->FocusIsTerminal();

  // 1. The clipboard as it is, every format of it: another application's on a worker
  // thread, within a limit, so that no owner can hold up the program.
  r.save = std::make_shared<Replacement::Save>();
  QClipboard* clipboard = QGuiApplication::clipboard();
  const bool clipboardByServer = clipboard && ReadByServer(*clipboard, QClipboard::Clipboard);
  const bool primaryByServer = r.terminal && clipboard && ReadByServer(*clipboard, QClipboard::Selection);
  if (clipboard && !clipboardByServer) r.save->clipboard = SaveFromToolkit(*clipboard, QClipboard::Clipboard);
  if (r.terminal && clipboard && !primaryByServer) r.save->primary = SaveFromToolkit(*clipboard, QClipboard::Selection);

  // 2. Erase what was typed.
  for (int i = 0; i < r.count; ++i) SendKeyPress(vk::kBack);

  if (!clipboardByServer && !primaryByServer) {
    OnClipboardSaved();
    return;
  }
  Replacement::Save* save = r.save.get();
  std::weak_ptr<Replacement::Save> weak = r.save;
  const auto limit = pauses_.clipboardSaveLimit;
  save->worker = std::thread([this, save, weak, limit, clipboardByServer, primaryByServer] {
    // One limit for both.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto left = [&] {
      return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        deadline - std::chrono::steady_clock::now()));
    };
    if (clipboardByServer) save->clipboard = SaveFromServer("CLIPBOARD", left());
    if (primaryByServer) save->primary = SaveFromServer("PRIMARY", left());
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(
        application,
        [this, weak] {
          // The save lives as long as its replacement, which the monitor owns: while
          // it is there, so is the monitor.
          const std::shared_ptr<Replacement::Save> current = weak.lock();
          if (!current || !replacement_ || replacement_->save != current) return;
          if (replacement_->step == Replacement::Step::kSaving) OnClipboardSaved();
        },
        Qt::QueuedConnection);
  });
}

void KeyboardTriggerMonitor::OnClipboardSaved() {
  Replacement& r = *replacement_;
  if (r.save->worker.joinable()) r.save->worker.join();
  // 3. The replacement onto the clipboard (and for a terminal the primary selection).
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto makeOurs = [&](QClipboard::Mode mode) -> QPointer<QMimeData> {
    auto* replacement = new ReplacementMimeData();
    replacement->setText(r.text);
    replacement->onTextRead = [this] {
      if (requests_->FromFocusedApplication()) OnPasteRead();
    };
    QPointer<QMimeData> ours = replacement;
    clipboard->setMimeData(replacement, mode);
    return ours;
  };
  if (clipboard) {
    r.ours = makeOurs(QClipboard::Clipboard);
    if (r.terminal && clipboard->supportsSelection()) r.oursPrimary = makeOurs(QClipboard::Selection);
  }
  if (!r.ours || clipboard->mimeData(QClipboard::Clipboard) != r.ours.data()) {
    // Nothing can be pasted: what was erased is typed again.
    r.step = Replacement::Step::kPasted;
    EndReplacement();
    return;
  }
  r.step = Replacement::Step::kClipboardSet;
  // 4. to 9. as timer steps, so the target can read the clipboard we own meanwhile.
  QTimer::singleShot(pauses_.beforeModifierRelease, steps_.get(), [this] { ReleaseModifiers(); });
}

void KeyboardTriggerMonitor::ReleaseModifiers() {
  // 5. Let go of modifiers the user may still hold.
  const platform::SyntheticKey release[] = {{vk::kShift, false}, {vk::kMenu, false}, {vk::kControl, false}};
  keyboard_->SendKeys(release);
  replacement_->step = Replacement::Step::kModifiersReleased;
  QTimer::singleShot(pauses_.beforePaste, steps_.get(), [this] { Paste(); });
}

void KeyboardTriggerMonitor::Paste() {
  Replacement& r = *replacement_;
  // 7. Paste: Ctrl+V, or in a terminal Shift+Insert.
  r.step = Replacement::Step::kPasted;
  if (r.terminal) {
    const platform::SyntheticKey paste[] = {
        {vk::kShift, true}, {vk::kInsert, true}, {vk::kInsert, false}, {vk::kShift, false}};
    keyboard_->SendKeys(paste);
  } else {
    const platform::SyntheticKey paste[] = {
        {vk::kControl, true}, {vk::kV, true}, {vk::kV, false}, {vk::kControl, false}};
    keyboard_->SendKeys(paste);
  }
  // 8. The time the target has to read the clipboard, then 9.
  QTimer::singleShot(pauses_.beforeRestore, steps_.get(), [this] { EndReplacement(); });
}

void KeyboardTriggerMonitor::OnPasteRead() {
  // Read by whoever, as long as it is after the paste keys (a clipboard manager reads
  // every new clipboard at once).
  if (!replacement_ || replacement_->step != Replacement::Step::kPasted || replacement_->pasteRead) return;
  replacement_->pasteRead = true;
  // The target inserts what it read; the keys typed since follow it.
  QTimer::singleShot(std::chrono::milliseconds(30), steps_.get(), [this] { ReleaseHeldKeys(); });
}

void KeyboardTriggerMonitor::ReleaseHeldKeys() {
  if (!replacement_ || replacement_->keysReleased) return;
  replacement_->keysReleased = true;
  if (replacement_->answersHeldKey) keyboard_->ReleaseHeldKeys(/*passSwallowedKey=*/false);
}

void KeyboardTriggerMonitor::EndReplacement() {
  Replacement& r = *replacement_;
  // Never read: the paste did not land, and what was erased is typed again rather
  // than lost.
  if (!r.pasteRead && r.answersHeldKey && int(r.typed.size()) == r.count) {
    std::vector<platform::SyntheticKey> keys;
    for (const TypedKey& key : r.typed) {
      if (key.shifted) keys.push_back({vk::kShift, true});
      keys.push_back({key.virtualKey, true});
      keys.push_back({key.virtualKey, false});
      if (key.shifted) keys.push_back({vk::kShift, false});
    }
    keyboard_->SendKeys(keys);
  }
  ReleaseHeldKeys();
  // 9. Put back what was there, unless the clipboard holds something newer than our
  // replacement (the user copied meanwhile).
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard && r.save) {
    if (r.ours && clipboard->mimeData(QClipboard::Clipboard) == r.ours.data() && !r.save->clipboard.empty())
      clipboard->setMimeData(MakeMimeData(r.save->clipboard), QClipboard::Clipboard);
    // The primary selection is what was last selected: none rather than our text.
    if (r.oursPrimary && clipboard->mimeData(QClipboard::Selection) == r.oursPrimary.data()) {
      if (r.save->primary.empty())
        clipboard->clear(QClipboard::Selection);
      else
        clipboard->setMimeData(MakeMimeData(r.save->primary), QClipboard::Selection);
    }
  }
  // Our text is read no more.
  for (QMimeData* data : {r.ours.data(), r.oursPrimary.data()})
    if (auto* ours = dynamic_cast<ReplacementMimeData*>(data)) ours->onTextRead = nullptr;
  r.step = Replacement::Step::kDone;
  replacement_.reset();
  FinishJob();
}

void KeyboardTriggerMonitor::FinishNow() {
  // No timer step of the replacement runs any more; each is run here at once.
  steps_ = std::make_unique<QObject>();
  while (replacement_ || !jobs_.empty() || awaitingAnswer_) {
    if (!replacement_) {
      if (awaitingAnswer_) OnAnswerOverdue();
      // Jobs not started yet are answered without typing anything.
      while (!jobs_.empty()) {
        if (jobs_.front().result) jobs_.front().result->Success();
        jobs_.pop_front();
      }
      jobRunning_ = false;
      break;
    }
    Replacement& r = *replacement_;
    if (r.step == Replacement::Step::kSaving) {
      OnClipboardSaved();  // waits for the save, within its limit
      if (!replacement_ || replacement_.get() != &r) continue;
    }
    steps_ = std::make_unique<QObject>();
    if (r.step == Replacement::Step::kClipboardSet) {
      const platform::SyntheticKey release[] = {{vk::kShift, false}, {vk::kMenu, false}, {vk::kControl, false}};
      keyboard_->SendKeys(release);
      r.step = Replacement::Step::kModifiersReleased;
    }
    if (r.step == Replacement::Step::kModifiersReleased) {
      Paste();
      steps_ = std::make_unique<QObject>();
    }
    // The target still gets its moment to read the text.
    QElapsedTimer waited;
    waited.start();
    while (!r.pasteRead && waited.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    steps_ = std::make_unique<QObject>();
    EndReplacement();
  }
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
