/*
 * Tests the store's saved texts, libraries, settings, locks and worker thread through
 * StoreFixture. Each store call returns a task; Await blocks the test until it ends, and FailureOf
 * gives the message of a failed one. Results are checked against raw rows that query() reads from
 * the database file. Several tests call closeStore() and then write rows straight into the file
 * with makeFile or SQLite::Database, so the next store() call reads rows the store never wrote.
 * nowMillis_ sets the time the store stamps on rows, and busyTimeoutMs_ sets how long it waits for
 * a lock.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "tests/app/core/store_fixture.h"

using namespace marrowvane;
using marrowvane::test::Await;
using marrowvane::test::FailureOf;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Helpers shared by the tests below; libraryId 1 is the "My Library" row that every fresh database
// already holds, as the library tests show.
class PlovexDatabaseStore : public test::StoreFixture {
 public:
  // Content is always name + " text", so a File added here with no blocks shows one text block
  // such as "Before text".
  SavedText add(const QString& name, qint64 libraryId = 1, const QString& folder = {}, const QString& folder2 = {}) {
    return Await(store().addSavedText(
        SavedText(SavedText::Fields{.libraryId = libraryId, .name = name, .content = name + " text",
                                    .folder = folder, .folder2 = folder2})));
  }
  // Reads through the store, so the names come in its own order, not in id order.
  std::vector<std::string> names() {
    std::vector<std::string> names;
    for (const SavedText& file : Await(store().getSavedTexts())) names.push_back(file.name().toStdString());
    return names;
  }
  // is_locked of every File, in id order.
  Rows locks() { return query("SELECT name, is_locked FROM saved_texts ORDER BY id"); }
};


// The id 99 and the times 5 and 7 in the input are replaced by the store; every other field must
// come back unchanged.
TEST_F(PlovexDatabaseStore, AddGivesAFreshIdAndTheInsertTimeToRowAndResult) {
  nowMillis_ = 1'700'000'000'123;
  const SavedText input(SavedText::Fields{.id = 99, .libraryId = 3, .name = "Groceries", .content = "Hello",
                                          .folder = "Home", .folder2 = "Food", .imagePath = "/p.png",
                                          .createdAt = 5, .updatedAt = 7, .isLocked = true, .fileType = "list"});
  const SavedText stored = Await(store().addSavedText(input));

  ASSERT_TRUE(stored.id().has_value());
  EXPECT_NE(*stored.id(), 99);
  EXPECT_TRUE(test::kFileIdShape.match(stored.quonFileId()).hasMatch()) << stored.quonFileId().toStdString();
  EXPECT_EQ(stored.createdAt(), 1'700'000'000'123);
  EXPECT_EQ(stored.updatedAt(), 1'700'000'000'123);
  // The stored File carries input.effectiveBlocks() as explicit blocks, even though the input set
  // none.
  EXPECT_EQ(stored.blocks(), input.effectiveBlocks());
  // Puts back the four fields the store fills in and clears blocks, so the equality covers every
  // remaining field at once.
  EXPECT_EQ(stored.with([&](SavedText::Fields& f) {
    f.id = input.id();
    f.quonFileId = "";
    f.createdAt = 5;
    f.updatedAt = 7;
    f.blocks = {};
  }), input);

  // The raw row shows how each field is stored, for example isLocked true as "1".
  const Rows row = query("SELECT id, quon_file_id, library_id, name, content, folder, folder2, image_path, blocks_json,"
                         " created_at, updated_at, is_locked, file_type FROM saved_texts");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (std::vector<std::string>{std::to_string(*stored.id()), stored.quonFileId().toStdString(), "3",
                                              "Groceries", "Hello", "Home", "Food", "/p.png",
                                              input.blocksJson().toStdString(), "1700000000123", "1700000000123", "1",
                                              "list"}));
  EXPECT_EQ(Await(store().getSavedTexts()), QList{stored});
}

// The quonFileId given in the input is kept even though another row already has it; only the row
// id is new. The count of 2 shows that the column accepts duplicates.
TEST_F(PlovexDatabaseStore, AddKeepsAGivenIdEvenWhenAnotherFileHasIt) {
  const SavedText first = add("First");
  const SavedText copy = Await(store().addSavedText(first.with([](SavedText::Fields& f) { f.name = "Copy"; })));
  EXPECT_EQ(copy.quonFileId(), first.quonFileId());
  EXPECT_NE(copy.id(), first.id());
  EXPECT_EQ(query("SELECT COUNT(*) FROM saved_texts WHERE quon_file_id = '" + first.quonFileId().toStdString() + "'"),
            (Rows{{"2"}}));
}

// The add runs at the fixture's starting clock of 1000 (hence created_at "1000"), and the update
// runs at 5000. quon_file_id and created_at keep their first values, and the emptied blocks are
// written as JSON built from the content "Hello".
TEST_F(PlovexDatabaseStore, UpdateRewritesTheRowButNotItsIdOrCreationTime) {
  const SavedText stored = add("Old name");
  nowMillis_ = 5'000;
  Await(store().updateSavedText(stored.with([](SavedText::Fields& f) {
    f.quonFileId = "quon_1_ffffffffffffffff";  // never written by an update
    f.createdAt = 3;
    f.name = "New name";
    f.content = "Hello";
    f.blocks = {};
    f.folder = "F";
    f.isLocked = true;
    f.fileType = "signed";
  })));
  EXPECT_EQ(query("SELECT quon_file_id, name, content, folder, blocks_json, created_at, updated_at, is_locked,"
                  " file_type FROM saved_texts"),
            (Rows{{stored.quonFileId().toStdString(), "New name", "Hello", "F",
                   R"([{"type":"text","text":"Hello","imagePath":"","pdfPath":"","pdfTitle":"","pdfDisplay":"open","audioPath":"","videoPath":""}])",
                   "1000", "5000", "1", "signed"}}));
}

// makeFile({}) followed by plain bytes leaves a file that is not a database. Any read of it would
// fail differently, so the expected message proves that the id check comes first.
TEST_F(PlovexDatabaseStore, UpdateWithoutAnIdFailsBeforeTouchingTheDatabase) {
  // The file is not even a database: only the state error may come back.
  makeFile({});
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("no database");
  file.close();
  EXPECT_EQ(FailureOf(store().updateSavedText(SavedText(SavedText::Fields{.name = "x"}))),
            "Cannot update an item without an ID.");
  // Checks the exception's type as well as its text; ADD_FAILURE marks the case where no exception
  // came back.
  try {
    Await(store().updateSavedText(SavedText()));
    ADD_FAILURE();
  } catch (const StoreStateError&) {
  }
}

// A missing row is not an error: the update completes and every column of the existing row stays
// as it was.
TEST_F(PlovexDatabaseStore, UpdateOfAnIdNoRowHasChangesNothing) {
  const SavedText stored = add("Kept");
  const Rows before = query("SELECT * FROM saved_texts");
  Await(store().updateSavedText(stored.with([](SavedText::Fields& f) {
    f.id = 12345;
    f.name = "Ghost";
  })));
  EXPECT_EQ(query("SELECT * FROM saved_texts"), before);
}

TEST_F(PlovexDatabaseStore, DeleteRemovesOneFile) {
  const SavedText a = add("A");
  add("B");
  Await(store().deleteSavedText(*a.id()));
  EXPECT_EQ(names(), (std::vector<std::string>{"B"}));
}

// Library ids play no part in the order. "Apple" comes before "apricot" because, with case
// ignored, 'l' sorts before 'r'.
TEST_F(PlovexDatabaseStore, FilesOfAllLibrariesComeInNameOrderRegardlessOfCase) {
  add("banana", 1);
  add("Apple", 2);
  add("cherry", 1);
  add("apricot", 3);
  EXPECT_EQ(names(), (std::vector<std::string>{"Apple", "apricot", "banana", "cherry"}));
}

// The seed row makes the store create the schema. The rows are then written raw, including
// non-ASCII names, an empty name and two blobs, and the store's order is compared with SQLite's
// own ORDER BY ... COLLATE NOCASE.
TEST_F(PlovexDatabaseStore, NameOrderIsSqlitesNoCaseOrder) {
  // Letter case folds for ASCII only; other bytes, blobs after texts, as SQLite orders.
  add("seed");
  closeStore();
  std::vector<std::string> inserts;
  for (const char* name : {"b", "B", "a", "_x", "\xc3\x84rger", "\xc3\xa4rger", "Z", "z1", "", "A", "[", "`", "a b",
                           "ab", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbc\xa1"})
    inserts.push_back("INSERT INTO saved_texts (name, content) VALUES ('" + std::string(name) + "', '')");
  // Blob names are stored through hex literals, so they sort after every text name.
  inserts.push_back("INSERT INTO saved_texts (name, content) VALUES (X'41', '')");
  inserts.push_back("INSERT INTO saved_texts (name, content) VALUES (X'00ff', '')");
  makeFile(inserts);
  std::vector<std::string> sqlites;
  for (const auto& row : query("SELECT lower(CAST(name AS TEXT)) FROM saved_texts ORDER BY name COLLATE NOCASE"))
    sqlites.push_back(row[0]);
  std::vector<std::string> ours;
  for (const SavedText& file : Await(store().getSavedTexts())) {
    QByteArray name = file.name().toUtf8();
    // Folds only ASCII capitals, matching NOCASE. Names that differ only in case then compare
    // equal in whichever order they arrive.
    for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);  // names equal but for case may swap
    ours.push_back(name.toStdString());
  }
  // The blobs come last, X'00ff' first; as a text it reads with a replacement character.
  ASSERT_EQ(sqlites.size(), ours.size());
  // The second-to-last entry is the X'00ff' blob. SQLite's lower() and the store's decoded text
  // differ for it, so only its position is compared.
  sqlites[sqlites.size() - 2] = ours[ours.size() - 2];
  EXPECT_EQ(ours, sqlites);
}

// The store returns 5001 Files, and the test checks that every row arrives with its fields intact
// and sorted by name.
TEST_F(PlovexDatabaseStore, ManyFilesReadOnSeveralThreadsComeBackWholeAndInOrder) {
  // More rows than one batch, so that they are made into Files beside the reading.
  constexpr int kFiles = 5000;
  add("seed");
  closeStore();
  {
    SQLite::Database db(path8(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO saved_texts (name, content, folder, folder2, blocks_json, library_id, "
                             "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kFiles; ++i) {
      // 7919 and 5000 share no factor, so key takes each value 0..4999 exactly once, out of insert
      // order. For example, i=1 gives key 2919 and i=2 gives 838.
      const int key = i * 7919 % kFiles;
      // Keys 2918 and 2919 give "File 1459" and "file 1459": the same name but for case. This is
      // why order is checked with content alongside.
      insert.bind(1, (key % 3 ? "File " : "file ") + std::to_string(key / 2));
      insert.bind(2, "Text " + std::to_string(i));
      insert.bind(3, "Folder " + std::to_string(i % 7));
      insert.bind(4, i % 2 ? "Sub" : "");
      // Only every fifth row has blocks JSON; the others have an empty string and fall back to a
      // block made from their content.
      insert.bind(5, i % 5 ? "" : R"([{"type":"text","text":"Block )" + std::to_string(i) + R"("}])");
      insert.bind(6, 1 + i % 3);
      insert.bind(7, int64_t(i));
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  }
  const QList<SavedText> files = Await(store().getSavedTexts());
  ASSERT_EQ(files.size(), kFiles + 1);
  // Ordering by content as well makes each row's place in the list definite.
  const Rows expected = query("SELECT lower(name), content, folder, folder2, library_id, created_at FROM saved_texts "
                              "ORDER BY name COLLATE NOCASE, content");
  std::vector<std::vector<std::string>> read;
  for (const SavedText& file : files)
    read.push_back({file.name().toLower().toStdString(), file.content().toStdString(), file.folder().toStdString(),
                    file.folder2().toStdString(), std::to_string(file.libraryId()), std::to_string(file.createdAt())});
  // Names equal but for case may come in either order: compare them with their content.
  std::vector<std::vector<std::string>> sorted = read;
  // Sorting both lists compares them as collections of rows, whatever order the case-only ties
  // came in. The loop after this checks the order separately on the lowered names.
  std::stable_sort(sorted.begin(), sorted.end());
  std::vector<std::vector<std::string>> expectedSorted = expected;
  std::stable_sort(expectedSorted.begin(), expectedSorted.end());
  EXPECT_EQ(sorted, expectedSorted);
  for (size_t i = 1; i < read.size(); ++i) ASSERT_LE(read[i - 1][0], read[i][0]) << i;
  const auto blocksOf = [&](int i) {
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const SavedText& f) { return f.content() == "Text " + QString::number(i); });
    return found->blocks();
  };
  // i=10 is a multiple of 5, so it has stored blocks; i=11 has none, and its block comes from its
  // content "Text 11".
  EXPECT_EQ(blocksOf(10), QList{QuonContentBlock::textBlock("Block 10")});
  EXPECT_EQ(blocksOf(11), QList{QuonContentBlock::textBlock("Text 11")});
}

// Rows with i = 0, 4 and 8 carry a 20,000-character block; the others fall back to their
// 1,000,000-character content.
TEST_F(PlovexDatabaseStore, LargeFilesAreHandedOverInBatchesOfBoundedSize) {
  // 12 Files of 1 MB: the batches that are made into Files beside the reading close by
  // their size long before their count of rows. Every fourth has blocks long enough to
  // be decoded at once.
  add("seed");
  closeStore();
  auto blockText = [](int i) { return std::string(20'000, char('A' + i % 26)); };
  {
    SQLite::Database db(path8(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO saved_texts (name, content, blocks_json) VALUES (?, ?, ?)");
    for (int i = 0; i < 12; ++i) {
      insert.bind(1, "Large " + std::to_string(10 + i));
      insert.bind(2, std::string(1'000'000, char('a' + i % 26)));
      insert.bind(3, i % 4 ? std::string() : R"([{"type":"text","text":")" + blockText(i) + R"("}])");
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  }
  const QList<SavedText> files = Await(store().getSavedTexts());
  // "Large 10" to "Large 21" all have two-digit numbers and sort before "seed", so files[i] is row
  // i and the seed row is last.
  ASSERT_EQ(files.size(), 13);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const SavedText& file = files[i];
    EXPECT_EQ(file.name(), "Large " + QString::number(10 + i));
    EXPECT_EQ(file.content(), QString(1'000'000, QChar(u'a' + i % 26)));
    EXPECT_EQ(file.blocks(), QList{QuonContentBlock::textBlock(i % 4 ? file.content() : QString::fromStdString(blockText(i)))});
  }
}

// bindSavedText binds by parameter name, so it works for a statement that names all thirteen
// columns and for one that names only some of them.
TEST_F(PlovexDatabaseStore, BindSavedTextFillsTheColumnsAStatementNames) {
  const SavedText file(SavedText::Fields{
      .id = 41, .quonFileId = "quon_9_00000000000000ff", .libraryId = 3, .name = "It's \"quoted\"; DROP TABLE x",
      .content = "a\n\nb", .folder = "F", .folder2 = "G", .imagePath = "i.png",
      .blocks = {QuonContentBlock::imageBlock("i.png"), QuonContentBlock::textBlock("a"), QuonContentBlock::textBlock("b")},
      .createdAt = 5, .updatedAt = 6, .isLocked = true, .fileType = "list"});
  // Runs on the store's worker with its open connection; the value it returns becomes the task's
  // result.
  auto job = [file](SQLite::Database& db) {
    SQLite::Statement all(db,
                          "INSERT INTO saved_texts (id, quon_file_id, library_id, name, content, folder, folder2, "
                          "image_path, blocks_json, created_at, updated_at, is_locked, file_type) VALUES (:id, "
                          ":quon_file_id, :library_id, :name, :content, :folder, :folder2, :image_path, "
                          ":blocks_json, :created_at, :updated_at, :is_locked, :file_type)");
    PlovexDatabase::bindSavedText(all, file);
    all.exec();
    // Only the columns it names, beside a parameter of its own; no id gives a new row id.
    SQLite::Statement some(db, "INSERT INTO saved_texts (id, name, content, folder) VALUES (:id, :name, :content, :own)");
    PlovexDatabase::bindSavedText(some, file.with([](SavedText::Fields& f) {
      f.id.reset();
      f.name = "Some";
    }));
    some.bind(":own", "Mine");
    some.exec();
    return qint64(db.getLastInsertRowid());
  };
  EXPECT_EQ(Await(store().run(std::move(job))), 42);
  const QList<SavedText> files = Await(store().getSavedTexts());
  ASSERT_EQ(files.size(), 2);
  // The quoted name comes back verbatim. "It's..." sorts before "Some", so it is files[0].
  EXPECT_EQ(files[0], file);
  EXPECT_EQ(query("SELECT id, library_id, name, content, folder, blocks_json, is_locked FROM saved_texts WHERE id = 42"),
            (Rows{{"42", "1", "Some", "a\n\nb", "Mine", "", "0"}}));
}

// Five Files separated by folder case, second folder, library and an empty folder pair, all added
// while the clock reads 1000.
TEST_F(PlovexDatabaseStore, LocksMatchFoldersExactlyAndLeaveUpdateTimes) {
  add("a", 1, "Work", "Q1");
  add("b", 1, "Work", "Q2");
  add("c", 1, "work", "Q1");
  add("d", 2, "Work", "Q1");
  add("e", 1, "", "");
  nowMillis_ = 9'000;

  // Folder matching is case-sensitive: "WORK" matches nothing, and "Work" will not match c's
  // "work".
  Await(store().setFolder1Locked(1, "WORK", true));
  EXPECT_EQ(locks(), (Rows{{"a", "0"}, {"b", "0"}, {"c", "0"}, {"d", "0"}, {"e", "0"}}));
  Await(store().setFolder1Locked(1, "Work", true));
  EXPECT_EQ(locks(), (Rows{{"a", "1"}, {"b", "1"}, {"c", "0"}, {"d", "0"}, {"e", "0"}}));
  Await(store().setFolder2Locked(1, "Work", "Q2", false));
  EXPECT_EQ(locks(), (Rows{{"a", "1"}, {"b", "0"}, {"c", "0"}, {"d", "0"}, {"e", "0"}}));
  Await(store().setLibraryLocked(2, true));
  EXPECT_EQ(locks(), (Rows{{"a", "1"}, {"b", "0"}, {"c", "0"}, {"d", "1"}, {"e", "0"}}));
  // An empty folder name locks the Files with no folder, here only e.
  Await(store().setFolder1Locked(1, "", true));  // Unfiled
  EXPECT_EQ(locks(), (Rows{{"a", "1"}, {"b", "0"}, {"c", "0"}, {"d", "1"}, {"e", "1"}}));
  const auto files = Await(store().getSavedTexts());
  // files[0] is "a" by name order. Unlocking by id touches only that row.
  Await(store().setFileLocked(*files[0].id(), false));
  EXPECT_EQ(locks()[0], (std::vector<std::string>{"a", "0"}));
  // Although the clock was moved to 9000, none of the lock calls changed updated_at.
  EXPECT_EQ(query("SELECT DISTINCT updated_at FROM saved_texts"), (Rows{{"1000"}}));
}

TEST_F(PlovexDatabaseStore, EnsureQuonFileIdReturnsTheStoredIdOrWritesANewOne) {
  const SavedText stored = add("Has one");
  // total_changes() counts rows written on this connection, so an unchanged count shows that the
  // first ensureQuonFileId call wrote nothing.
  const auto changes = [this] {
    return Await(store().run([](SQLite::Database& db) { return db.execAndGet("SELECT total_changes()").getInt(); }));
  };
  const int before = changes();
  EXPECT_EQ(Await(store().ensureQuonFileId(*stored.id())), stored.quonFileId());
  EXPECT_EQ(changes(), before);

  // Blanks the column so that the next call has to make a new id and store it.
  Await(store().run([](SQLite::Database& db) { db.exec("UPDATE saved_texts SET quon_file_id = ''"); }));
  const QString made = Await(store().ensureQuonFileId(*stored.id()));
  EXPECT_TRUE(test::kFileIdShape.match(made).hasMatch());
  EXPECT_EQ(query("SELECT quon_file_id FROM saved_texts"), (Rows{{made.toStdString()}}));
  EXPECT_EQ(Await(store().ensureQuonFileId(*stored.id())), made);

  // Only one row exists, so id + 1 names no File.
  EXPECT_EQ(FailureOf(store().ensureQuonFileId(*stored.id() + 1)), "File not found.");
}

TEST_F(PlovexDatabaseStore, LibraryNamesAreUniqueRegardlessOfCase) {
  const Library work = Await(store().addLibrary("Work"));
  EXPECT_EQ(work.name(), "Work");
  // The rule comes from the schema: the failure text is SQLite's message. "my library" clashes
  // with the default "My Library".
  EXPECT_EQ(FailureOf(store().addLibrary("wORK")), "UNIQUE constraint failed: libraries.name");
  EXPECT_EQ(FailureOf(store().renameLibrary(work.id(), "my library")), "UNIQUE constraint failed: libraries.name");
  EXPECT_EQ(query("SELECT name FROM libraries ORDER BY id"), (Rows{{"My Library"}, {"Work"}}));

  Await(store().renameLibrary(work.id(), "  Office  "));  // stored as given
  Await(store().addLibrary("archive"));
  std::vector<std::string> names;
  for (const Library& library : Await(store().getLibraries())) names.push_back(library.name().toStdString());
  // Libraries come in name order with case ignored. The leading spaces sort first, and "archive"
  // comes before "My Library" because 'a' comes before 'm'.
  EXPECT_EQ(names, (std::vector<std::string>{"  Office  ", "archive", "My Library"}));
}

TEST_F(PlovexDatabaseStore, AddLibraryKeepsAGivenIdTrimmedUnlessItIsTaken) {
  // Surrounding spaces and the newline are trimmed from the given library id before it is stored.
  const Library given = Await(store().addLibrary("Given", "  quonlib_1_00000000000000aa \n"));
  EXPECT_EQ(given.quonLibraryId(), "quonlib_1_00000000000000aa");
  const Library taken = Await(store().addLibrary("Taken", "quonlib_1_00000000000000aa"));
  EXPECT_NE(taken.quonLibraryId(), "quonlib_1_00000000000000aa");
  EXPECT_TRUE(taken.quonLibraryId().startsWith("quonlib_"));
  // An id that is blank after trimming is treated like no id at all and replaced by a fresh one.
  const Library blank = Await(store().addLibrary("Blank", "   "));
  EXPECT_TRUE(blank.quonLibraryId().startsWith("quonlib_"));
  QSet<QString> ids;
  for (const Library& library : Await(store().getLibraries())) ids.insert(library.quonLibraryId());
  EXPECT_EQ(ids.size(), 4);  // My Library has its own as well
  EXPECT_EQ(query("SELECT quon_library_id FROM libraries WHERE name = 'Taken'"),
            (Rows{{taken.quonLibraryId().toStdString()}}));
}

// Deleting a library takes its Files with it, while library 1's File stays and the library's count
// drops to 0.
TEST_F(PlovexDatabaseStore, DeleteLibraryRemovesItAndItsFilesOnly) {
  const Library other = Await(store().addLibrary("Other"));
  add("mine", 1);
  add("theirs 1", other.id());
  add("theirs 2", other.id());
  EXPECT_EQ(Await(store().countItemsInLibrary(other.id())), 2);
  Await(store().deleteLibrary(other.id()));
  EXPECT_EQ(names(), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(query("SELECT name FROM libraries"), (Rows{{"My Library"}}));
  EXPECT_EQ(Await(store().countItemsInLibrary(other.id())), 0);
  EXPECT_EQ(Await(store().countItemsInLibrary(1)), 1);
}

TEST_F(PlovexDatabaseStore, DeleteLibraryFailingHalfwayLeavesEverything) {
  const Library other = Await(store().addLibrary("Other"));
  add("theirs", other.id());
  // The second statement fails after the first has deleted the Files.
  Await(store().run([](SQLite::Database& db) {
    db.exec("CREATE TRIGGER refuse BEFORE DELETE ON libraries BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }));
  EXPECT_EQ(FailureOf(store().deleteLibrary(other.id())), "refused");
  EXPECT_EQ(names(), (std::vector<std::string>{"theirs"}));
  EXPECT_EQ(query("SELECT name FROM libraries ORDER BY id"), (Rows{{"My Library"}, {"Other"}}));
  // No transaction was left open behind.
  add("after");
  closeStore();
  EXPECT_EQ(query("SELECT COUNT(*) FROM saved_texts"), (Rows{{"2"}}));
}

TEST_F(PlovexDatabaseStore, SettingsHoldOneValuePerKey) {
  EXPECT_EQ(Await(store().getSetting(app_settings::kSortMode)), std::nullopt);
  Await(store().setSetting(app_settings::kSortMode, "folder"));
  Await(store().setSetting(app_settings::kSortMode, "alphabetical"));
  // An empty string is a real value, and getSetting tells it apart from a missing key, which gives
  // std::nullopt.
  Await(store().setSetting(app_settings::kGlobalTrigger, ""));
  EXPECT_EQ(Await(store().getSetting(app_settings::kSortMode)), "alphabetical");
  EXPECT_EQ(Await(store().getSetting(app_settings::kGlobalTrigger)), QString(""));
  EXPECT_EQ(query("SELECT setting_key, setting_value FROM app_settings ORDER BY setting_key"),
            (Rows{{"global_trigger", ""}, {"sort_mode", "alphabetical"}}));
}

TEST_F(PlovexDatabaseStore, QuotesAndSqlTextRoundTripVerbatim) {
  // Mixes quotes, SQL, a backslash, the LIKE wildcards % and _, non-ASCII text, a newline and a
  // tab.
  const QString tricky = "Robert'); DROP TABLE saved_texts;-- \"quoted\" \\ % _ \u00fc\U0001F600\n\t";
  const Library library = Await(store().addLibrary(tricky, tricky));
  const SavedText stored = Await(store().addSavedText(SavedText(SavedText::Fields{
      .quonFileId = tricky, .libraryId = library.id(), .name = tricky, .content = tricky, .folder = tricky,
      .folder2 = tricky, .imagePath = tricky, .blocks = {QuonContentBlock::textBlock(tricky)}, .fileType = tricky})));
  Await(store().setSetting(tricky, tricky));

  EXPECT_EQ(Await(store().getLibraries()), (QList{Library(1, "My Library", Await(store().getLibraries())[0].quonLibraryId()),
                                                   library}));
  EXPECT_EQ(library.name(), tricky);
  // The library id is trimmed on add, so the trailing newline and tab are lost; the name keeps
  // them.
  EXPECT_EQ(library.quonLibraryId(), tricky.trimmed());
  EXPECT_EQ(Await(store().getSavedTexts()), QList{stored});
  EXPECT_EQ(stored.blocks()[0].text(), tricky);
  EXPECT_EQ(Await(store().getSetting(tricky)), tricky);
  EXPECT_EQ(Await(store().countItemsInLibrary(library.id())), 1);
  // The exact tricky folder values still select the File.
  Await(store().setFolder2Locked(library.id(), tricky, tricky, true));
  EXPECT_TRUE(Await(store().getSavedTexts())[0].isLocked());
  Await(store().renameLibrary(library.id(), tricky + "'"));
  EXPECT_EQ(query("SELECT name FROM libraries WHERE id = " + std::to_string(library.id())),
            (Rows{{(tricky + "'").toStdString()}}));
  // The table still exists, so none of the text was run as SQL.
  EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE name = 'saved_texts'"), (Rows{{"1"}}));
}

TEST_F(PlovexDatabaseStore, BlocksNestedTooDeepFallBackAndTheOtherFilesStayReadable) {
  // 70,000 nested arrays (140 KB) in a block's text overflowed the worker's stack at
  // every start.
  add("Before");
  // The nesting sits both inside a block's text and as the whole blocks_json of a second row.
  const std::string deep = std::string(70'000, '[') + std::string(70'000, ']');
  closeStore();
  makeFile({"INSERT INTO saved_texts (name, content, image_path, blocks_json) VALUES ('Deep', 'Hello', 'b.png', "
            "'[{\"type\":\"text\",\"text\":" + deep + "}]')",
            "INSERT INTO saved_texts (name, content, blocks_json) VALUES ('Deep too', 'Hi', '" + deep + "')"});
  add("After");
  const QList<SavedText> files = Await(store().getSavedTexts());
  ASSERT_EQ(files.size(), 4);
  // In name order the Files are After, Before, Deep and Deep too, so index 0 is "After".
  EXPECT_EQ(files[1].blocks(), QList{QuonContentBlock::textBlock("Before text")});
  EXPECT_EQ(files[2].name(), "Deep");
  // The fallback for "Deep" builds an image block from its image_path, followed by a text block of
  // its content.
  EXPECT_EQ(files[2].blocks(), (QList{QuonContentBlock::imageBlock("b.png"), QuonContentBlock::textBlock("Hello")}));
  EXPECT_EQ(files[3].blocks(), QList{QuonContentBlock::textBlock("Hi")});

  // Writing the File back stores its fallback blocks.
  Await(store().updateSavedText(files[2]));
  EXPECT_EQ(query("SELECT blocks_json FROM saved_texts WHERE name = 'Deep'")[0][0], files[2].blocksJson().toStdString());
}

TEST_F(PlovexDatabaseStore, ReadsAndWritesWaitForALockHeldByAnotherConnection) {
  add("Kept");
  // Tying the timers to scope stops them from touching other after this test has ended.
  QObject scope;  // the release is cancelled if the test ends first
  std::unique_ptr<SQLite::Database> other = holdExclusiveLock();
  // The release fires only while Await keeps the main event loop running, so names() returning
  // after it shows that the read waited for the lock.
  QTimer::singleShot(300, &scope, [&other] { other.reset(); });
  EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(other, nullptr);

  other = holdExclusiveLock();
  QTimer::singleShot(300, &scope, [&other] { other.reset(); });
  // The write also waits for the second lock and then succeeds.
  add("Added");
  EXPECT_EQ(names(), (std::vector<std::string>{"Added", "Kept"}));
}

TEST_F(PlovexDatabaseStore, ALockNeverReleasedGivesSqlitesMessage) {
  // A 200 ms wait is shorter than a lock that is never released, so both the read and the write
  // give up with SQLite's message.
  busyTimeoutMs_ = 200;
  add("Kept");
  auto other = holdExclusiveLock();
  EXPECT_EQ(FailureOf(store().getSavedTexts()), "database is locked");
  EXPECT_EQ(FailureOf(store().setSetting("k", "v")), "database is locked");
  other.reset();
  EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
}

TEST_F(PlovexDatabaseStore, OperationsRunInTheOrderIssuedOnOneWorkerAndResumeOnTheMainThread) {
  // Started without waiting: the worker still runs them one after the other, in order.
  auto first = store().setSetting("k", "1");
  auto second = store().setSetting("k", "2");
  auto read = store().getSetting("k");
  auto third = store().setSetting("k", "3");
  Await(std::move(first));
  Await(std::move(second));
  EXPECT_EQ(Await(std::move(read)), "2");
  Await(std::move(third));
  EXPECT_EQ(Await(store().getSetting("k")), "3");

  QThread* main = QThread::currentThread();
  QThread* worker = nullptr;
  const SQLite::Database* handle = nullptr;
  // The lambda inside run executes on the worker, and the code after co_await resumes on the
  // thread that awaited it.
  auto resumed = [&]() -> QCoro::Task<QThread*> {
    worker = co_await store().run([&](SQLite::Database& db) {
      handle = &db;
      return QThread::currentThread();
    });
    co_return QThread::currentThread();
  };
  EXPECT_EQ(Await(resumed()), main);
  EXPECT_NE(worker, main);
  // Later jobs find the same open connection on the same thread.
  EXPECT_EQ(Await(store().run([](SQLite::Database&) { return QThread::currentThread(); })), worker);
  // Each job receives the same connection object, so the connection stays open between jobs.
  EXPECT_EQ(Await(store().run([](SQLite::Database& db) { return &db; })), handle);
}

TEST_F(PlovexDatabaseStore, RunHandsBackValuesAndFailures) {
  EXPECT_EQ(Await(store().run([](SQLite::Database& db) { return db.execAndGet("SELECT 6 * 7").getInt(); })), 42);
  // SQLite errors and the job's own exceptions both come back as failed tasks carrying their
  // messages.
  EXPECT_EQ(FailureOf(store().run([](SQLite::Database& db) { db.exec("SELECT * FROM nowhere"); })),
            "no such table: nowhere");
  EXPECT_EQ(FailureOf(store().run([](SQLite::Database&) -> int { throw std::runtime_error("own failure"); })),
            "own failure");
  // Library 1 exists and holds nothing, so the count is 0 and the worker is still serving jobs.
  EXPECT_EQ(Await(store().countItemsInLibrary(1)), 0);  // the store goes on after failures
}

TEST_F(PlovexDatabaseStore, DestroyingTheStoreRunsWhatWasIssued) {
  // The task is dropped without being awaited, but closeStore still runs the write before the
  // store goes away.
  store().setSetting("left", "behind");  // not awaited
  closeStore();
  QCoreApplication::processEvents();  // the dropped task ends once it is resumed
  // Read straight from the file, so this shows that the value was written and committed.
  EXPECT_EQ(query("SELECT setting_value FROM app_settings"), (Rows{{"behind"}}));
}

}  // namespace
