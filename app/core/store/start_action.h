#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>

namespace marrowvane {

// What happens when an action that nobody awaits fails.
struct ActionFailure {
  // The action's name for the debug output; never user data.
  const char* name = "action";
  // Shown before the error text ("Could not save item: "); empty: the action ends
  // without a message, as its screen says it does.
  QString messagePrefix;
  // Shows a message to the user; may be empty when nothing can be shown.
  std::function<void(const QString&)> show;
  // Runs after every failure, so that no spinner or overlay stays behind.
  std::function<void()> cleanUp;
};

// Starts |action| without awaiting it and catches whatever it throws. A coroutine
// that nobody awaits keeps its exception to itself; every fire-and-forget action of
// the app goes through here instead of being discarded.
//
// The failure's text goes to the user (after the prefix) only when a prefix is given;
// the debug output gets the action's name and the kind of failure, never its text,
// which may hold names, paths or contents.
//
// Closing the window waits for every action started here (app_closing.h).
void startAction(QCoro::Task<> action, ActionFailure failure);

// The failure of an action that |owner| (a screen with a public showMessage) started:
// its text shows through owner->showMessage while the owner lives. Add a cleanUp of
// the screen's own where it needs one.
template <typename Owner>
ActionFailure failureShownBy(Owner* owner, const char* name, QString messagePrefix) {
  ActionFailure failure;
  failure.name = name;
  failure.messagePrefix = std::move(messagePrefix);
  failure.show = [shown = QPointer<Owner>(owner)](const QString& text) {
    if (shown) shown->showMessage(text);
  };
  return failure;
}

// The text of the exception in flight; "Unknown error" for one that is not a
// std::exception.
QString currentErrorText();

}  // namespace marrowvane
