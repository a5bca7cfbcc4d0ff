#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/widgets/app_page.h"
#include "app/core/store/library.h"

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace marrowvane {

class LibraryManagerQuestions;
class MessageBar;
class PlovexDatabase;

// "Manage Libraries": the user's Libraries, each with its lock options, rename and
// delete, and "New Library". Every change is written at once; the home screen takes the
// result when the page closes. "Current Library" marks the Library the page was opened
// with, also after another one was made current.
//
// Locking, unlocking, renaming and deleting a Library ask the Security Protection gate
// first (during a lockout it refuses, and nothing changes); adding one does not. A
// delete also takes the word delete typed into its dialog.
//
// Everything runs on the GUI thread. An action stops quietly when the page is gone
// after a wait; the store steps it started (an add with its "current_library_id", a
// delete with its fix-up) run to their end without it.
class LibraryManagerPage : public AppPage {
  Q_OBJECT
 public:
  struct Services {
    PlovexDatabase* store = nullptr;               // null: PlovexDatabase::instance()
    LibraryManagerQuestions* questions = nullptr;  // null: the real dialogs
    // The Security Protection gate; true lets the action go on. Empty: always true.
    std::function<QCoro::Task<bool>()> requestUnlock;
  };

  LibraryManagerPage(qint64 currentLibraryId, Services services, QWidget* parent = nullptr);
  ~LibraryManagerPage() override;

  qint64 openedWithLibraryId() const { return openedWithLibraryId_; }
  const QList<Library>& libraries() const { return libraries_; }
  bool isLoading() const { return loading_; }

  // Reads the Libraries into the list; runs as the page opens and after each change.
  QCoro::Task<> _load();
  // "New Library".
  QCoro::Task<> _add();
  QCoro::Task<> _rename(Library library);
  // The name dialog: the trimmed text, or none when cancelled.
  QCoro::Task<std::optional<QString>> _askForName(QString title, QString initial = {});
  // "Lock all Files" (true) and "Unlock all Files" (false).
  QCoro::Task<> _setLibraryLock(Library library, bool lock);
  QCoro::Task<> _delete(Library library);

  void showMessage(const QString& text);
  MessageBar* messageBar() const { return messageBar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPage();
  QWidget* buildAppBar();
  QWidget* buildRow(const Library& library);
  void refreshList();
  void placeNewLibraryButton();
  void start(const char* name, QCoro::Task<> action, QString failurePrefix);
  QCoro::Task<bool> requestUnlock();

  const qint64 openedWithLibraryId_;
  Services services_;
  PlovexDatabase& store_;
  LibraryManagerQuestions& questions_;
  QList<Library> libraries_;
  bool loading_ = true;

  QStackedWidget* pages_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QPushButton* newLibrary_ = nullptr;
  MessageBar* messageBar_ = nullptr;
};

}  // namespace marrowvane
