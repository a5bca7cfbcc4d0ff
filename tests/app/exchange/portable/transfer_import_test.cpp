// The one import path: confirmation, target Library, placement, unique names, the one
// transaction and what a failure leaves behind.
#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include <QCoro/QCoroTimer>

#include "app/core/store/app_closing.h"
#include "app/core/store/plovex_database.h"
#include "app/exchange/portable/transfer_import.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::Fixture;
using test::Q;
using test::S;

// Each test gets a fresh store in its own temporary documents folder. The confirmation, the
// working indicator and the current Library are all simulated through fields the tests can set and
// inspect.
class TransferImport : public ::testing::Test {
 protected:
  void SetUp() override { store = std::make_unique<PlovexDatabase>(test::StoreAt(documents.path() + "/quon.db")); }

  // The screen's lists as they are now.
  TransferImportEnvironment environment() {
    // Libraries and Files are read from the store on each call, so a second import in the same
    // test sees what the first one added.
    TransferImportEnvironment e;
    e.store = store.get();
    e.documentsFolder = documents.path();
    e.libraries = Await(store->getLibraries());
    e.savedTexts = Await(store->getSavedTexts());
    e.currentLibraryId = currentLibraryId;
    // Records every confirmation shown and answers with the answer field, so a test can decline
    // and still inspect the text.
    e.confirm = [this](ImportConfirmation confirmation) -> QCoro::Task<bool> {
      confirmations.push_back(confirmation);
      co_return answer;
    };
    // The working indicator is a counter; tests expect it back at zero, meaning every show was
    // matched by a hide, failures included.
    e.showWorking = [this] { ++working; };
    e.hideWorking = [this] { --working; };
    return e;
  }

  // The default flags give a plain import from a QUON file. The cases below show that the first
  // flag asks for an append and that false in the second turns Import into Receive.
  TransferImportResult import(const QByteArray& bytes, TransferImportFlags flags = {false, true}) {
    return Await(importTransferDocument(environment(), bytes, "source.quon", flags));
  }
  // Runs the import expecting it to fail and returns the failure message for comparison.
  std::string failure(const QByteArray& bytes, TransferImportFlags flags = {false, true}) {
    return test::FailureOf(importTransferDocument(environment(), bytes, "source.quon", flags));
  }

  QList<SavedText> filesOf(qint64 libraryId) {
    QList<SavedText> files;
    for (const SavedText& file : Await(store->getSavedTexts()))
      if (file.libraryId() == libraryId) files.append(file);
    return files;
  }
  // Lists every file under the documents folder except quon.db and anything whose name starts with
  // it, leaving only media written by imports.
  QStringList mediaFiles() {
    QStringList media;
    for (const QString& path : test::FilesBelow(documents.path()))
      if (!path.startsWith("quon.db")) media.append(path);
    return media;
  }
  // Everything of the store but its row ids' future: Libraries, Files and settings.
  std::string snapshot() {
    // Joins every column of every row of the three tables, in a fixed order, into one string.
    // Comparing two such strings shows whether anything in the store changed. Row ids that a
    // rolled-back insert may have used up are not visible here.
    auto dump = [](SQLite::Database& db) {
      std::string all;
      for (const char* sql : {"SELECT * FROM libraries ORDER BY id", "SELECT * FROM saved_texts ORDER BY id",
                              "SELECT * FROM app_settings ORDER BY setting_key"}) {
        SQLite::Statement rows(db, sql);
        while (rows.executeStep()) {
          for (int i = 0; i < rows.getColumnCount(); ++i) all += rows.getColumn(i).getString() + "|";
          all += "\n";
        }
      }
      return all;
    };
    return Await(store->run(dump));
  }

  QTemporaryDir documents;
  std::unique_ptr<PlovexDatabase> store;
  // Library 1 is the store's own Library, named My Library in the confirmation texts below.
  qint64 currentLibraryId = 1;
  bool answer = true;
  std::vector<ImportConfirmation> confirmations;
  int working = 0;
};

TEST_F(TransferImport, ALibraryBecomesANewLibraryOnShow) {
  const TransferImportResult result = import(Fixture("library.quon"));
  ASSERT_TRUE(result.imported);
  EXPECT_EQ(result.count, 2);
  ASSERT_TRUE(result.newLibrary);
  EXPECT_EQ(S(result.newLibrary->name()), "Fixture Library");
  EXPECT_EQ(S(result.newLibrary->quonLibraryId()), "quonlib_1_00000000aaaaaaaa");
  // Importing a Library as new also makes it the current one through the current_library_id
  // setting.
  EXPECT_EQ(Await(store->getSetting("current_library_id")), QString::number(result.newLibrary->id()));
  const QList<SavedText> files = filesOf(result.newLibrary->id());
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(S(files[0].name()), "Notes");
  EXPECT_EQ(S(files[0].quonFileId()), "quon_1_00000000bbbbbbbb");
  EXPECT_GT(files[0].createdAt(), 1000000);  // the moment of insertion, not the item's 5
  EXPECT_EQ(files[0].createdAt(), files[0].updatedAt());
  EXPECT_EQ(working, 0);
  // Four media files for the two Files of the fixture; a second import writes another four into
  // new import_ folders instead of reusing them.
  EXPECT_EQ(mediaFiles().size(), 4);

  // The same Library again: the name gets a counter, the used id a new one.
  const TransferImportResult again = import(Fixture("library.quon"));
  EXPECT_EQ(S(again.newLibrary->name()), "Fixture Library (2)");
  EXPECT_NE(again.newLibrary->quonLibraryId(), result.newLibrary->quonLibraryId());
  EXPECT_EQ(mediaFiles().size(), 8);  // a second set of "import_" folders
}

TEST_F(TransferImport, TheConfirmationSaysWhatComesAndWhere) {
  // Declining keeps the store unchanged, but the confirmation is still recorded and can be
  // checked.
  answer = false;
  import(Fixture("seven_items.quon"));
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(S(confirmations[0].title), "Import Library?");
  EXPECT_EQ(S(confirmations[0].acceptText), "Import");
  // With seven items only the first five names are listed, followed by a line of three dots.
  EXPECT_EQ(S(confirmations[0].text),
            "QUON file: source.quon\nType: Library\nName: Fixture Library\nFiles: 7\n\n"
            "File 1\nFile 2\nFile 3\nFile 4\nFile 5\n...\n\n"
            "It will be imported into a new library. Nothing will be overwritten.");
  import(Fixture("five_items.quon"));
  // Exactly five items are all listed, with no ellipsis line.
  EXPECT_EQ(confirmations[1].text.count("\n...\n"), 0);

  struct Case {
    const char* fixture;
    TransferImportFlags flags;
    const char* title;
    const char* accept;
    const char* firstLine;
    const char* lastLine;
  };
  // Each case gives a fixture and flags, the title and button text expected, and the first and
  // last lines of the message. Single Files and folders go into the open Library, while a Library
  // goes into a new one unless appended.
  const Case cases[] = {
      {"library.quon", {true, true}, "Append to Open Library?", "Append", "QUON file: source.quon",
       "It will be imported into the currently open library \"My Library\". Nothing will be overwritten."},
      {"single_file.quon", {false, true}, "Import QUON File?", "Import", "QUON file: source.quon",
       "It will be imported into the currently open library \"My Library\". Nothing will be overwritten."},
      {"library.quon", {false, false}, "Receive Library?", "Receive", "Server file: source.quon",
       "It will be imported into a new library. Nothing will be overwritten."},
      {"folder.quon", {false, false}, "Receive Transfer?", "Receive", "Server file: source.quon",
       "It will be imported into the currently open library \"My Library\". Nothing will be overwritten."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    import(Fixture(c.fixture), c.flags);
    const ImportConfirmation& asked = confirmations.back();
    EXPECT_EQ(S(asked.title), c.title);
    EXPECT_EQ(S(asked.acceptText), c.accept);
    // section with 0,0 takes the text before the first newline, and -1 takes the text after the
    // last.
    EXPECT_EQ(S(asked.text.section('\n', 0, 0)), c.firstLine);
    EXPECT_EQ(S(asked.text.section('\n', -1)), c.lastLine);
  }
  // The last case is folder.quon, so its second line names the Folder type.
  EXPECT_EQ(S(confirmations.back().text.section('\n', 1, 1)), "Type: Folder");
}

TEST_F(TransferImport, DecliningChangesNothing) {
  const std::string before = snapshot();
  answer = false;
  const TransferImportResult result = import(Fixture("library.quon"));
  EXPECT_FALSE(result.imported);
  EXPECT_EQ(snapshot(), before);
  // No quon_ media folders are created before the answer, so declining leaves the documents folder
  // as it was.
  EXPECT_TRUE(QDir(documents.path()).entryList({"quon_*"}, QDir::Dirs).isEmpty());
}

TEST_F(TransferImport, IntoTheLibraryOnShowNamesAreMadeUnique) {
  // The same single File twice: its name, then with the counter, both in its folders.
  import(Fixture("single_file.quon"));
  import(Fixture("single_file.quon"));
  // Two imports of the same File into Library 1: the second is renamed with a counter, keeps its
  // folder, and keeps the same quonFileId.
  QList<SavedText> files = filesOf(1);
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(S(files[0].name()), "Solo");
  EXPECT_EQ(S(files[1].name()), "Solo (2)");
  EXPECT_EQ(S(files[1].folder()), "Work");
  EXPECT_EQ(files[0].quonFileId(), files[1].quonFileId());  // no uniqueness on the id

  // Appending a Library: new ids, names unique in their folders, the Library on show stays.
  const TransferImportResult appended = import(Fixture("library.quon"), {true, true});
  EXPECT_FALSE(appended.newLibrary);
  EXPECT_EQ(Await(store->getSetting("current_library_id")), std::nullopt);
  files = filesOf(1);
  ASSERT_EQ(files.size(), 4);
  for (const SavedText& file : files)
    if (!file.name().startsWith("Solo")) {
      // Appended Files get new quonFileIds rather than the one stored in the fixture.
      EXPECT_NE(S(file.quonFileId()), "quon_1_00000000bbbbbbbb") << S(file.name());
    }

  // A folder whose Folder 1 differs only in case from one on show lands beside it.
  import(Fixture("folder.quon"));
  bool found = false;
  for (const SavedText& file : filesOf(1))
    if (file.name() == "In folder") {
      found = true;
      EXPECT_EQ(S(file.folder()), "work (2)");
    }
  EXPECT_TRUE(found);
}

// Folder 1 is taken from the first item, so B's own folder Other is ignored. Folder 2 is the
// label, made unique under Trips: the second import gets Trips - June (2).
TEST_F(TransferImport, Folder2PlacesEveryFileInOnePair) {
  nlohmann::ordered_json document = {
      {"format", "QUON_TRANSFER"}, {"transferType", "folder2"}, {"label", "Trips - June"}, {"sourceFolder1", ""},
      {"sourceFolder2", ""},
      {"items", {{{"name", "A"}, {"folder", "Trips"}, {"folder2", "June"}}, {{"name", "B"}, {"folder", "Other"}}}}};
  import(QByteArray::fromStdString(document.dump()));
  import(QByteArray::fromStdString(document.dump()));
  QStringList placed;
  for (const SavedText& file : filesOf(1)) placed.append(file.folder() + "/" + file.folder2() + "/" + file.name());
  placed.sort();
  // Folder 1 from the first item; Folder 2 from the label, unique under it.
  EXPECT_EQ(placed, QStringList({"Trips/Trips - June (2)/A", "Trips/Trips - June (2)/B", "Trips/Trips - June/A",
                                 "Trips/Trips - June/B"}));
}

TEST_F(TransferImport, RefusalsChangeNothing) {
  const std::string before = snapshot();
  // Every refusal happens before any confirmation is shown or the working indicator is raised, and
  // none of them touches the store.
  EXPECT_EQ(failure(Fixture("single_file.quon"), {true, true}), "Select an exported QUON library.");
  // The format check is case-sensitive: a lower-case format value is rejected as invalid.
  EXPECT_EQ(failure(Fixture("format_lower_case.quon")), "This is not a valid QUON transfer file.");
  EXPECT_EQ(failure(Fixture("items_empty.quon")), "This transfer file contains no files.");
  // No clipboard receiver yet: a clipboard payload carries no Files.
  EXPECT_EQ(failure(Fixture("clipboard_text.quon")), "This transfer file contains no files.");
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(confirmations.empty());
  EXPECT_EQ(working, 0);
}

TEST_F(TransferImport, OnlyEntriesThatAreNotObjectsMakeAnEmptyLibrary) {
  // Entries that are not objects are skipped, yet a new, empty Library is still created and made
  // current.
  const TransferImportResult result = import(Fixture("items_not_objects.quon"));
  ASSERT_TRUE(result.newLibrary);
  EXPECT_EQ(result.count, 0);
  EXPECT_TRUE(filesOf(result.newLibrary->id()).isEmpty());
  EXPECT_EQ(Await(store->getSetting("current_library_id")), QString::number(result.newLibrary->id()));
}

TEST_F(TransferImport, AFailureLeavesTheStoreAsItWasAndRemovesTheMedia) {
  const std::string before = snapshot();
  // Invalid Base64 in the second item, after the first item's image was written.
  EXPECT_EQ(failure(Fixture("base64_late_item.quon")), "A media block holds invalid Base64 data.");
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(mediaFiles().isEmpty());
  EXPECT_TRUE(QDir(documents.path()).entryList({"quon_*"}, QDir::Dirs).isEmpty());

  // A row the store refuses, after the Library and the first File were inserted.
  auto refuse = [](SQLite::Database& db) {
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON saved_texts WHEN NEW.name = 'Second' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  };
  Await(store->run(refuse));
  const std::string withTrigger = snapshot();
  EXPECT_EQ(failure(Fixture("library.quon")), "refused");
  EXPECT_EQ(snapshot(), withTrigger);
  EXPECT_TRUE(mediaFiles().isEmpty());
  EXPECT_EQ(working, 0);
}

// The window closed after the import was confirmed, and the close stopped it: its
// media writes stop at the next one, and nothing of it stays.
TEST_F(TransferImport, StoppedByClosingTheWindowItStoresNothingAndRemovesTheMedia) {
  // The closing state is shared by the whole process, so it is reset before this test and again
  // after it.
  app_closing::resetForTests();
  const std::string before = snapshot();
  TransferImportEnvironment stopping = environment();
  stopping.confirm = [](ImportConfirmation) -> QCoro::Task<bool> {
    // Starts closing with no grace period and waits until stopping() reports it, then confirms.
    // The import therefore begins its media writes while the app is already stopping.
    app_closing::close([] {}, {.grace = std::chrono::milliseconds(0), .limit = std::chrono::seconds(10)});
    while (!app_closing::stopping()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return true;
  };
  EXPECT_EQ(test::FailureOf(importTransferDocument(stopping, Fixture("library.quon"), "source.quon", {false, true})),
            "The app is closing.");
  app_closing::resetForTests();
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(mediaFiles().isEmpty());
  EXPECT_TRUE(QDir(documents.path()).entryList({"quon_*"}, QDir::Dirs).isEmpty());
}

// The count decides between file and files, and the flags decide among imported, appended and
// received.
TEST_F(TransferImport, MessagesCountTheFiles) {
  EXPECT_EQ(S(transferImportMessage(1, {false, true})), "1 file imported successfully.");
  EXPECT_EQ(S(transferImportMessage(3, {true, true})), "3 files appended successfully.");
  EXPECT_EQ(S(transferImportMessage(0, {false, false})), "0 files received successfully.");
}

}  // namespace
}  // namespace marrowvane
