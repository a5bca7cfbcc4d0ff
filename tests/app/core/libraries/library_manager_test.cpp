/*
 * Tests for the Library manager page: its list, and its add, rename, lock and delete actions. The
 * page gets a FakeLibraryManagerQuestions, which answers name dialogs from a queue and records
 * every question, and a requestUnlock stub that counts gate requests. LibraryManagerGateTest
 * instead wires a real SecurityGate with a fixed clock behind a LibraryGatedHomeContext and runs
 * the page through LibraryManager::manageLibraries. That checks that gated actions during a
 * lockout change nothing, and how the home screen state is set once the page finishes. The pure
 * rules for the current Library after the manager and the delete sentence and word are tested
 * without a page, and the real dialogs through LibraryDialogsTest.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/SQLiteCpp.h>
#include <deque>

#include "app/core/widgets/app_theme.h"
#include "app/core/libraries/library_manager.h"
#include "app/core/libraries/library_manager_page.h"
#include "app/core/libraries/library_manager_questions.h"
#include "app/core/libraries/library_manager_rules.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/security/security_gate.h"
#include "tests/app/core/fake_feature_questions.h"
#include "tests/app/core/feature_fixture.h"
#include "test_support.h"
#include "tests/app/app_theme_environment.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;
namespace rules = marrowvane::library_manager_rules;
using Names = std::vector<std::string>;

namespace {

// Fixed "now" for the gate's clock; the lockout test stores an end one kLockoutDay past it, so the
// gate finds the lockout still running.
constexpr qint64 kLockoutNow = 1'772'000'000'000;
constexpr qint64 kLockoutDay = 86'400'000;

// Waits until the bar has shown every queued message and none is leaving, so currentText is the
// last one posted, or empty when none was.
QString libraryPageMessage(MessageBar* bar) {
  EXPECT_TRUE(RunUntil([bar] { return bar->queuedCount() == 0 && !bar->isLeaving(); }));
  return bar->currentText();
}

// Answers the Library manager's questions like a user would and records what was asked.
class FakeLibraryManagerQuestions : public LibraryManagerQuestions {
 public:
  std::vector<QString> asked;  // "name:<title>:<initial>", "delete:<name>:<count>"
  std::deque<std::optional<QString>> names;  // one per name dialog; none left: Cancel
  bool deleteAnswer = true;

  QCoro::Task<std::optional<QString>> askForName(QWidget*, QString title, QString initial) override {
    asked.push_back("name:" + title + ":" + initial);
    // With the queue empty the answer is nullopt, as a Cancel would be.
    if (names.empty()) co_return std::nullopt;
    std::optional<QString> typed = names.front();
    names.pop_front();
    // As the dialog closes with it.
    if (typed) typed = typed->trimmed();
    co_return typed;
  }
  QCoro::Task<bool> confirmDeleteLibrary(QWidget*, QString name, qint64 count) override {
    asked.push_back(QStringLiteral("delete:%1:%2").arg(name).arg(count));
    // deleteAnswer is read when the question is asked, so a test can change it between two
    // deletes.
    co_return deleteAnswer;
  }
};

// A home screen whose gate is the real one, asked by the page.
class LibraryGatedHomeContext : public FakeHomeContext {
 public:
  using FakeHomeContext::FakeHomeContext;
  SecurityGateFeature* gate = nullptr;

  // Counts every request. With no gate attached it answers the context's unlockAnswer; otherwise
  // the real gate decides, and it may put its own questions to securityQuestions.
  QCoro::Task<bool> requestUnlock(bool alwaysAsk) override {
    ++unlockAsked;
    if (!gate) co_return unlockAnswer;
    co_return co_await gate->requestUnlock(alwaysAsk);
  }
};

class LibraryManagerTest : public FeatureFixture {
 public:
  static void SetUpTestSuite() {
    // Short enter and exit times let queued messages pass quickly, while the 4000 ms display keeps
    // the last one on the bar long enough to be read.
    MessageBar::setTiming({.enterMs = 5, .displayMs = 4000, .exitMs = 5});
  }
  void TearDown() override {
    // The page holds a pointer to store() in its Services, so it is destroyed before the fixture's
    // own teardown.
    page_.reset();
    FeatureFixture::TearDown();
  }

  Library addLibrary(const QString& name) { return Await(store().addLibrary(name)); }
  // Looks a Library up by name in the store; a missing name records a failure and returns a
  // default-built Library.
  Library library(const QString& name) {
    for (const Library& library : Await(store().getLibraries()))
      if (library.name() == name) return library;
    ADD_FAILURE() << "no Library " << name.toStdString();
    return {};
  }
  // Names in the store's order, which the expectations show is by name with letter case ignored
  // ("Archive", "My Library", "work").
  Names libraryNames() {
    Names names;
    for (const Library& library : Await(store().getLibraries())) names.push_back(library.name().toStdString());
    return names;
  }
  // One lock flag per File of the Library, in the store's order; an empty vector means the Library
  // has no Files left.
  std::vector<bool> locks(qint64 libraryId) {
    std::vector<bool> locked;
    for (const SavedText& file : Await(store().getSavedTexts()))
      if (file.libraryId() == libraryId) locked.push_back(file.isLocked());
    return locked;
  }

  // The page opened with |currentLibraryId|, once its list is read.
  LibraryManagerPage& open(qint64 currentLibraryId) {
    LibraryManagerPage::Services services;
    services.store = &store();
    services.questions = &questions_;
    // The page's gate is a stub that counts each request in gateAsked_ and answers gateAnswer_, so
    // tests can see which actions ask for an unlock: rename, lock and delete do, add does not.
    services.requestUnlock = [this]() -> QCoro::Task<bool> {
      ++gateAsked_;
      co_return gateAnswer_;
    };
    page_ = std::make_unique<LibraryManagerPage>(currentLibraryId, services);
    page_->resize(900, 600);
    page_->show();
    // The page reads its list asynchronously; callers go on to read libraries() and rows, so open
    // waits until loading ends.
    EXPECT_TRUE(RunUntil([this] { return !page_->isLoading(); }));
    return *page_;
  }
  // The last message shown, once those before it have left the bar.
  QString message() { return libraryPageMessage(page_->messageBar()); }
  // The row of |name| on the page.
  QWidget* row(const QString& name) {
    // Rows are matched on their libraryId property against the store's id for the name. Hidden
    // rows, and children named libraryRow that have no libraryName, are skipped.
    for (QWidget* row : page_->findChildren<QWidget*>("libraryRow"))
      if (!row->isHidden() && row->findChild<QWidget*>("libraryName") &&
          row->property("libraryId").toLongLong() == library(name).id())
        return row;
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
  }

  FakeLibraryManagerQuestions questions_;
  std::unique_ptr<LibraryManagerPage> page_;
  int gateAsked_ = 0;
  bool gateAnswer_ = true;
};

// --- the list ---

TEST_F(LibraryManagerTest, TheListIsInNameOrderAndMarksTheLibraryItWasOpenedWith) {
  // "My Library" is already in the store; "work" still sorts last despite its lower-case first
  // letter.
  const Library work = addLibrary("work");
  addLibrary("Archive");
  open(work.id());
  Names shown;
  for (const Library& library : page_->libraries()) shown.push_back(library.name().toStdString());
  EXPECT_EQ(shown, (Names{"Archive", "My Library", "work"}));
  EXPECT_TRUE(row("work")->findChild<QLabel*>("currentLibrary"));
  EXPECT_FALSE(row("Archive")->findChild<QLabel*>("currentLibrary"));
  EXPECT_EQ(row("work")->findChild<QToolButton*>("renameLibrary")->toolTip(), "Rename Library");
  EXPECT_EQ(row("work")->findChild<QToolButton*>("deleteLibrary")->toolTip(), "Delete Library");
  EXPECT_EQ(row("work")->findChild<QToolButton*>("lockOptions")->toolTip(), "Library lock options");
}

// --- adding ---

TEST_F(LibraryManagerTest, ANewLibraryIsTrimmedAndBecomesTheOneTheHomeScreenOpens) {
  // Library 1 is "My Library", already in the store.
  open(1);
  questions_.names = {"  Recipes  "};
  page_->findChild<QPushButton*>("newLibrary")->click();
  // The click starts the add without waiting for it, so the test runs the event loop until the
  // page lists two Libraries.
  ASSERT_TRUE(RunUntil([this] { return page_->libraries().size() == 2; }));
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Recipes"}));
  // The new Library becomes the stored current one, while the row marker below stays on the
  // Library the page was opened with.
  EXPECT_EQ(setting(settings::kCurrentLibraryId), QString::number(library("Recipes").id()));
  // The new-Library dialog opens with the title "New Library" and an empty initial text.
  EXPECT_EQ(questions_.asked, std::vector<QString>{"name:New Library:"});
  EXPECT_EQ(gateAsked_, 0);  // adding stays open
  // "Current Library" still marks the one the page was opened with.
  EXPECT_TRUE(row("My Library")->findChild<QLabel*>("currentLibrary"));
  EXPECT_FALSE(row("Recipes")->findChild<QLabel*>("currentLibrary"));
}

TEST_F(LibraryManagerTest, ABlankOrCancelledNameAddsNothing) {
  open(1);
  // "    " trims to empty and is refused without a message, and nullopt is a cancel; neither
  // stores a current Library.
  questions_.names = {"    ", std::nullopt};
  Await(page_->_add());
  Await(page_->_add());
  EXPECT_EQ(libraryNames(), (Names{"My Library"}));
  EXPECT_FALSE(setting(settings::kCurrentLibraryId));
  EXPECT_EQ(message(), "");
}

TEST_F(LibraryManagerTest, ANameInUseInOtherLetterCaseIsRefusedWithItsMessage) {
  addLibrary("Recipes");
  open(1);
  // "my LIBRARY" differs from the existing "My Library" only in letter case.
  questions_.names = {"my LIBRARY"};
  Await(page_->_add());
  EXPECT_EQ(message(), "That Library name is already in use.");
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Recipes"}));
  EXPECT_FALSE(setting(settings::kCurrentLibraryId));

  // Also on rename; the old name stays.
  questions_.names = {"recipes"};
  Await(page_->_rename(library("My Library")));
  EXPECT_EQ(message(), "That Library name is already in use.");
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Recipes"}));
}

TEST_F(LibraryManagerTest, AnyOtherStoreFailureNamesItsError) {
  const Library work = addLibrary("Work");
  open(1);
  // A constraint of another kind, so only the uniqueness refusal gets the other message.
  Await(store().run([](SQLite::Database& db) {
    db.exec("CREATE TRIGGER no_insert BEFORE INSERT ON libraries BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
    db.exec("CREATE TRIGGER no_update BEFORE UPDATE ON libraries BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
    db.exec("CREATE TRIGGER no_delete BEFORE DELETE ON libraries BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  }));
  // The triggers cover only the libraries table, so adding this File still succeeds.
  add(SavedText::Fields{.libraryId = work.id(), .name = "Plan"});
  questions_.names = {"Recipes", "Jobs"};
  Await(page_->_add());
  EXPECT_EQ(message(), "Could not add Library: disk on fire");
  Await(page_->_rename(work));
  EXPECT_EQ(message(), "Could not rename Library: disk on fire");
  // The delete question is answered by deleteAnswer, true by default, so the store's delete is
  // attempted and fails.
  Await(page_->_delete(work));
  EXPECT_EQ(message(), "Could not delete Library: disk on fire");
  // The delete went back as a whole: the Library and its File are there.
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Work"}));
  EXPECT_EQ(locks(work.id()).size(), 1u);
}

// --- renaming ---

TEST_F(LibraryManagerTest, RenamingStoresOtherLetterCasesAndIgnoresTheSameText) {
  const Library recipes = addLibrary("Recipes");
  open(1);
  // The first answer equals the stored name exactly and stores nothing. The second trims to
  // "recipes", which differs only in letter case and is stored, so the in-use check does not
  // refuse the Library's own name.
  questions_.names = {"Recipes", " recipes "};
  Await(page_->_rename(recipes));  // the same text: nothing
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Recipes"}));
  Await(page_->_rename(recipes));
  EXPECT_EQ(libraryNames(), (Names{"My Library", "recipes"}));
  // Both dialogs start from "Recipes", because the first rename stored nothing.
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"name:Rename Library:Recipes", "name:Rename Library:Recipes"}));
  // Each rename asks the gate once, the unchanged one included.
  EXPECT_EQ(gateAsked_, 2);
  EXPECT_EQ(message(), "");
}

// --- locking ---

TEST_F(LibraryManagerTest, LockOptionsLockOrUnlockEveryFileOfTheLibrary) {
  const Library work = addLibrary("Work");
  add(SavedText::Fields{.libraryId = work.id(), .name = "Plan"});
  add(SavedText::Fields{.libraryId = work.id(), .name = "Notes"});
  add(SavedText::Fields{.libraryId = 1, .name = "Mine"});
  open(1);
  // The lock actions sit in the row's lockOptions menu. Triggering lockAll starts the change
  // without waiting for it, hence the RunUntil on the message.
  QMenu* menu = row("Work")->findChild<QToolButton*>("lockOptions")->menu();
  ASSERT_TRUE(menu);
  QAction* lockAll = menu->findChild<QAction*>("lockAllFiles");
  ASSERT_TRUE(lockAll);
  EXPECT_EQ(lockAll->text(), "Lock all Files");
  lockAll->trigger();
  ASSERT_TRUE(RunUntil([this] { return message() == "Work locked"; }));
  // "New Library" rises above the message instead of lying under it.
  auto* newLibrary = page_->findChild<QPushButton*>("newLibrary");
  // geometry().bottom() is top plus height minus one, so this passes when the button ends at or
  // above the bar's first row.
  EXPECT_LE(newLibrary->geometry().bottom(), page_->messageBar()->geometry().top());
  // And the message reads light on the bar's dark ground.
  auto* text = page_->messageBar()->findChild<QWidget*>("messageText");
  ASSERT_TRUE(text);
  // ensurePolished applies the style before the label's palette is read.
  text->ensurePolished();
  EXPECT_EQ(text->palette().color(text->foregroundRole()).name(), appColors().inverseOnSurface.name());
  EXPECT_EQ(locks(work.id()), (std::vector<bool>{true, true}));
  // Files of other Libraries keep their flag.
  EXPECT_EQ(locks(1), std::vector<bool>{false});

  Await(page_->_setLibraryLock(work, false));
  EXPECT_EQ(message(), "Work unlocked");
  EXPECT_EQ(locks(work.id()), (std::vector<bool>{false, false}));
  // Two gate requests: one for the menu's lock and one for the direct unlock.
  EXPECT_EQ(gateAsked_, 2);

  // An empty Library changes nothing and still says so.
  Await(page_->_setLibraryLock(library("My Library"), true));
  EXPECT_EQ(message(), "My Library locked");
}

// --- deleting ---

TEST_F(LibraryManagerTest, DeletingTakesTheConfirmationAndRemovesTheLibraryWithItsFiles) {
  const Library work = addLibrary("Work");
  add(SavedText::Fields{.libraryId = work.id(), .name = "Plan"});
  add(SavedText::Fields{.libraryId = work.id(), .name = "Notes"});
  set(settings::kCurrentLibraryId, "1");
  open(1);
  questions_.deleteAnswer = false;
  // The click asks for confirmation with the Library's File count, 2 here; the false answer leaves
  // both the Library and its Files in place.
  row("Work")->findChild<QToolButton*>("deleteLibrary")->click();
  ASSERT_TRUE(RunUntil([this] { return !questions_.asked.empty(); }));
  // A short run after the question, so a delete that wrongly followed the false answer would have
  // had time to land.
  RunFor(std::chrono::milliseconds(20));
  EXPECT_EQ(questions_.asked, std::vector<QString>{"delete:Work:2"});
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Work"}));

  questions_.deleteAnswer = true;
  Await(page_->_delete(work));
  EXPECT_EQ(libraryNames(), (Names{"My Library"}));
  EXPECT_TRUE(locks(work.id()).empty());
  EXPECT_EQ(message(), "\"Work\" was permanently deleted.");
  // The page's own list drops the deleted Library, not only the store.
  EXPECT_EQ(page_->libraries().size(), 1);
  // Not the current one: "current_library_id" stays as it was.
  EXPECT_EQ(setting(settings::kCurrentLibraryId), "1");
  // Two gate requests: the declined delete and the confirmed one.
  EXPECT_EQ(gateAsked_, 2);
}

TEST_F(LibraryManagerTest, DeletingTheCurrentLibraryMakesTheFirstRemainingOneCurrent) {
  const Library work = addLibrary("Work");
  addLibrary("Zoo");
  addLibrary("Archive");
  open(work.id());
  // With "Work" opened as current, deleting it stores the first remaining Library by name,
  // "Archive", rather than the lowest id.
  Await(page_->_delete(work));
  EXPECT_EQ(questions_.asked, std::vector<QString>{"delete:Work:0"});
  EXPECT_EQ(setting(settings::kCurrentLibraryId), QString::number(library("Archive").id()));
}

TEST_F(LibraryManagerTest, TheLastLibraryCannotBeDeleted) {
  open(1);
  // The last-Library refusal comes before any question, so no dialog is asked.
  Await(page_->_delete(library("My Library")));
  EXPECT_EQ(message(), "At least one Library is required.");
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_EQ(libraryNames(), (Names{"My Library"}));
}

// --- the gate, during a lockout ---

class LibraryManagerGateTest : public LibraryManagerTest {
 public:
  void SetUp() override {
    LibraryManagerTest::SetUp();
    // Replaces the fixture's home context with one whose requestUnlock reaches a real
    // SecurityGate. The gate is given the fixed clock, so a stored lockout end is compared with
    // kLockoutNow.
    auto gated = std::make_unique<LibraryGatedHomeContext>(store());
    gated_ = gated.get();
    home_ = std::move(gated);
    SecurityGate::Options options;
    options.questions = &securityQuestions_;
    options.clock = [] { return kLockoutNow; };
    gate_ = std::make_unique<SecurityGate>(options);
    gate_->attach(gated_);
    gated_->gate = gate_.get();
    // The manager gets &questions_, so its page's name and delete dialogs still go to the
    // recording questions.
    manager_ = std::make_unique<LibraryManager>(&questions_);
    manager_->attach(gated_);
  }
  void TearDown() override {
    manager_.reset();
    gate_.reset();
    LibraryManagerTest::TearDown();
  }
  // The page the manager shows, once its list is read.
  LibraryManagerPage* shownPage() {
    // Waits for the manager to add its page to the context's pages, then for that page to finish
    // loading its list.
    EXPECT_TRUE(RunUntil([this] { return !gated_->pages.empty() && gated_->pages.back(); }));
    auto* page = qobject_cast<LibraryManagerPage*>(gated_->pages.back().data());
    EXPECT_TRUE(page);
    EXPECT_TRUE(RunUntil([page] { return !page->isLoading(); }));
    return page;
  }

  LibraryGatedHomeContext* gated_ = nullptr;
  FakeSecurityQuestions securityQuestions_;
  std::unique_ptr<SecurityGate> gate_;
  std::unique_ptr<LibraryManager> manager_;
};

TEST_F(LibraryManagerGateTest, DuringALockoutTheFourGatedActionsChangeNothing) {
  const Library work = addLibrary("Work");
  addLibrary("Spare");
  add(SavedText::Fields{.libraryId = work.id(), .name = "Plan"});
  set(settings::kSecurityLockoutUntil, QString::number(kLockoutNow + kLockoutDay));
  gated_->state().securityEnabled = true;
  gated_->state().editingUnlocked = true;  // unlocked before the lockout began
  questions_.names = {"Jobs"};

  // manageLibraries runs until its page finishes; the task is kept and awaited after finish().
  QCoro::Task<> managing = manager_->manageLibraries();
  LibraryManagerPage* page = shownPage();
  Await(page->_setLibraryLock(work, true));
  Await(page->_setLibraryLock(work, false));
  Await(page->_rename(work));
  Await(page->_delete(work));
  // Each of the four gated actions asks once. The security questions record "locked" each time
  // rather than a question, and no name or delete dialog is reached.
  EXPECT_EQ(gated_->unlockAsked, 4);
  EXPECT_EQ(securityQuestions_.asked, (std::vector<QString>{"locked", "locked", "locked", "locked"}));
  EXPECT_TRUE(questions_.asked.empty());  // no name or delete dialog
  EXPECT_EQ(libraryNames(), (Names{"My Library", "Spare", "Work"}));
  EXPECT_EQ(locks(work.id()), std::vector<bool>{false});
  EXPECT_EQ(libraryPageMessage(page->messageBar()), "");
  // Asking the gate during the lockout also withdraws the earlier unlock.
  EXPECT_FALSE(gated_->state().editingUnlocked);

  // Adding stays open.
  Await(page->_add());
  // Add does not ask the gate, so the count stays at 4 and "Jobs" is stored even during the
  // lockout.
  EXPECT_EQ(gated_->unlockAsked, 4);
  EXPECT_EQ(libraryNames(), (Names{"Jobs", "My Library", "Spare", "Work"}));
  page->finish();
  // finish lets manageLibraries return; awaiting it runs the manager's updates to the home screen
  // state.
  Await(std::move(managing));
}

TEST_F(LibraryManagerGateTest, WithProtectionOffTheGateLetsEveryActionThrough) {
  const Library work = addLibrary("Work");
  // securityEnabled is not set here, and the lock goes through without any security question.
  QCoro::Task<> managing = manager_->manageLibraries();
  LibraryManagerPage* page = shownPage();
  Await(page->_setLibraryLock(work, true));
  EXPECT_EQ(libraryPageMessage(page->messageBar()), "Work locked");
  EXPECT_TRUE(securityQuestions_.asked.empty());
  page->finish();
  Await(std::move(managing));
}

// --- the home screen afterwards ---

TEST_F(LibraryManagerGateTest, TheHomeScreenTakesTheNewCurrentLibraryAndReadsItsFilesAgain) {
  const Library work = addLibrary("Work");
  add(SavedText::Fields{.libraryId = work.id(), .name = "Plan"});
  // A reference into the context's state, so the test sees what the manager writes there after its
  // page finishes.
  PlovexHomePageState& state = gated_->state();
  state.libraries = Await(store().getLibraries());
  state.currentLibraryId = 1;
  // Folder filters and a search set beforehand, to check that a change of current Library clears
  // them.
  state.selectedFolder1 = "Recipes";
  state.selectedFolder2 = "__unfiled__";
  state.searchText = "tea";
  questions_.names = {"Garden"};

  QCoro::Task<> managing = manager_->manageLibraries();
  LibraryManagerPage* page = shownPage();
  EXPECT_EQ(page->openedWithLibraryId(), 1);
  // The added "Garden" becomes the stored current Library, and the home screen switches to it when
  // the manager ends.
  Await(page->_add());
  page->finish();
  Await(std::move(managing));

  const qint64 garden = library("Garden").id();
  EXPECT_EQ(state.currentLibraryId, garden);
  EXPECT_EQ(state.libraries.size(), 3);
  EXPECT_EQ(state.selectedFolder1, "");
  EXPECT_EQ(state.selectedFolder2, "");
  EXPECT_EQ(state.searchText, "");  // another Library: its search starts empty
  EXPECT_EQ(gated_->reloads, 1);
  EXPECT_EQ(state.savedTexts.size(), 1);
}

TEST_F(LibraryManagerGateTest, AfterTheCurrentLibraryIsDeletedTheHomeScreenShowsTheFirstRemainingOne) {
  const Library work = addLibrary("Work");
  addLibrary("Zoo");
  add(SavedText::Fields{.libraryId = work.id(), .name = "Plan"});
  gated_->state().currentLibraryId = work.id();
  QCoro::Task<> managing = manager_->manageLibraries();
  LibraryManagerPage* page = shownPage();
  Await(page->_delete(work));
  page->finish();
  Await(std::move(managing));
  EXPECT_EQ(gated_->state().currentLibraryId, 1);  // My Library, first by name
  // Work's only File went with it, and "My Library" has none, so the reloaded list is empty.
  EXPECT_TRUE(gated_->state().savedTexts.isEmpty());
}

// The stored current Library can name another one than the screen shows (it was never
// written, or named a Library since deleted): after any change in the manager both
// name the same Library, one that exists, and a Library changed clears the search.
TEST_F(LibraryManagerGateTest, TheStoredAndShownCurrentLibraryAreOneThatExists) {
  const Library work = addLibrary("Work");
  const Library zoo = addLibrary("Zoo");
  add(SavedText::Fields{.libraryId = zoo.id(), .name = "Lion"});
  PlovexHomePageState& state = gated_->state();
  // The cases run in order on one store and one state, so "Work" is already gone by the second and
  // third. Only when the shown Library is deleted does the current one move, to "My Library" (id
  // 1), first by name, and only then is the search cleared.
  const struct {
    const char* name;
    std::optional<qint64> stored;  // "current_library_id" before
    qint64 shown;
    std::optional<Library> deleted;
    qint64 current;
    const char* search;  // after; "tea" before
  } cases[] = {
      {"the stored Library deleted, another shown", work.id(), zoo.id(), work, zoo.id(), "tea"},
      {"never stored, nothing changed", std::nullopt, zoo.id(), std::nullopt, zoo.id(), "tea"},
      {"the shown and stored one deleted", zoo.id(), zoo.id(), zoo, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored)
      set(settings::kCurrentLibraryId, QString::number(*c.stored));
    else
      Await(store().run([](SQLite::Database& db) { db.exec("DELETE FROM app_settings WHERE setting_key = 'current_library_id'"); }));
    state.libraries = Await(store().getLibraries());
    state.currentLibraryId = c.shown;
    state.searchText = "tea";
    QCoro::Task<> managing = manager_->manageLibraries();
    LibraryManagerPage* page = shownPage();
    if (c.deleted) Await(page->_delete(*c.deleted));
    page->finish();
    Await(std::move(managing));
    EXPECT_EQ(state.currentLibraryId, c.current);
    EXPECT_EQ(setting(settings::kCurrentLibraryId), QString::number(c.current));
    EXPECT_EQ(state.searchText, c.search);
  }
}

// The stored id wins when it names a Library in the list; otherwise the shown id if it is listed;
// otherwise the list's first entry. An unparsable "x" falls through like nullopt, and an empty
// list gives 1. For example, "9" is not listed and shown 2 is, so the result is 2.
TEST(LibraryManagerRules, TheCurrentLibraryAfterTheManager) {
  const QList<Library> libraries = {Library(4, "Archive", ""), Library(2, "Work", "")};
  EXPECT_EQ(rules::currentLibraryAfterManager(QString("2"), 4, libraries), 2);
  EXPECT_EQ(rules::currentLibraryAfterManager(QString("9"), 7, libraries), 4);  // both deleted meanwhile
  EXPECT_EQ(rules::currentLibraryAfterManager(QString("9"), 2, libraries), 2);  // the shown one is left
  EXPECT_EQ(rules::currentLibraryAfterManager(std::nullopt, 7, libraries), 4);
  EXPECT_EQ(rules::currentLibraryAfterManager(QString("x"), 7, libraries), 4);
  EXPECT_EQ(rules::currentLibraryAfterManager(QString("2"), 2, {}), 1);
}

// --- the dialogs ---

TEST(LibraryManagerRules, TheDeleteDialogsSentenceAndTheTypedWord) {
  // Count 0 gives the short sentence; any other count is named, with "item" singular only for 1.
  EXPECT_EQ(rules::deleteLibraryText("Work", 0), "This will permanently delete \"Work\".");
  EXPECT_EQ(rules::deleteLibraryText("Work", 1),
            "\"Work\" contains 1 saved item. This will permanently delete the Library and everything in it.");
  EXPECT_EQ(rules::deleteLibraryText("Work", 12),
            "\"Work\" contains 12 saved items. This will permanently delete the Library and everything in it.");
  // The word is matched after trimming surrounding whitespace and ignoring letter case. Partial,
  // longer, split or other words are refused.
  for (const char* typed : {"delete", "DELETE", "  Delete  ", "\tdelete\n"})
    EXPECT_TRUE(rules::acceptsDeleteConfirmation(typed)) << typed;
  for (const char* typed : {"", "delet", "deleted", "de lete", "yes"})
    EXPECT_FALSE(rules::acceptsDeleteConfirmation(typed)) << typed;
}

class LibraryDialogsTest : public ::testing::Test {
 public:
  // Returns the last visible child of type T under window_ in findChildren order, or null when
  // none is visible.
  template <typename T>
  T* shown() {
    T* dialog = nullptr;
    for (T* candidate : window_.findChildren<T*>())
      if (candidate->isVisible()) dialog = candidate;
    return dialog;
  }
  QWidget window_;
  DialogLibraryManagerQuestions questions_;
};

TEST_F(LibraryDialogsTest, DeleteLibraryCanBePressedOnlyWithTheWordTyped) {
  window_.resize(1000, 700);
  window_.show();
  // The name holds markup, and the sentence label's PlainText format keeps that markup shown as
  // text.
  QCoro::Task<bool> asked = questions_.confirmDeleteLibrary(&window_, "<b>Work</b>", 3);
  auto* dialog = shown<LibraryDeleteDialog>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Permanently Delete Library?");
  EXPECT_EQ(dialog->findChild<QLabel*>("deleteText")->textFormat(), Qt::PlainText);
  QLineEdit* field = dialog->confirmationField();
  QPushButton* remove = dialog->deleteButton();
  EXPECT_FALSE(remove->isEnabled());
  // "delet" followed by "E " makes "deletE ", which the trimmed, case-blind match accepts.
  QTest::keyClicks(field, "delet");
  EXPECT_FALSE(remove->isEnabled());
  // Return while the button is disabled leaves the dialog open.
  QTest::keyClick(field, Qt::Key_Return);  // not yet: nothing happens
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClicks(field, "E ");
  EXPECT_TRUE(remove->isEnabled());
  // At the top centre, 24 pixels down.
  EXPECT_EQ(dialog->geometry().top() - window_.geometry().top(), 24);
  EXPECT_NEAR(dialog->geometry().center().x(), window_.geometry().center().x(), 1);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(Await(std::move(asked)));
}

TEST_F(LibraryDialogsTest, CancelledDeleteAndNameDialogs) {
  QCoro::Task<bool> asked = questions_.confirmDeleteLibrary(&window_, "Work", 0);
  auto* dialog = shown<LibraryDeleteDialog>();
  ASSERT_TRUE(dialog);
  QTest::keyClicks(dialog->confirmationField(), "delete");
  // Cancel answers false even with the word typed.
  dialog->findChild<QPushButton*>("cancelButton")->click();
  EXPECT_FALSE(Await(std::move(asked)));

  QCoro::Task<std::optional<QString>> named = questions_.askForName(&window_, "Rename Library", "Work");
  auto* nameDialog = shown<LibraryNameDialog>();
  ASSERT_TRUE(nameDialog);
  EXPECT_EQ(nameDialog->nameField()->text(), "Work");
  nameDialog->findChild<QPushButton*>("cancelButton")->click();
  // A cancelled name answers nullopt rather than the initial text.
  EXPECT_EQ(Await(std::move(named)), std::nullopt);
}

TEST_F(LibraryDialogsTest, TheNameDialogClosesWithTheTrimmedText) {
  for (const bool byEnter : {false, true}) {
    QCoro::Task<std::optional<QString>> named = questions_.askForName(&window_, "New Library", "");
    auto* dialog = shown<LibraryNameDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "New Library");
    // Both Save and Return answer "Garden", with the spaces around it removed.
    QTest::keyClicks(dialog->nameField(), "  Garden ");
    if (byEnter)
      QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    else
      dialog->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(Await(std::move(named)), "Garden") << byEnter;
  }
}

}  // namespace
