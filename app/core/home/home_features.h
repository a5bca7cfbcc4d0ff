#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <memory>
#include <optional>

#include "app/core/home/home_context.h"
#include "app/core/store/saved_text.h"

class QWidget;

namespace marrowvane {

// The home screen's features, as objects. The screen owns one of each kind, calls it
// from its buttons, its list and its start-up sequence, and does nothing else for it:
// a feature's logic lives in its own files, never in plovex_home_page.cpp.
//
// How a feature joins:
//   1. Its class derives from one of the kinds below (or a new kind added here with
//      the do-nothing default) and lives in its own file pair in the folder of its
//      subsystem (app/core, app/file, app/exchange); its rules and formats go into a
//      library without widgets.
//   2. Its modal questions are one small interface of its own, with a dialog
//      implementation and the fake its tests use.
//   3. app_main.cpp builds it into PlovexHomePage::Services::features.
//   4. Its tests construct it with a fake HomeContext (tests/app/core) and fake
//      questions; the home screen's own tests replace it by handing in a recording one.
//
// Every member runs on the GUI thread. The defaults are what the screen does while a
// kind has no feature yet.
class HomeFeature {
 public:
  virtual ~HomeFeature() = default;

  // Called once by the home screen before any other member.
  virtual void attach(HomeContext* home) { home_ = home; }

 protected:
  // The screen's context; null once the screen is gone. Keep it in a local QPointer
  // across waits and stop quietly when it is null.
  HomeContext* home() const { return home_.data(); }

 private:
  QPointer<HomeContext> home_;
};

// The Security Protection gate and its lockout.
class SecurityGateFeature : public HomeFeature {
 public:
  // True when the protected action may go on. Default: only while protection is off.
  virtual QCoro::Task<bool> requestUnlock(bool alwaysAsk);
  // Locks editing again ("Lock editing").
  virtual void lockEditing() {}
  // Moves the settings of an older protection scheme (start-up step 3).
  virtual QCoro::Task<> migrateLegacyProtectionIfNeeded() { co_return; }
};

// The actions on one File or on a folder's Files, and opening the editor and viewer.
class FileActionsFeature : public HomeFeature {
 public:
  virtual QCoro::Task<> copySavedText(SavedText item) { co_return; }
  virtual QCoro::Task<> copyFromLeft(SavedText item) { co_return; }
  virtual QCoro::Task<> editSavedTextFromList(SavedText item) { co_return; }
  virtual QCoro::Task<> renameSavedTextFromList(SavedText item) { co_return; }
  virtual QCoro::Task<> mergeSavedTextFromList(SavedText item) { co_return; }
  virtual QCoro::Task<> deleteSavedTextFromList(SavedText item) { co_return; }
  virtual QCoro::Task<> toggleFileLock(SavedText item) { co_return; }
  virtual QCoro::Task<> setSelectedFolderLock(bool locked) { co_return; }
  virtual QCoro::Task<> openTextEditor(std::optional<SavedText> existingItem) { co_return; }
  virtual QCoro::Task<> openTextView(SavedText item) { co_return; }
};

// What the viewer asks the home screen to do when it closes.
enum class SavedTextViewAction { Edit, Delete };

// The pages of one File (editor, viewer, print), built by the File editor and viewer.
// The File actions open them; the preview pane embeds the viewer.
class FilePagesFeature : public HomeFeature {
 public:
  // The editor page; ends when it closes.
  virtual QCoro::Task<> openEditor(QList<SavedText> libraryItems, qint64 libraryId,
                                   std::optional<SavedText> existingItem) {
    co_return;
  }
  // The full-window viewer; ends with what it asks for.
  virtual QCoro::Task<std::optional<SavedTextViewAction>> openViewer(SavedText item) { co_return std::nullopt; }
  // The viewer embedded in the preview pane. Default: the File's text, read-only.
  virtual QWidget* createEmbeddedViewer(const SavedText& item, QWidget* parent);
  virtual QCoro::Task<> printSavedTextDocument(SavedText item) { co_return; }
  // Ends once every checklist tick made in a viewer so far is stored; true when some
  // were still waiting (the Files are then read again before one is edited).
  virtual QCoro::Task<bool> storeChecklistTicks() { co_return false; }
};

// The app side of the typed trigger and the window commands.
class TriggerClientFeature : public HomeFeature {
 public:
  virtual QCoro::Task<> startTriggerMonitor() { co_return; }
  // Also called as the screen goes: must not touch the screen after its first wait.
  virtual QCoro::Task<> stopTriggerMonitor() { co_return; }
  virtual QCoro::Task<> closeAppCompletely() { co_return; }
  virtual QCoro::Task<> returnToPreviousApp() { co_return; }
};

// The settings page.
class SettingsFeature : public HomeFeature {
 public:
  virtual QCoro::Task<> openSettings() { co_return; }
};

// The Library manager page.
class LibraryManagerFeature : public HomeFeature {
 public:
  virtual QCoro::Task<> manageLibraries() { co_return; }
};

// The built-in Libraries; each installer reports whether it installed anything.
class BuiltInLibrariesFeature : public HomeFeature {
 public:
  virtual QCoro::Task<bool> installDocumentationIfNeeded() { co_return false; }
  virtual QCoro::Task<bool> installSampleLibraryIfNeeded() { co_return false; }
  virtual QCoro::Task<bool> installCookbookIfNeeded() { co_return false; }
};

// Portable files, transfers and reviews.
class ExchangeFeature : public HomeFeature {
 public:
  virtual QCoro::Task<> showTransferMenu() { co_return; }
  virtual QCoro::Task<> exportSingleItemToFile(SavedText item) { co_return; }
  virtual QCoro::Task<> openFileReviews(SavedText item) { co_return; }
};

// One of each kind; a kind left empty gets its default.
struct HomeFeatures {
  std::unique_ptr<SecurityGateFeature> securityGate;
  std::unique_ptr<FileActionsFeature> fileActions;
  std::unique_ptr<FilePagesFeature> filePages;
  std::unique_ptr<TriggerClientFeature> triggerClient;
  std::unique_ptr<SettingsFeature> settings;
  std::unique_ptr<LibraryManagerFeature> libraryManager;
  std::unique_ptr<BuiltInLibrariesFeature> builtInLibraries;
  std::unique_ptr<ExchangeFeature> exchange;

  // Fills every empty kind with its default.
  void fillDefaults();
  // Attaches every feature to |home|.
  void attach(HomeContext* home);
};

}  // namespace marrowvane
