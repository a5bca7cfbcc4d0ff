#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/core/store/saved_text.h"

class QWidget;

namespace marrowvane {

class AppPage;
class BinaryMessenger;
class FilePagesFeature;
class PlovexDatabase;
struct PlovexHomePageState;

// What a feature of the home screen sees of it. The home screen hands every feature
// this one context; a feature's tests hand it a fake instead of the whole screen
// (tests/app/core/fake_home_context.h).
//
// The context lives exactly as long as the screen. A feature keeps it in a
// QPointer (HomeFeature::home() does) and, after every co_await, stops quietly when
// it is gone: the screen's state, widgets and messages are gone with it.
//
// Everything here runs on the GUI thread.
class HomeContext : public QObject {
  Q_OBJECT
 public:
  // The session's Files, Libraries, selection and settings read at start-up. A feature
  // changes it and then calls refresh().
  virtual PlovexHomePageState& state() = 0;
  // Redraws the screen from state(); cheap when nothing changed.
  virtual void refresh() = 0;
  virtual PlovexDatabase& store() = 0;
  // The app's side of the channels to the program; null when there is none.
  virtual BinaryMessenger* messenger() = 0;
  // The parent of the feature's dialogs.
  virtual QWidget* window() = 0;

  // Re-reads every File (loadSavedTexts); reports its own failure.
  virtual QCoro::Task<> loadSavedTexts() = 0;
  // Runs the whole start-up sequence again (after an import or a restore).
  virtual QCoro::Task<> loadSettingsAndTexts() = 0;

  // The one-line message bar; nothing when the screen is not shown.
  virtual void showMessage(const QString& text) = 0;
  // The modal working overlay; one at a time. |done| of |total| shows progress
  // beside the message (bytes, Files, pages); a total of 0 shows none.
  virtual void showWorking(const QString& message = QStringLiteral("Working...")) = 0;
  virtual void setWorkingProgress(qint64 done, qint64 total) = 0;
  // A line under the message, such as the bytes received so far; empty hides it.
  virtual void setWorkingDetail(const QString& text) = 0;
  // A "Cancel" on the overlay shown: |cancel| runs once when the person presses it;
  // the action still hides the overlay itself. Empty: no Cancel.
  virtual void setWorkingCancel(std::function<void()> cancel) = 0;
  virtual void hideWorking() = 0;

  // The Security Protection gate: every protected action awaits it first and goes on
  // only on true.
  virtual QCoro::Task<bool> requestUnlock(bool alwaysAsk = false) = 0;
  // The gate as the exchange actions pass it: open at once while Security Protection
  // is off, without asking the gate.
  QCoro::Task<bool> passGate();

  // Shows a full-window page over the screen and ends with its result once it
  // finishes (an empty value when it was destroyed first).
  virtual QCoro::Task<QVariant> showPage(AppPage* page) = 0;

  // Entry points of the screen that features call on one another.
  virtual QCoro::Task<> openTextEditor(std::optional<SavedText> existingItem) = 0;
  virtual QCoro::Task<> openTextView(SavedText item) = 0;
  virtual QCoro::Task<> copySavedText(SavedText item) = 0;
  // "minimizeWindow": back to the application used before.
  virtual QCoro::Task<> returnToPreviousApp() = 0;
  virtual QCoro::Task<> startTriggerMonitor() = 0;
  // The File pages (editor, viewer, print) that the File actions open.
  virtual FilePagesFeature& filePages() = 0;

  // Starts |action| without awaiting it (a button's handler). A failure shows
  // |failurePrefix| and the error when a prefix is given and the screen is still
  // shown, else goes to the debug output only; either way the working overlay and
  // the list's spinner go.
  void start(const char* name, QCoro::Task<> action, QString failurePrefix = {});

 protected:
  // After an action failed: nothing of it may stay on screen.
  virtual void clearAfterFailure() = 0;
};

// The working overlay's progress as a callback that any thread may call: it reaches the
// overlay on the GUI thread, at most once for each thousandth of the way.
std::function<void(qint64, qint64)> workingProgressOf(QPointer<HomeContext> home);

}  // namespace marrowvane
