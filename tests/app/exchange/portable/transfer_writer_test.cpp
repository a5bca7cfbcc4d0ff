// The writer of QUON_TRANSFER documents: key order, compact text, which blocks travel,
// and the permanent ids the store gives on the way.
#include <QBuffer>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <string>

#include "app/core/store/plovex_database.h"
#include "app/exchange/portable/quon_transfer.h"
#include "app/exchange/portable/quon_transfer_writer.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Q;
using test::S;

// Writes through a sink that appends to a local QByteArray, so each test can compare the whole
// document as one string.
std::string Document(const TransferHeader& header, const QList<SavedText>& files) {
  QByteArray bytes;
  writeTransferDocument(byteArraySink(bytes), header, files);
  return bytes.toStdString();
}

// Every field except blocks and name is fixed, and those values reappear verbatim in the expected
// JSON below, such as createdAt 5 and updatedAt 7.
SavedText File(QList<QuonContentBlock> blocks, const char* name = "Notes") {
  SavedText::Fields f;
  f.quonFileId = "quon_1_00000000bbbbbbbb";
  f.name = Q(name);
  f.folder = "Work";
  f.createdAt = 5;
  f.updatedAt = 7;
  f.blocks = std::move(blocks);
  return SavedText(f);
}

class TransferWriter : public ::testing::Test {
 protected:
  // The block's "name" in the output is the last segment of this path, and its "data" is the
  // base64 of |bytes|.
  QString media(const char* name, const QByteArray& bytes) {
    const QString path = folder.path() + "/" + name;
    test::WriteAll(path, bytes);
    return path;
  }
  // Removed with the fixture, so the media files and the store's database last only for one test.
  QTemporaryDir folder;
};

// The header is given as libraryName, label, transferType, sourceFolder1, sourceFolder2,
// quonLibraryId, createdUtc, yet the document writes format and version first, then createdUtc,
// then the other fields in a fixed order of their own.
TEST_F(TransferWriter, KeysInOrderCompact) {
  const QString image = media("quon_1_2.png", "PNG");
  const QString pdf = media("quon_3.pdf", "PDF!");
  TransferHeader header{"Lib \"A\"", "Lib \"A\"", "library", "", "", "quonlib_1_00000000aaaaaaaa", "2026-01-02T03:04:05.678Z"};
  const SavedText file = File({QuonContentBlock::textBlock("Hi\n\"there\""), QuonContentBlock::imageBlock(image),
                               QuonContentBlock::pdfBlock(pdf, "", "inline")});
  // Quotes become \" and the newline becomes \n; the text block carries only type and text; the
  // pdf block puts title and display before data, and each media block ends with its data.
  EXPECT_EQ(Document(header, {file}),
            "{\"format\":\"QUON_TRANSFER\",\"version\":1,\"createdUtc\":\"2026-01-02T03:04:05.678Z\","
            "\"libraryName\":\"Lib \\\"A\\\"\",\"quonLibraryId\":\"quonlib_1_00000000aaaaaaaa\",\"transferType\":\"library\","
            "\"label\":\"Lib \\\"A\\\"\",\"sourceFolder1\":\"\",\"sourceFolder2\":\"\",\"items\":[{"
            "\"quon_file_id\":\"quon_1_00000000bbbbbbbb\",\"name\":\"Notes\",\"folder\":\"Work\",\"folder2\":\"\","
            "\"isLocked\":false,\"fileType\":\"normal\",\"createdAt\":5,\"updatedAt\":7,\"blocks\":["
            "{\"type\":\"text\",\"text\":\"Hi\\n\\\"there\\\"\"},"
            "{\"type\":\"image\",\"name\":\"quon_1_2.png\",\"data\":\"UE5H\"},"
            "{\"type\":\"pdf\",\"name\":\"quon_3.pdf\",\"title\":\"\",\"display\":\"inline\",\"data\":\"UERGIQ==\"}]}]}");

  // Only a Library carries its id; the ordered writer and nlohmann agree on every byte.
  header.transferType = "folder2";
  // Two source folders with type "folder2" make a Folder transfer, and two copies of the same File
  // make two items.
  header.sourceFolder1 = "Work";
  header.sourceFolder2 = "2024";
  const std::string folder = Document(header, {file, file});
  EXPECT_EQ(folder.find("quonLibraryId"), std::string::npos);
  // ordered_json keeps keys in insertion order where plain json would sort them, so parsing and
  // dumping again can reproduce the writer's order.
  EXPECT_EQ(nlohmann::ordered_json::parse(folder).dump(), folder);
}

TEST_F(TransferWriter, LegacyMissingAndSignedBlocks) {
  const QString image = media("old.png", "IMG");
  // A File stored before blocks existed travels as its image, then its text.
  SavedText::Fields legacy;
  // A File with no blocks but an imagePath and content: the writer builds the blocks from those
  // two fields.
  legacy.name = "Legacy";
  legacy.imagePath = image;
  legacy.content = "Old text";
  // Picks the blocks array of the first item, so the checks below ignore the header.
  const auto blocksOf = [](const std::string& document) { return nlohmann::ordered_json::parse(document)["items"][0]["blocks"]; };
  TransferHeader header{"L", "L", "file", "", "", "", "2026-01-02T03:04:05.678Z"};
  EXPECT_EQ(blocksOf(Document(header, {SavedText(legacy)})).dump(),
            "[{\"type\":\"image\",\"name\":\"old.png\",\"data\":\"SU1H\"},{\"type\":\"text\",\"text\":\"Old text\"}]");

  // Missing media, empty paths and the signed source are left out.
  const SavedText gone = File({QuonContentBlock::imageBlock(folder.path() + "/gone.png"), QuonContentBlock::audioBlock(""),
                               QuonContentBlock::signedSourceBlock("[]"), QuonContentBlock::videoBlock(folder.path() + "/gone.mp4")});
  // Each of the four blocks is dropped, yet the item itself still travels with an empty blocks
  // array.
  EXPECT_EQ(blocksOf(Document(header, {gone})).dump(), "[]");

  // A stored Windows path is named after its last backslash.
  const QString windows = media("C:\\Users\\ada\\quon_images\\quon_9.png", "W");
  // The stored path has a forward slash before the backslashes, so the name is the part after the
  // last backslash, not after the last slash.
  EXPECT_EQ(blocksOf(Document(header, {File({QuonContentBlock::imageBlock(windows)})}))[0]["name"], "quon_9.png");
}

TEST_F(TransferWriter, ChunkSeamsGiveTheSameBase64) {
  QByteArray bytes;
  // 1000 bytes, with i * 7 wrapping in char; 1000 = 333 * 3 + 1, so the base64 ends with padding.
  for (int i = 0; i < 1000; ++i) bytes.append(char(i * 7));
  const SavedText file = File({QuonContentBlock::audioBlock(media("a.mp3", bytes))});
  TransferHeader header{"L", "L", "file", "", "", "", "2026-01-02T03:04:05.678Z"};
  const std::string whole = Document(header, {file});
  // With 3 or 6 the file is read in many small pieces (334 reads at 3), 999 leaves one byte for a
  // second read, and 1002 reads it all at once; each must give the same text.
  for (qint64 chunk : {3, 6, 999, 1002}) {
    setTransferReadChunkSize(chunk);
    EXPECT_EQ(Document(header, {file}), whole) << chunk;
  }
  // The chunk size is set by a free function, so it is put back to 3 * 1024 * 1024 = 3145728 bytes
  // before later writes run.
  setTransferReadChunkSize(3 * 1024 * 1024);
  // Decoding the data field must return the original 1000 bytes exactly.
  EXPECT_EQ(decodeTransferBase64(nlohmann::ordered_json::parse(whole)["items"][0]["blocks"][0]["data"].get<std::string>()), bytes);
}

TEST_F(TransferWriter, UnreadableMediaAndFailingSinksStopTheWrite) {
  // A media path that exists but cannot be read as a file.
  const SavedText file = File({QuonContentBlock::imageBlock(folder.path())});
  TransferHeader header{"L", "L", "file", "", "", "", ""};
  QByteArray bytes;
  EXPECT_THROW(writeTransferDocument(byteArraySink(bytes), header, {file}), std::runtime_error);

  QBuffer closed;  // never opened: every write fails
  // Even a File with no blocks needs header bytes, so the very first write to the unopened buffer
  // fails and throws.
  EXPECT_THROW(writeTransferDocument(deviceSink(closed), header, {File({})}), std::runtime_error);
}

TEST_F(TransferWriter, BuildGivesStoredFilesTheirPermanentIds) {
  PlovexDatabase store(test::StoreAt(folder.path() + "/quon.db"));
  SavedText::Fields f;
  f.name = "Stored";
  const SavedText stored = test::Await(store.addSavedText(SavedText(f)));
  // Captures the row id by value and blanks that row's permanent id in SQL, like a File stored
  // before ids existed.
  auto clear = [id = *stored.id()](SQLite::Database& db) {
    db.exec("UPDATE saved_texts SET quon_file_id = '' WHERE id = " + std::to_string(id));
  };
  test::Await(store.run(clear));
  // The in-memory copy is blanked too, so the build sees no id and must ask the store for one.
  const SavedText withoutId = stored.with([](SavedText::Fields& f) { f.quonFileId.clear(); });
  const QList<Library> libraries = test::Await(store.getLibraries());
  TransferHeader header{libraries[0].name(), libraries[0].name(), "library", "", "", "", ""};
  // The second File was never added to the store, so it has no row to receive an id.
  const QByteArray bytes = test::Await(buildTransferBytes(store, {withoutId, File({}, "Unsaved").with([](SavedText::Fields& f) {
                                                                  f.quonFileId.clear();
                                                                })},
                                                          header, libraries));
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(bytes.toStdString());
  const QList<SavedText> after = test::Await(store.getSavedTexts());
  // The store holds only the one File, so after[0] is the File that was given an id during the
  // build.
  EXPECT_FALSE(after[0].quonFileId().isEmpty());
  EXPECT_EQ(S(after[0].quonFileId()), document["items"][0]["quon_file_id"].get<std::string>());
  EXPECT_EQ(document["items"][1]["quon_file_id"], "");  // no row: no id
  // The header's own id was empty; the build takes the Library's permanent id from |libraries|.
  EXPECT_EQ(S(libraries[0].quonLibraryId()), document["quonLibraryId"].get<std::string>());
  // The header's createdUtc was empty, and the build fills it with a UTC time ending in "Z".
  EXPECT_TRUE(Q(document["createdUtc"].get<std::string>().c_str()).endsWith("Z"));

  // A File whose row is gone stops the build with the store's text.
  test::Await(store.deleteSavedText(*stored.id()));
  // With the row deleted, giving an id fails, and the store's message is what the build fails
  // with.
  EXPECT_EQ(test::FailureOf(buildTransferBytes(store, {withoutId}, header, libraries)), "File not found.");
}

}  // namespace
}  // namespace marrowvane
