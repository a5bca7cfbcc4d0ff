#include "app/core/trigger/keyboard_trigger_client.h"

#include <QPointer>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/store/app_settings.h"
#include "app/core/home/close_app_questions.h"
#include "app/core/services/method_call.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"
#include "engine/method_channel.h"

namespace marrowvane {

struct KeyboardTriggerClient::Link {
  std::unique_ptr<MethodChannel> channel;
};

namespace {

EncodableValue Utf8(const QString& text) { return EncodableValue(text.toUtf8().toStdString()); }

EncodableValue Integer(qint64 value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return EncodableValue(static_cast<int32_t>(value));
  return EncodableValue(static_cast<int64_t>(value));
}

// The text form of a value: a text as it is, a number or a flag written out.
QString TextForm(const EncodableValue* value) {
  if (!value) return {};
  if (const auto* text = value->Get<std::string>()) return QString::fromUtf8(text->data(), qsizetype(text->size()));
  if (auto integer = value->AsInteger()) return QString::number(*integer);
  if (const auto* number = value->Get<double>()) return QString::number(*number);
  if (const auto* flag = value->Get<bool>()) return *flag ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

// A number truncated to an integer.
std::optional<qint64> WholeNumber(const EncodableValue* value) {
  if (!value) return std::nullopt;
  if (auto integer = value->AsInteger()) return *integer;
  if (const auto* number = value->Get<double>()) {
    if (!std::isfinite(*number)) return std::nullopt;
    const double whole = std::trunc(*number);
    if (whole < double(std::numeric_limits<qint64>::min()) || whole >= double(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return static_cast<qint64>(whole);
  }
  return std::nullopt;
}

QString WithoutTrailingSpace(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  text.truncate(end);
  return text;
}

// "triggerConfirmed": the File of the typed name, then one call back to the monitor;
// answered once that call has completed. Its failure is not shown.
QCoro::Task<> AnswerConfirmation(std::shared_ptr<KeyboardTriggerClient::Link> link, QPointer<HomeContext> home,
                                 EncodableValue arguments, std::unique_ptr<MethodResult> result) {
  if (!home || !link->channel) {
    result->Success();
    co_return;
  }
  const QString token = WithoutTrailingSpace(TextForm(FindKey(arguments, "token")));
  const qint64 commandLength = WholeNumber(FindKey(arguments, "commandLength")).value_or(0);
  const qint64 confirmKey = WholeNumber(FindKey(arguments, "confirmKey")).value_or(13);

  std::string method;
  EncodableMap callArguments;
  if (const SavedText* file = KeyboardTriggerClient::findFileForCommand(home->state().savedTexts, token)) {
    method = "replaceTypedCommand";
    callArguments = {{EncodableValue("commandLength"), Integer(commandLength)},
                     {EncodableValue("replacement"), Utf8(file->content())}};
  } else {
    method = "passThroughConfirmKey";
    callArguments = {{EncodableValue("confirmKey"), Integer(confirmKey)}};
  }
  MethodChannel& channel = *link->channel;
  co_await invokeMethod(channel, method, EncodableValue(std::move(callArguments)));
  result->Success();
}

void OnMonitorCall(const std::weak_ptr<KeyboardTriggerClient::Link>& weakLink, const QPointer<HomeContext>& home,
                   const MethodCall& call, std::unique_ptr<MethodResult> result) {
  std::shared_ptr<KeyboardTriggerClient::Link> link = weakLink.lock();
  // Once the screen is gone every call is answered and nothing else happens.
  if (!home || !link || call.method != "triggerConfirmed") {
    result->Success();
    return;
  }
  ActionFailure silent;
  silent.name = "answer the typed trigger";
  startAction(AnswerConfirmation(std::move(link), home, call.arguments, std::move(result)), std::move(silent));
}

}  // namespace

KeyboardTriggerClient::KeyboardTriggerClient(CloseAppQuestions* questions)
    : link_(std::make_shared<Link>()), questions_(questions ? questions : &DialogCloseAppQuestions::shared()) {}

KeyboardTriggerClient::~KeyboardTriggerClient() = default;

void KeyboardTriggerClient::attach(HomeContext* home) {
  TriggerClientFeature::attach(home);
  if (BinaryMessenger* messenger = home ? home->messenger() : nullptr)
    link_->channel = std::make_unique<MethodChannel>(messenger, kChannel);
}

const SavedText* KeyboardTriggerClient::findFileForCommand(const QList<SavedText>& files, const QString& token) {
  const QString wanted = token.toLower();
  for (const SavedText& file : files) {
    if (file.name().trimmed().toLower() == wanted) return &file;
  }
  return nullptr;
}

QCoro::Task<> KeyboardTriggerClient::startTriggerMonitor() {
  QPointer<HomeContext> home(this->home());
  std::shared_ptr<Link> link = link_;
  if (!home || !link->channel) co_return;
  MethodChannel& channel = *link->channel;
  channel.SetMethodCallHandler(
      [weakLink = std::weak_ptr<Link>(link), home](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        OnMonitorCall(weakLink, home, call, std::move(result));
      });

  EncodableMap arguments{{EncodableValue("trigger"), Utf8(home->state().globalTrigger)}};
  const MethodReply reply = co_await invokeMethod(channel, "startMonitoring", EncodableValue(std::move(arguments)));
  if (!home) co_return;
  if (reply.ok()) co_return;
  // A reply that cannot be read is no refusal of the program's side: the caller hears of it.
  if (reply.kind == MethodReply::Kind::kError && reply.code == "bad_reply")
    throw std::runtime_error("The keyboard trigger's reply could not be read: " + reply.message);
  // Refused, or nothing serves the channel: the trigger does not work, and the user
  // hears nothing of it.
  home->refresh();
}

QCoro::Task<> KeyboardTriggerClient::stopTriggerMonitor() {
  // Held by this call: the feature may be destroyed while it waits.
  std::shared_ptr<Link> link = link_;
  if (!link->channel) co_return;
  MethodChannel& channel = *link->channel;
  co_await invokeMethod(channel, "stopMonitoring");
  // The native side watches nothing any more before the handler goes.
  channel.SetMethodCallHandler({});
}

QCoro::Task<> KeyboardTriggerClient::closeAppCompletely() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  std::shared_ptr<Link> link = link_;
  CloseAppQuestions* questions = questions_;
  PlovexDatabase& store = home->store();

  const std::optional<QString> disabled = co_await store.getSetting(app_settings::kCloseWarningDisabled);
  if (!home) co_return;
  bool dontShowAgain = false;
  if (disabled != QStringLiteral("true")) {
    const CloseAppQuestions::Answer answer = co_await questions->confirmCloseApp(home->window());
    if (!home || !answer.closeApp) co_return;
    dontShowAgain = answer.dontShowAgain;
  }
  if (dontShowAgain) {
    co_await store.setSetting(app_settings::kCloseWarningDisabled, QStringLiteral("true"));
    if (!home) co_return;
  }
  co_await stopTriggerMonitor();
  if (!home || !link->channel) co_return;
  MethodChannel& channel = *link->channel;
  co_await invokeMethod(channel, "closeWindow");
}

QCoro::Task<> KeyboardTriggerClient::returnToPreviousApp() {
  std::shared_ptr<Link> link = link_;
  if (!link->channel) co_return;
  MethodChannel& channel = *link->channel;
  co_await invokeMethod(channel, "minimizeWindow");
}

}  // namespace marrowvane
