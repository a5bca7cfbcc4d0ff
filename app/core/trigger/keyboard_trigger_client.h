#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "app/core/home/home_features.h"
#include "app/core/store/saved_text.h"

namespace marrowvane {

class CloseAppQuestions;
class MethodChannel;
struct MethodCall;
class MethodResult;

// The app side of the typed trigger and of the window commands, over the channel
// "com.plovex/keyboard_trigger" to the program's keyboard trigger monitor.
//
// The monitor reports a typed command with "triggerConfirmed"; the client looks for
// the File of that name among all Files of all Libraries (the home screen's list, in
// name order) and asks the monitor to type the File's text in its place
// ("replaceTypedCommand") or, when no File has the name, to send the held-back Tab or
// Enter on ("passThroughConfirmKey"). No Security Protection question is asked.
// Starting and stopping never show a failure: without the program's side the trigger
// simply does not work.
//
// The channel lives in an object shared with the calls in flight, so a stop that runs
// on as the screen goes still has it after the feature itself is gone.
class KeyboardTriggerClient : public TriggerClientFeature {
 public:
  static constexpr const char* kChannel = "com.plovex/keyboard_trigger";

  // Null |questions|: the close dialog.
  explicit KeyboardTriggerClient(CloseAppQuestions* questions = nullptr);
  ~KeyboardTriggerClient() override;

  void attach(HomeContext* home) override;

  // _startTriggerMonitor: installs the call handler (replacing any earlier one), then
  // "startMonitoring" with the screen's trigger.
  QCoro::Task<> startTriggerMonitor() override;
  // _stopTriggerMonitor: "stopMonitoring", then the call handler goes. Touches nothing
  // of the screen or of this object after its first wait.
  QCoro::Task<> stopTriggerMonitor() override;
  // _closeAppCompletely: the close dialog unless it was turned off, then the monitor
  // stopped, then "closeWindow".
  QCoro::Task<> closeAppCompletely() override;
  // "minimizeWindow". A program that does not serve the channel answers
  // not-implemented, which changes nothing here.
  QCoro::Task<> returnToPreviousApp() override;

  // The first File of |files| whose name, trimmed and lower-cased, equals |token|
  // lower-cased; null when there is none.
  static const SavedText* findFileForCommand(const QList<SavedText>& files, const QString& token);

  struct Link;

 private:
  std::shared_ptr<Link> link_;
  CloseAppQuestions* questions_;
};

}  // namespace marrowvane
