/*
 * Tests of the home screen (PlovexHomePage) driven through HomeFixture, which supplies a store on
 * disk, features that record their calls, and after-frame callbacks queued in frames_. Settings
 * are written before start() and read back afterwards to see what the start-up sequence chose and
 * stored. The HomeStartup tests cover the welcome questions, choosing or resuming a Library and
 * its folders, defaults for stored settings, edit protection, failures reading the store and the
 * first page shown while Files load. The HomeScreen tests cover search, folder filters, the
 * preview, row clicks, the file menu, messages, the working overlay and layout. Many tests reset
 * page_ and call start() again so a fresh page reads what the previous one wrote, and they use
 * RunUntil or RunFor to turn the event loop until asynchronous steps are done.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <SQLiteCpp/SQLiteCpp.h>

#include "app/core/widgets/eliding_combo_box.h"
#include "app/core/home/home_preview_pane.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/core/widgets/working_overlay.h"
#include "engine/method_channel.h"
#include "tests/app/core/home_fixture.h"

using namespace marrowvane;
using namespace marrowvane::test;
using namespace std::chrono_literals;
namespace settings = marrowvane::app_settings;
using Names = std::vector<std::string>;

namespace {

// Names in the order the page's state holds its Libraries, which is the order the tests compare
// against.
std::vector<std::string> LibraryNames(const PlovexHomePage& page) {
  std::vector<std::string> names;
  for (const Library& library : page.state().libraries) names.push_back(library.name().toStdString());
  return names;
}

// Looks a child up by object name; when it is absent the test records a failure naming it, so a
// renamed widget is reported by name.
template <typename T>
T* Child(QWidget& page, const char* name) {
  T* child = page.findChild<T*>(QLatin1String(name));
  EXPECT_TRUE(child) << name;
  return child;
}

// --- the start-up sequence ---

class HomeStartup : public HomeFixture {};

// The replaced installDocumentation hook adds a Library and a File while the start-up sequence is
// running, so the sequence has to read the lists again afterwards.
TEST_F(HomeStartup, FirstStartAsksForNameAndEmailAndOpensMyLibrary) {
  // A built-in Library installed during the start: the lists are read again, but the
  // Library chosen before the installs stays.
  calls_->installDocumentation = [this]() -> QCoro::Task<bool> {
    // Named arguments: GCC 12 destroys temporaries of an awaited call twice.
    const QString name = "Documentation";
    const Library documentation = co_await store().addLibrary(name);
    const SavedText guide(SavedText::Fields{.libraryId = documentation.id(), .name = "Guide"});
    co_await store().addSavedText(guide);
    co_return true;
  };
  start();

  // welcomeNames records the name offered to each welcome dialog; a single empty entry means it
  // was asked once, with no name stored.
  EXPECT_EQ(questions_.welcomeNames, (std::vector<QString>{""}));
  EXPECT_EQ(setting(settings::kUserName), "Ada");
  EXPECT_EQ(setting(settings::kEmail), "ada@example.com");
  // Libraries are listed by name, so "Documentation" comes first and My Library sits at index 1,
  // which the next line depends on.
  EXPECT_EQ(LibraryNames(page()), (Names{"Documentation", "My Library"}));
  const Library& myLibrary = page().state().libraries[1];
  EXPECT_EQ(page().state().currentLibraryId, myLibrary.id());
  EXPECT_EQ(HomePageParts::libraryCombo(page())->currentText(), "My Library");
  // The one File is Guide, which belongs to Documentation; the current Library, My Library, has
  // none, so the list shows its empty text and "0 results".
  EXPECT_EQ(page().state().savedTexts.size(), 1);
  EXPECT_FALSE(setting(settings::kCurrentLibraryId));  // chosen, not written
  EXPECT_FALSE(page().state().isLoading);
  EXPECT_TRUE(HomePageParts::list(page())->showsEmptyText());
  EXPECT_EQ(Child<QLabel>(page(), "resultCount")->text(), "0 results");
  EXPECT_EQ(calls_->triggerStarts, 1);
  EXPECT_TRUE(frames_.empty());  // protection is off: nothing is asked after the frame
  EXPECT_EQ(calls_->unlock, 0);
}

TEST_F(HomeStartup, TheWelcomeAppearsWhileNoAddressIsStored) {
  struct Case {
    std::optional<QString> email, name;
    bool asked;
    QString initialName;
  };
  // The welcome appears whenever the stored email is missing, empty or only blanks, and it is
  // offered the stored name trimmed; a non-blank email, even one with blanks around it, skips it.
  const Case cases[] = {{std::nullopt, std::nullopt, true, ""},
                        {"   ", "  Ada Lovelace ", true, "Ada Lovelace"},
                        {"", "Ada", true, "Ada"},
                        {" ada@example.com ", std::nullopt, false, ""}};
  int run = 0;
  for (const Case& c : cases) {
    // TearDown is called by hand and each case gets a new database file, so no setting from an
    // earlier case carries over.
    TearDown();
    storePath_ = folder_.filePath(QStringLiteral("case%1.db").arg(run++));
    questions_.welcomeNames.clear();
    questions_.answer.reset();  // the dialog closes without storing (as a fake may)
    if (c.email) set(settings::kEmail, *c.email);
    if (c.name) set(settings::kUserName, *c.name);
    start();
    EXPECT_EQ(questions_.welcomeNames, c.asked ? std::vector<QString>{c.initialName} : std::vector<QString>{})
        << (c.email ? c.email->toStdString() : "none");
  }
}

TEST_F(HomeStartup, AStoredLibraryThatIsGoneGivesTheFirstLibraryByName) {
  knownUser();
  // beta is added before Alpha, so falling back to Alpha shows that the choice follows the name
  // and not the order of creation.
  const Library beta = addLibrary("beta");
  const Library alpha = addLibrary("Alpha");
  set(settings::kCurrentLibraryId, "99");
  start();
  EXPECT_EQ(page().state().currentLibraryId, alpha.id());
  EXPECT_EQ(HomePageParts::libraryCombo(page())->currentText(), "Alpha");

  // Second round: a stored id that does exist is used as it stands.
  page_.reset();
  set(settings::kCurrentLibraryId, QString::number(beta.id()));
  start();
  EXPECT_EQ(page().state().currentLibraryId, beta.id());
}

TEST_F(HomeStartup, TriggerSortAndCopyActionTakeTheirDefaults) {
  knownUser();
  set(settings::kGlobalTrigger, "");
  set(settings::kLeftCopyAction, "CLOSE");
  set(settings::kSortMode, "Folder");
  start();
  // An empty trigger falls back to ";;", and "CLOSE" is not taken for "close", so the copy action
  // falls back to "copy".
  EXPECT_EQ(page().state().globalTrigger, ";;");
  EXPECT_EQ(page().state().leftCopyAction, "copy");
  EXPECT_EQ(page().state().sortMode, "Folder");  // kept as stored; only "folder" sorts by folders

  page_.reset();
  set(settings::kGlobalTrigger, ",,");
  set(settings::kLeftCopyAction, "close");
  start();
  EXPECT_EQ(page().state().globalTrigger, ",,");
  EXPECT_EQ(page().state().leftCopyAction, "close");
}

TEST_F(HomeStartup, ProtectionOnAsksForTheAnswerOnceAfterTheFirstFrame) {
  knownUser();
  set(settings::kEditProtection, "true");
  // The gate answers no, so editing stays locked and the button's tooltip offers to unlock.
  calls_->unlockAnswer = false;
  start();
  EXPECT_TRUE(page().state().securityEnabled);
  EXPECT_FALSE(page().state().editingUnlocked);
  EXPECT_EQ(calls_->unlock, 0);  // not before the frame
  // Exactly one callback is queued for after the frame; running the queue a second time asks
  // nothing more, so the question is asked once.
  ASSERT_EQ(frames_.size(), 1u);
  runFrames();
  EXPECT_EQ(calls_->unlock, 1);
  runFrames();
  EXPECT_EQ(calls_->unlock, 1);
  EXPECT_EQ(Child<QToolButton>(page(), "securityButton")->toolTip(), "Unlock editing");
}

TEST_F(HomeStartup, ProtectionIsOnOnlyForExactlyTrue) {
  knownUser();
  // Each spelling other than exactly "true" counts as off: no question, editing unlocked, and the
  // tooltip offers to turn protection on.
  for (const char* value : {"TRUE", "false", "1"}) {
    page_.reset();
    set(settings::kEditProtection, value);
    start();
    runFrames();
    EXPECT_FALSE(page().state().securityEnabled) << value;
    EXPECT_TRUE(page().state().editingUnlocked) << value;
    EXPECT_EQ(calls_->unlock, 0) << value;
    EXPECT_EQ(Child<QToolButton>(page(), "securityButton")->toolTip(), "Turn on security protection");
  }
}

TEST_F(HomeStartup, ARestoredBackupResumesItsLibraryAndFoldersOnce) {
  knownUser();
  const Library work = addLibrary("Work");
  // Plan's folders are "  PROJECTS  " and "Q1" while the resume values are "projects" and "q1";
  // the filters still match regardless of letter case and surrounding blanks, and the stored
  // spelling is what the selection keeps.
  add("Plan", "  PROJECTS  ", "Q1", work.id());
  add("Elsewhere", "Home", "", 1);
  set(settings::kResumeFolderPending, "true");
  set(settings::kResumeLibraryId, QString::number(work.id()));
  set(settings::kResumeFolder1, "projects");
  set(settings::kResumeFolder2, "q1");
  start();

  EXPECT_EQ(page().state().currentLibraryId, work.id());
  EXPECT_EQ(page().state().selectedFolder1, "projects");
  EXPECT_EQ(page().state().selectedFolder2, "q1");
  // The filter shows the stored text although the choices hold the File's spelling.
  EXPECT_EQ(HomePageParts::folder1Combo(page())->currentText(), "projects");
  EXPECT_EQ(HomePageParts::folder2Combo(page())->currentText(), "q1");
  // Resuming writes the Library as the current one and sets the pending flag to "false", so the
  // next start just reads the current Library again without resuming.
  EXPECT_EQ(setting(settings::kCurrentLibraryId), QString::number(work.id()));
  EXPECT_EQ(setting(settings::kResumeFolderPending), "false");

  page_.reset();
  start();
  EXPECT_EQ(page().state().currentLibraryId, work.id());
  // The second start keeps the written Library but selects no folder.
  EXPECT_EQ(page().state().selectedFolder1, "");
}

TEST_F(HomeStartup, AResumeLibraryOfNoLibraryKeepsTheCurrentOneAndWritesIt) {
  knownUser();
  add("Note", "Home");
  set(settings::kResumeFolderPending, "true");
  set(settings::kResumeLibraryId, "42");
  set(settings::kResumeFolder1, "Nowhere");
  set(settings::kResumeFolder2, "__unfiled__");
  // Library 42 does not exist and "Nowhere" is no Folder 1, so both are dropped; "__unfiled__" is
  // always a valid Folder 2, so it is kept.
  start();
  EXPECT_EQ(page().state().currentLibraryId, 1);
  EXPECT_EQ(page().state().selectedFolder1, "");
  EXPECT_EQ(page().state().selectedFolder2, "__unfiled__");
  // The current Library is written even though the resume found nothing, and the flag is cleared
  // all the same.
  EXPECT_EQ(setting(settings::kCurrentLibraryId), "1");
  EXPECT_EQ(setting(settings::kResumeFolderPending), "false");
}

TEST_F(HomeStartup, AResumeNotPendingChangesNothing) {
  knownUser();
  set(settings::kResumeFolderPending, "TRUE");
  set(settings::kResumeFolder1, "__unfiled__");
  // "TRUE" does not count as pending, so nothing is resumed and the flag stays exactly as stored.
  start();
  EXPECT_EQ(page().state().selectedFolder1, "");
  EXPECT_FALSE(setting(settings::kCurrentLibraryId));
  EXPECT_EQ(setting(settings::kResumeFolderPending), "TRUE");
}

TEST_F(HomeStartup, ADatabaseThatCannotBeOpenedStopsTheSpinnerAndSaysWhy) {
  // The store cannot open a folder, so the sequence stops before the welcome and before the
  // trigger starts, with the reason shown in the message bar.
  storePath_ = folder_.path();  // a folder is no database
  start();
  EXPECT_TRUE(questions_.welcomeNames.empty());
  EXPECT_FALSE(page().state().isLoading);
  EXPECT_FALSE(HomePageParts::list(page())->showsSpinner());
  EXPECT_TRUE(page().messageBar()->currentText().startsWith("Could not open the database: "))
      << page().messageBar()->currentText().toStdString();
  EXPECT_EQ(calls_->triggerStarts, 0);
}

TEST_F(HomeStartup, AFailedReadOfTheFilesIsShownAndTheSequenceGoesOn) {
  knownUser();
  // Unlike losing the libraries table, losing saved_texts only fails the read of Files: the
  // message is shown and the sequence still reaches the trigger start.
  auto drop = [](SQLite::Database& db) { db.exec("DROP TABLE saved_texts"); };
  Await(store().run(std::move(drop)));
  start();
  EXPECT_FALSE(page().state().isLoading);
  EXPECT_TRUE(HomePageParts::list(page())->showsEmptyText());
  EXPECT_EQ(page().messageBar()->currentText(), "Could not load saved texts: no such table: saved_texts");
  EXPECT_EQ(calls_->triggerStarts, 1);
}

TEST_F(HomeStartup, TheListShowsItsSpinnerUntilTheFilesAreIn) {
  knownUser();
  add("Note");
  // Before start() the list shows its spinner and the count reads "0 results".
  EXPECT_TRUE(HomePageParts::list(page())->showsSpinner());
  EXPECT_EQ(Child<QLabel>(page(), "resultCount")->text(), "0 results");
  start();
  EXPECT_FALSE(HomePageParts::list(page())->showsSpinner());
  EXPECT_EQ(visibleNames(), (Names{"Note"}));
}

TEST_F(HomeStartup, AScreenThatGoesDuringTheWelcomeStopsTheSequenceQuietly) {
  // The welcome callback destroys the screen while the sequence awaits the dialog.
  questions_.onWelcome = [this] { page_.reset(); };
  page();
  // The sequence is awaited directly; afterwards page_ is gone, the trigger was never started, and
  // the welcome's own save still stored the email.
  auto sequence = page().loadSettingsAndTexts();
  Await(std::move(sequence));
  EXPECT_FALSE(page_);
  EXPECT_EQ(calls_->triggerStarts, 0);
  EXPECT_EQ(setting(settings::kEmail), "ada@example.com");  // the dialog's own save ran
}

TEST_F(HomeStartup, ManyFilesAreIndexedOffTheGuiThread) {
  knownUser();
  auto fill = [](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO saved_texts (library_id, name, content) VALUES (1, ?, 'x')");
    for (int i = 0; i < 3000; ++i) {
      // Names from 10000 to 12999 all have the same width, so their name order is also their order
      // of insertion; a single transaction keeps inserting 3000 rows quick.
      insert.bind(1, "File " + std::to_string(10000 + i));
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  };
  Await(store().run(std::move(fill)));
  start();
  // The index is built off the GUI thread, so the test polls until it exists and holds all 3000
  // Files.
  ASSERT_TRUE(RunUntil([&] { return page().fileIndex() && page().fileIndex()->size() == 3000; }));
  EXPECT_EQ(page().visibleFiles().size(), 3000);
  EXPECT_EQ(Child<QLabel>(page(), "resultCount")->text(), "3000 results");
  EXPECT_EQ(HomePageParts::list(page())->model()->rowCount(), 3000);
}

// Before a store's Files are all read, the list shows its first page: exactly the first
// rows the whole list will have (names compared as the list compares them, letter case
// and letters beyond ASCII included, or by folder), taking no clicks; then the whole
// list, which does.
TEST_F(HomeStartup, TheFirstPageIsTheBeginningOfTheWholeListInEitherOrder) {
  knownUser();
  const Library other = addLibrary("Other");
  // Only the other Library's id is captured, since the lambda runs inside store().run.
  auto fill = [other = other.id()](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO saved_texts (library_id, name, content, folder, folder2) VALUES (?, ?, 'x', ?, ?)");
    // The names differ only in letter case, in letters beyond ASCII and in punctuation, which is
    // where a naive ordering would disagree with the list's own.
    const char* const names[] = {"\xc3\x89" "clair", "\xc3\xa9" "clair", "zebra", "Apple", "apple", "\xc3\xa1" "bc", "abc",
                                 "\xe2\x84\xaa" "elvin", "kelvin", "Zz", "a", "A", "[note]", "_x"};
    const char* const folders[] = {"", "Work", "work", "Home", "\xc3\x89t\xc3\xa9"};
    for (int i = 0; i < 400; ++i) {
      // Every seventh row goes to the other Library; the rest go to Library 1.
      insert.bind(1, int64_t(i % 7 == 6 ? other : 1));
      // Every third row gets a space and a number from 0 to 10 added, so many names begin the same
      // way.
      insert.bind(2, std::string(names[i % std::size(names)]) + (i % 3 ? "" : " " + std::to_string(i % 11)));
      insert.bind(3, folders[i % std::size(folders)]);
      // Folder 1 cycles with each row while Folder 2 changes only every fifth row, giving many
      // combinations of the two.
      insert.bind(4, folders[(i / 5) % std::size(folders)]);
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  };
  Await(store().run(std::move(fill)));
  for (const char* order : {"alphabetical", "folder"}) {
    SCOPED_TRACE(order);
    set(settings::kSortMode, order);
    // A new page is made for each order, so the signal below is connected before start() fills its
    // list.
    page_.reset();
    HomeSavedTextList* list = HomePageParts::list(page());
    std::vector<std::string> firstPage;
    bool firstPageTookClicks = true;
    // Records only the first reset that shows the first page; whether the viewport was transparent
    // to the mouse at that moment says whether the page took clicks.
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] {
      if (!list->showsFirstPageOnly() || !firstPage.empty()) return;
      for (int row = 0; row < list->model()->rowCount(); ++row)
        firstPage.push_back(list->model()->fileAt(row).name().toStdString());
      firstPageTookClicks = !list->view()->viewport()->testAttribute(Qt::WA_TransparentForMouseEvents);
    });
    start();
    ASSERT_TRUE(RunUntil([&] { return bool(page().fileIndex()); }));
    ASSERT_FALSE(firstPage.empty());
    EXPECT_FALSE(firstPageTookClicks);
    const std::vector<std::string> whole = visibleNames();
    ASSERT_GT(whole.size(), firstPage.size());
    // The first page must be exactly the first rows of the whole list, in the same order.
    EXPECT_EQ(firstPage, std::vector<std::string>(whole.begin(), whole.begin() + qsizetype(firstPage.size())));
    EXPECT_FALSE(list->showsFirstPageOnly());
    EXPECT_FALSE(list->view()->viewport()->testAttribute(Qt::WA_TransparentForMouseEvents));
  }
}

// --- the screen ---

class HomeScreen : public HomeFixture {
 public:
  void SetUp() override {
    HomeFixture::SetUp();
    knownUser();
    other_ = addLibrary("Other");
    // Library 1 gets four Files, two of them in Drinks and only Coffee with a Folder 2; Other gets
    // one, so Library changes and folder filters can be told apart.
    tea_ = add("Tea", "Drinks", "", 1, "Green tea from Japan");
    coffee_ = add("Coffee", "Drinks", "Hot", 1, "Strong and black");
    add("Notes", "", "", 1, "Meeting notes");
    add("Link", "Web", "", 1, "  https://example.com/page  ");
    add("Far away", "Trips", "", other_.id());
    start();
  }

  QLineEdit* search() { return Child<QLineEdit>(page(), "searchField"); }
  QString count() { return Child<QLabel>(page(), "resultCount")->text(); }
  // setCurrentIndex alone does not emit activated, which in Qt is sent only on user interaction,
  // so it is emitted here to act like a person picking the entry.
  void choose(ElidingComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }

  Library other_;
  SavedText tea_, coffee_;
};

TEST_F(HomeScreen, SearchFiltersTheLibraryAndCountsTheResults) {
  EXPECT_EQ(visibleNames(), (Names{"Coffee", "Link", "Notes", "Tea"}));
  EXPECT_EQ(count(), "4 results");
  search()->setText("  JAPAN   tea ");
  // The state keeps the search exactly as typed, while matching splits it into words and ignores
  // letter case.
  EXPECT_EQ(page().state().searchText, "  JAPAN   tea ");
  EXPECT_EQ(visibleNames(), (Names{"Tea"}));
  EXPECT_EQ(count(), "1 result");
  search()->setText("nothing like it");
  EXPECT_EQ(count(), "0 results");
  EXPECT_TRUE(HomePageParts::list(page())->showsEmptyText());
  search()->clear();
  EXPECT_EQ(count(), "4 results");
}

TEST_F(HomeScreen, FolderFiltersOfferAllUnfiledAndTheLibrarysFolders) {
  // Each entry is a label and the value it filters by; only non-empty folders of the current
  // Library appear after All and Unfiled, so Folder 2 offers just Hot.
  const QList<std::pair<QString, QString>> folder1 = {
      {"All Folder 1", ""}, {"Unfiled", "__unfiled__"}, {"Drinks", "Drinks"}, {"Web", "Web"}};
  EXPECT_EQ(page().folder1Entries(), folder1);
  const QList<std::pair<QString, QString>> folder2 = {{"All Folder 2", ""}, {"Unfiled", "__unfiled__"}, {"Hot", "Hot"}};
  EXPECT_EQ(page().folder2Entries(), folder2);
  EXPECT_TRUE(HomePageParts::secondLockRow(page())->isHidden());

  choose(HomePageParts::folder1Combo(page()), "Drinks");
  EXPECT_EQ(visibleNames(), (Names{"Coffee", "Tea"}));
  // The second lock row appears once a real folder is chosen, and hides again for Unfiled below.
  EXPECT_FALSE(HomePageParts::secondLockRow(page())->isHidden());  // a folder is chosen
  choose(HomePageParts::folder2Combo(page()), "__unfiled__");
  EXPECT_EQ(visibleNames(), (Names{"Tea"}));
  EXPECT_EQ(page().state().selectedFolder1, "Drinks");  // Folder 2 leaves Folder 1 alone

  choose(HomePageParts::folder1Combo(page()), "__unfiled__");
  // Notes alone has an empty Folder 1; the Folder 2 filter "__unfiled__" from before still
  // applies, and Notes passes it.
  EXPECT_EQ(visibleNames(), (Names{"Notes"}));
  EXPECT_TRUE(HomePageParts::secondLockRow(page())->isHidden());
}

TEST_F(HomeScreen, ChoosingAnotherLibraryEmptiesSearchAndFiltersButKeepsThePreview) {
  HomePageParts::openFromList(page(), tea_);
  search()->setText("tea");
  choose(HomePageParts::folder1Combo(page()), "Drinks");
  auto* libraries = HomePageParts::libraryCombo(page());
  const int index = libraries->findData(other_.id());
  libraries->setCurrentIndex(index);
  emit libraries->activated(index);
  // Changing the Library completes asynchronously, so the test waits for the state before
  // checking.
  ASSERT_TRUE(RunUntil([&] { return page().state().currentLibraryId == other_.id(); }));

  EXPECT_EQ(setting(settings::kCurrentLibraryId), QString::number(other_.id()));
  EXPECT_EQ(search()->text(), "");
  EXPECT_EQ(HomePageParts::folder1Combo(page())->currentText(), "All Folder 1");
  EXPECT_EQ(HomePageParts::folder2Combo(page())->currentText(), "All Folder 2");
  EXPECT_EQ(visibleNames(), (Names{"Far away"}));
  EXPECT_EQ(HomePageParts::preview(page())->headingText(), "Tea");
}

TEST_F(HomeScreen, OpeningAFileShowsItOrOpensItsLink) {
  HomePreviewPane* preview = HomePageParts::preview(page());
  EXPECT_TRUE(preview->showsPlaceholder());
  HomePageParts::openFromList(page(), coffee_);
  EXPECT_FALSE(preview->showsPlaceholder());
  EXPECT_EQ(preview->headingText(), "Coffee");
  EXPECT_EQ(preview->foldersText(), "Drinks / Hot");

  // Visible order is Coffee, Link, Notes, Tea, so index 1 is Link, whose content is a URL.
  const SavedText link = page().visibleFiles()[1];
  ASSERT_EQ(link.name(), "Link");
  HomePageParts::openFromList(page(), link);
  // Opening Link hands it to the viewed feature instead of the preview, so the heading still shows
  // Coffee.
  EXPECT_EQ(calls_->viewed, (std::vector<QString>{"Link"}));
  EXPECT_EQ(preview->headingText(), "Coffee");
}

TEST_F(HomeScreen, ThePreviewFollowsTheStoredFileAndFallsBackWhenItIsGone) {
  HomePreviewPane* preview = HomePageParts::preview(page());
  HomePageParts::openFromList(page(), tea_);
  // QPointer turns null when the viewer widget is deleted, which is how the test tells whether the
  // viewer was made anew.
  QPointer<QWidget> viewer = preview->viewer();
  ASSERT_TRUE(viewer);
  search()->setText("t");  // a redraw of the same version keeps the viewer
  EXPECT_EQ(preview->viewer(), viewer.data());

  Await(store().updateSavedText(tea_.with([](SavedText::Fields& f) { f.name = "Green tea"; })));
  Await(page().loadSavedTexts());
  EXPECT_EQ(preview->headingText(), "Green tea");
  EXPECT_FALSE(viewer);  // made anew after the save

  // Once the File is deleted and the Files are read again, the preview falls back to its
  // placeholder.
  Await(store().deleteSavedText(*tea_.id()));
  Await(page().loadSavedTexts());
  EXPECT_TRUE(preview->showsPlaceholder());
}

TEST_F(HomeScreen, ThePreviewIsMadeAnewWhenALockChangesTheStoredFile) {
  HomePreviewPane* preview = HomePageParts::preview(page());
  HomePageParts::openFromList(page(), tea_);
  // Locks change no updatedAt; the preview must not keep showing the File unlocked.
  const std::vector<std::function<QCoro::Task<>()>> locks = {
      [&] { return store().setFileLocked(*tea_.id(), true); },
      [&] { return store().setFileLocked(*tea_.id(), false); },
      [&] { return store().setLibraryLocked(tea_.libraryId(), true); },
  };
  for (const auto& lock : locks) {
    QPointer<QWidget> viewer = preview->viewer();
    ASSERT_TRUE(viewer);
    Await(lock());
    Await(page().loadSavedTexts());
    EXPECT_FALSE(viewer) << "made anew";
  }
  // The same stored File read again keeps its viewer.
  QPointer<QWidget> viewer = preview->viewer();
  // Reading the same stored File again, with no change, keeps the existing viewer.
  Await(page().loadSavedTexts());
  EXPECT_EQ(preview->viewer(), viewer.data());
}

TEST_F(HomeScreen, RowButtonsAndTheRowHandTheFileOn) {
  HomeFileListView* view = HomePageParts::list(page())->view();
  const QRect first = view->visualRect(view->model()->index(0, 0));
  // A click 20 px in from the row's left edge lands on the left copy button, whose action here
  // copies the File.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 20, first.center().y()));
  EXPECT_EQ(calls_->copiedFromLeft, (std::vector<QString>{"Coffee"}));
  const QRect third = view->visualRect(view->model()->index(2, 0));
  // A click in the middle of a row opens the File in the preview.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(HomePageParts::preview(page())->headingText(), "Notes");
}

TEST_F(HomeScreen, TheFileMenuOffersWhatTheFilesKindAllows) {
  HomeSavedTextList* list = HomePageParts::list(page());
  auto entries = [&](const SavedText& file) {
    std::unique_ptr<QMenu> menu(list->buildFileMenu(file, nullptr));
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
    return texts;
  };
  EXPECT_EQ(entries(tea_), (Names{"Reviews", "Copy Text", "Edit File", "Rename", "Merge With...", "Export File",
                                  "Print", "Lock File", "Delete File"}));
  // Index 7 is the lock entry, whose label switches with the File's lock state.
  EXPECT_EQ(entries(tea_.with([](SavedText::Fields& f) { f.isLocked = true; }))[7], "Unlock File");
  // A signed File that is locked loses the entries that change it and keeps only Reviews, copy,
  // export, print and delete.
  EXPECT_EQ(entries(tea_.with([](SavedText::Fields& f) {
              f.isLocked = true;
              f.fileType = "signed";
            })),
            (Names{"Reviews", "Copy Text", "Export File", "Print", "Delete File"}));

  std::unique_ptr<QMenu> menu(list->buildFileMenu(coffee_, nullptr));
  // The last entry is Delete File; triggering it hands the File to the deleted feature.
  menu->actions().last()->trigger();
  EXPECT_EQ(calls_->deleted, (std::vector<QString>{"Coffee"}));
}

TEST_F(HomeScreen, NewTextOpensTheEditorOnlyAfterTheGateSaysYes) {
  auto* newText = Child<QToolButton>(page(), "newText");
  // With the gate answering no, New Text asks for the unlock but never opens the editor.
  calls_->unlockAnswer = false;
  newText->click();
  RunFor(20ms);
  EXPECT_EQ(calls_->unlock, 1);
  EXPECT_EQ(calls_->editorNew, 0);
  calls_->unlockAnswer = true;
  newText->click();
  RunFor(20ms);
  EXPECT_EQ(calls_->editorNew, 1);
}

TEST_F(HomeScreen, ReturnToPreviousAppAsksTheProgramToMinimise) {
  auto* back = Child<QToolButton>(page(), "returnToPreviousApp");
  // With no handler on the host side yet, the call is answered not-implemented; the click must not
  // break anything, and the same button is clicked again below.
  back->click();  // nobody serves the channel yet: answered not-implemented
  RunFor(20ms);

  std::vector<std::string> methods;
  // A handler on the host end of the link records every method asked for and answers success.
  MethodChannel program(&link_.host(), "com.plovex/keyboard_trigger");
  program.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    methods.push_back(call.method);
    result->Success();
  });
  back->click();
  ASSERT_TRUE(RunUntil([&] { return !methods.empty(); }));
  EXPECT_EQ(methods, (std::vector<std::string>{"minimizeWindow"}));
}

TEST_F(HomeScreen, ANewMessageCutsTheOldOneShort) {
  MessageBar* bar = page().messageBar();
  // The text holds markup on purpose: the bar shows it as plain text, and currentText returns it
  // unchanged.
  page().showMessage("First <b>message</b>");
  EXPECT_EQ(bar->currentText(), "First <b>message</b>");
  EXPECT_NE(bar->findChild<WrappingLabel*>("messageText"), nullptr);  // draws plain text, never markup
  // The test waits until the first message has fully arrived, so the next one really interrupts a
  // message on show.
  ASSERT_TRUE(RunUntil([&] { return !bar->isLeaving() && bar->currentText() == "First <b>message</b>"; }));
  page().showMessage("Second");
  EXPECT_TRUE(bar->isLeaving());  // the first leaves at once...
  ASSERT_TRUE(RunUntil([&] { return bar->currentText() == "Second"; }));  // ...and the second follows
  // The bar spans the page's full width and sits at its bottom edge.
  EXPECT_EQ(bar->geometry().bottom(), page().rect().bottom());
  EXPECT_EQ(bar->width(), page().width());
}

TEST_F(HomeScreen, OneWorkingOverlayAtATimeOverTheWholeWindow) {
  // Hiding with nothing shown and showing twice must still leave one overlay, with the latest
  // message.
  page().hideWorking();  // nothing shown: nothing happens
  page().showWorking();
  page().showWorking("Importing your Files");
  const QList<WorkingOverlay*> overlays = page().window()->findChildren<WorkingOverlay*>();
  ASSERT_EQ(overlays.size(), 1);
  EXPECT_EQ(page().workingOverlay(), overlays.first());
  EXPECT_EQ(overlays.first()->message(), "Importing your Files");
  EXPECT_EQ(overlays.first()->geometry(), page().window()->rect());

  // Typing goes nowhere while it is shown.
  QApplication::setActiveWindow(page().window());
  ASSERT_EQ(QApplication::focusWidget(), page().workingOverlay());
  QTest::keyClicks(QApplication::focusWidget(), "abc");
  EXPECT_EQ(search()->text(), "");

  page().hideWorking();
  // A second hide finds nothing to hide; showing again with no text uses "Working...".
  page().hideWorking();
  EXPECT_TRUE(page().window()->findChildren<WorkingOverlay*>().isEmpty());
  EXPECT_FALSE(page().workingOverlay());
  page().showWorking();
  EXPECT_EQ(page().workingOverlay()->message(), "Working...");
}

// The overlay's Cancel, as a person uses it: a click runs the action's cancel once,
// also when that hides (deletes) the overlay; Escape does the same.
TEST(WorkingOverlayCancel, AClickOrEscapeCancelsOnce) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  QPointer<WorkingOverlay> overlay = new WorkingOverlay(&window, "Working...");
  auto* cancel = overlay->findChild<QPushButton*>("workingCancel");
  ASSERT_TRUE(cancel);
  // The Cancel button stays hidden until a cancel action is set.
  EXPECT_TRUE(cancel->isHidden());
  overlay->setDetail("11.7 kB of 39.1 kB received");
  EXPECT_EQ(overlay->detail(), "11.7 kB of 39.1 kB received");
  int cancels = 0;
  // The cancel action deletes the overlay during the click; the QPointer going null and a single
  // count show the click ran it once and then touched nothing more.
  overlay->setCancel([&] {
    ++cancels;
    delete overlay.data();  // the action hides the overlay at once
  });
  EXPECT_TRUE(cancel->isVisible());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(overlay);

  overlay = new WorkingOverlay(&window, "Working...");
  overlay->setCancel([&] { ++cancels; });
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::focusWidget(), overlay.data());
  // Any other key is swallowed without cancelling.
  QTest::keyClick(overlay.data(), Qt::Key_A);  // other keys still go nowhere
  EXPECT_EQ(cancels, 1);
  QTest::keyClick(overlay.data(), Qt::Key_Escape);
  QTest::keyClick(overlay.data(), Qt::Key_Escape);
  QTest::mouseClick(overlay->findChild<QPushButton*>("workingCancel"), Qt::LeftButton);
  // Two Escapes and a click give one cancel only; after the first, the button is disabled.
  EXPECT_EQ(cancels, 2);
  EXPECT_FALSE(overlay->findChild<QPushButton*>("workingCancel")->isEnabled());
  delete overlay.data();
}

TEST_F(HomeScreen, FolderFiltersStandOneAboveTheOtherInATallWindow) {
  page().resize(600, 900);
  // A window taller than it is wide stacks the two folder filters; a wide window puts them side by
  // side.
  EXPECT_EQ(HomePageParts::folderFilters(page())->direction(), QBoxLayout::TopToBottom);
  page().resize(1280, 720);
  EXPECT_EQ(HomePageParts::folderFilters(page())->direction(), QBoxLayout::LeftToRight);
}

TEST_F(HomeScreen, ALongLibraryNameKeepsTheLibraryListWithinTheWindowAndTheCurrentOneIsMarked) {
  QString longName;
  while (longName.size() < 300) longName += QStringLiteral("A Library with a very long name ");
  const Library wide = addLibrary(longName);
  page_.reset();
  start();
  page().resize(700, 600);
  auto* libraries = HomePageParts::libraryCombo(page());
  ASSERT_EQ(libraries->count(), 3);
  libraries->showPopup();
  QAbstractItemView* view = libraries->view();
  ASSERT_TRUE(RunUntil([view] { return view->isVisible(); }));
  QWidget* popup = view->window();
  const QRect window = page().window()->geometry();
  EXPECT_LE(popup->width(), window.width());
  EXPECT_GE(popup->geometry().left(), window.left());
  EXPECT_LE(popup->geometry().right(), window.right());
  EXPECT_GE(popup->width(), libraries->width() - 2);
  // The popup fits inside the window and is at least as wide as the combo, with at most two
  // pixels' allowance; no horizontal scroll bar shows.
  EXPECT_FALSE(view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && view->horizontalScrollBar()->isVisible());

  // The mark: a check mark in front of the entry on show, blank room in front of the others.
  const QImage drawn = view->viewport()->grab().toImage();
  // Pixels unlike the row's own background where the mark goes, before the text.
  auto marked = [&](int row) {
    // The colour one pixel inside the entry's corner serves as the row's background; pixels in the
    // first 18 columns that differ from it by more than 60 in grey count as drawn, and more than 4
    // of them count as a mark.
    const QRect entry = view->visualRect(view->model()->index(row, 0));
    const QRgb background = drawn.pixel(entry.left() + 1, entry.top() + 1);
    int drawnPixels = 0;
    for (int y = entry.top() + 1; y < entry.bottom(); ++y)
      for (int x = entry.left() + 2; x < entry.left() + 20 && x < drawn.width(); ++x)
        if (std::abs(qGray(drawn.pixel(x, y)) - qGray(background)) > 60) ++drawnPixels;
    return drawnPixels > 4;
  };
  const int current = libraries->currentIndex();
  // Only the current entry may carry the mark.
  for (int row = 0; row < libraries->count(); ++row) EXPECT_EQ(marked(row), row == current) << row;
  libraries->hidePopup();
  EXPECT_EQ(libraries->findData(wide.id()) >= 0, true);
}

TEST_F(HomeScreen, TheTitleBarShowsALockAGearAndTwoArrows) {
  const struct {
    const char* button;
    const char* icon;
  } cases[] = {{"securityButton", "marrowvane-security-off"},
               {"settings", "marrowvane-settings"},
               {"transferFiles", "marrowvane-transfer"}};
  for (const auto& c : cases) {
    auto* button = Child<QToolButton>(page(), c.button);
    ASSERT_TRUE(button) << c.button;
    // The icon name shows the theme's icon was requested; the pixel count below shows that the
    // theme actually drew it.
    EXPECT_EQ(button->icon().name(), QString::fromUtf8(c.icon)) << c.button;
    // Drawn, not an empty square: the theme has it.
    const QImage picture = button->icon().pixmap(22, 22).toImage();
    int drawnPixels = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) drawnPixels += qAlpha(picture.pixel(x, y)) > 128;
    EXPECT_GT(drawnPixels, 20) << c.button;
  }
  EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST_F(HomeScreen, TheSecurityButtonFollowsProtectionAndUnlock) {
  auto* button = Child<QToolButton>(page(), "securityButton");
  EXPECT_EQ(button->toolTip(), "Turn on security protection");
  // A fresh page with protection on is started, so the button now reads from the new settings.
  page_.reset();
  set(settings::kEditProtection, "true");
  calls_->unlockAnswer = false;
  start();
  button = Child<QToolButton>(page(), "securityButton");
  EXPECT_EQ(button->toolTip(), "Unlock editing");
  button->click();
  RunFor(20ms);
  // Clicking the button while locked asks the gate once.
  EXPECT_EQ(calls_->unlock, 1);
}

}  // namespace

namespace {

TEST_F(HomeFixture, TheListKeepsItsScrollPositionWhenItsFilesChange) {
  knownUser();
  for (int i = 0; i < 40; ++i) add(QStringLiteral("File %1").arg(i, 2, 10, QChar(u'0')));
  start();
  QScrollBar* bar = HomePageParts::list(page())->view()->verticalScrollBar();
  // 40 Files make the list taller than its view, so 600 is a real scroll position that a reload
  // must keep.
  bar->setValue(600);
  Await(page().loadSavedTexts());
  EXPECT_EQ(bar->value(), 600);
  // Fewer rows: as far down as they reach.
  Child<QLineEdit>(page(), "searchField")->setText("file 0");
  // "file 0" leaves only File 00 to File 09, too few rows to reach 600, so the bar is held at its
  // new maximum.
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
