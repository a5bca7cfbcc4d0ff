#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/home/home_features.h"
#include "app/core/home/home_file_index.h"
#include "app/core/store/library.h"
#include "app/core/home/review_counts.h"
#include "app/core/store/saved_text.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace marrowvane {

class BinaryMessenger;
class ElidingComboBox;
class HomePreviewPane;
class HomeSavedTextList;
class MessageBar;
class PageStack;
class PlovexDatabase;
class WelcomeQuestions;
class WorkingOverlay;

// What the home screen knows of the session; the values are those it starts with.
struct PlovexHomePageState {
  QList<SavedText> savedTexts;  // every File of every Library, in the order of getSavedTexts
  QList<Library> libraries;     // every Library, in the order of getLibraries
  qint64 currentLibraryId = 1;
  QString leftCopyAction = QStringLiteral("copy");  // "copy" or "close"
  std::optional<SavedText> previewItem;
  int reviewRefreshToken = 0;
  QString searchText;
  QString selectedFolder1;  // empty: all; "__unfiled__": Unfiled; else a folder name
  QString selectedFolder2;
  bool isLoading = true;
  QString sortMode = QStringLiteral("alphabetical");
  QString globalTrigger = QStringLiteral(";;");
  bool securityEnabled = false;
  bool editingUnlocked = false;
  QList<QMap<QString, QString>> mediaFiles;  // for the website features
};

// The app's only top-level screen: the current Library's Files as a filtered, sorted
// list beside a preview of the chosen File, and the start of every other screen.
//
// Its actions are coroutines on the GUI thread. Each checks after every wait that the
// screen still exists and stops quietly otherwise; every action started from a button
// goes through HomeContext::start, which catches and reports its failure.
//
// Features join as objects, never as code in this class: each kind of feature (the
// Security Protection gate, the File actions, the File pages, the trigger client,
// settings, the Library manager, the built-in Libraries, exchange) is an object of
// home_features.h handed in through Services::features, and sees the screen only
// through its HomeContext. Each entry point here is a one-line call into one of them;
// a kind left out keeps its do-nothing default. See home_features.h for how a new
// feature joins and how its tests replace it.
class PlovexHomePage : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    PlovexDatabase* store = nullptr;        // null: PlovexDatabase::instance()
    BinaryMessenger* messenger = nullptr;   // the app's side of the channels
    WelcomeQuestions* welcome = nullptr;    // null: the real welcome dialog
    HomeFeatures features;                  // empty kinds get their defaults
    ReviewCounts::Options reviewCounts;     // the File list's; an empty base asks no service
    PageStack* pages = nullptr;             // where full-window pages go; null: own windows
    // Runs a callback once after the next frame is drawn; null: on the next turn of
    // the event loop.
    std::function<void(std::function<void()>)> afterNextFrame;
    bool startOnFirstShow = true;           // tests start the sequence themselves
  };

  explicit PlovexHomePage(Services services, QWidget* parent = nullptr);
  ~PlovexHomePage() override;

  const PlovexHomePageState& state() const { return state_; }
  // The context the features see.
  HomeContext& context() const;

  // The start-up sequence; also run again after an import or a restore.
  QCoro::Task<> loadSettingsAndTexts();
  // Reads every File again; on failure shows "Could not load saved texts: ".
  QCoro::Task<> loadSavedTexts();

  // The one-line message bar at the bottom; a new message cuts the old one short.
  void showMessage(const QString& text);
  // The modal overlay over the whole window; one at a time.
  void showWorking(const QString& message = QStringLiteral("Working..."));
  void setWorkingProgress(qint64 done, qint64 total);
  void hideWorking();
  WorkingOverlay* workingOverlay() const;
  MessageBar* messageBar() const { return messageBar_; }

  // The index of the Files on show, or null until the first one is built.
  std::shared_ptr<const HomeFileIndex> fileIndex() const { return index_; }
  // The visible Files, in display order (what the list shows).
  QList<SavedText> visibleFiles() const;
  // The entries of the Folder filters, as (text, value) pairs.
  QList<std::pair<QString, QString>> folder1Entries() const;
  QList<std::pair<QString, QString>> folder2Entries() const;

 signals:
  // The Files on show changed (index built, filter or search applied).
  void visibleFilesChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Context;
  friend class Context;

  // --- the start-up sequence and the screen's own actions ---
  QCoro::Task<> startUp();
  QCoro::Task<> showFirstPage();
  QCoro::Task<> _checkStartupEmail();
  QCoro::Task<> _restoreCopyAndCloseLocationIfNeeded();
  QCoro::Task<> _selectLibrary(qint64 libraryId);
  void _openFileFromList(const SavedText& file);
  void _askUnlockAfterFirstFrame();
  void setListFailure(const QString& text);
  void clearAfterFailure();
  QCoro::Task<QVariant> showPage(AppPage* page);

  // --- what the screen shows ---
  void buildScreen();
  QWidget* buildTitleBar();
  QWidget* buildFolderLockRow();
  void setSavedTexts(QList<SavedText> files);
  void onIndexBuilt(std::shared_ptr<const HomeFileIndex> index);
  // Redraws everything from the state; cheap when nothing changed.
  void refresh();
  void refreshLibraries();
  void refreshSecurityButton();
  void refreshFolderFilters();
  void refreshVisibleFiles();
  void refreshPreview();
  void onListAction(const QString& action, const SavedText& file);

  PlovexHomePageState state_;
  Services services_;
  HomeFeatures& features_;
  PlovexDatabase& store_;
  WelcomeQuestions& welcome_;
  std::unique_ptr<Context> context_;
  bool started_ = false;

  std::shared_ptr<const HomeFileIndex> index_;
  quint64 indexGeneration_ = 0;
  // The first page of the Library on show, read before all Files at the first start
  // and shown (taking no clicks) until their index is built.
  std::shared_ptr<const HomeFileIndex> firstPage_;
  // What the list shows was derived from these; a redraw with the same skips the work.
  std::shared_ptr<const HomeFileIndex> shownIndex_;
  HomeFileFilter shownFilter_;
  bool shownLoading_ = true;
  std::vector<qsizetype> visible_;
  std::shared_ptr<const HomeFileIndex> choicesIndex_;
  qint64 choicesLibraryId_ = -1;
  QStringList folder1Choices_;
  QStringList folder2Choices_;

  QToolButton* securityButton_ = nullptr;
  ElidingComboBox* libraryCombo_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QLabel* resultCount_ = nullptr;
  ElidingComboBox* folder1Combo_ = nullptr;
  ElidingComboBox* folder2Combo_ = nullptr;
  QBoxLayout* folderFilters_ = nullptr;
  QWidget* secondLockRow_ = nullptr;
  HomeSavedTextList* list_ = nullptr;
  HomePreviewPane* preview_ = nullptr;
  MessageBar* messageBar_ = nullptr;
  QPointer<WorkingOverlay> workingOverlay_;
};

}  // namespace marrowvane
