// The reader of QUON_TRANSFER documents: decoding, the reader's checks, item to File,
// the media names, and the unique-name rule.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/portable/import_names.h"
#include "app/exchange/backup/quon_backup_reader.h"
#include "app/exchange/portable/quon_transfer.h"
#include "tests/app/exchange/exchange_test_support.h"

namespace marrowvane {
namespace {

using test::Fixture;
using test::Q;
using test::S;

struct ReaderCase {
  const char* fixture;
  bool append;
  // Expected prefix of the TransferFormatError message. Some messages continue past it with
  // details.
  const char* error;         // nullptr: accepted
  const char* transferType;  // when accepted
};

// What each document gives the import's reading steps.
const ReaderCase kReaderCases[] = {
    {"library.quon", false, nullptr, "library"},
    {"library.quon", true, nullptr, "library"},
    {"format_lower_case.quon", false, "This is not a valid QUON transfer file.", nullptr},
    {"format_number.quon", false, "This is not a valid QUON transfer file.", nullptr},
    {"format_missing.quon", false, "This is not a valid QUON transfer file.", nullptr},
    {"root_array.quon", false, "This is not a valid QUON transfer file.", nullptr},
    // No reader looks at the version: 2 and none read like 1.
    {"version_2.quon", false, nullptr, "library"},
    {"version_missing.quon", false, nullptr, "library"},
    {"transfer_type_missing.quon", true, nullptr, "library"},
    {"single_file.quon", false, nullptr, "file"},
    {"single_file.quon", true, "Select an exported QUON library.", nullptr},
    {"folder.quon", true, "Select an exported QUON library.", nullptr},
    {"items_empty.quon", false, "This transfer file contains no files.", nullptr},
    {"items_missing.quon", false, "This transfer file contains no files.", nullptr},
    {"items_not_array.quon", false, "This transfer file contains no files.", nullptr},
    // Entries that are not objects pass the checks; no File comes of them.
    {"items_not_objects.quon", false, nullptr, "library"},
    // Base64 is decoded when the media are written, not while reading.
    {"base64_invalid.quon", false, nullptr, "library"},
    {"truncated.quon", false, "The file is not valid JSON", nullptr},
    // A number too large for its type reads like a value of the wrong type.
    {"number_overflow.quon", false, nullptr, "library"},
    {"number_60_digits.quon", false, nullptr, "library"},
    {"utf8_invalid.quon", false, "The file is not valid UTF-8 text.", nullptr},
    {"utf8_truncated.quon", false, "The file is not valid UTF-8 text.", nullptr},
    {"nesting_deep.quon", false, "The file nests too deeply to be read.", nullptr},
    // Duplicate keys: the last value counts ("format" last QUON_TRANSFER, type library).
    {"duplicate_keys.quon", true, nullptr, "library"},
    // A clipboard payload goes to the clipboard receiver before any other check.
    {"clipboard_text.quon", true, nullptr, "clipboard"},
};

// Each fixture is read once, with the append flag of its row. The case expects either an error
// whose message starts with the listed text and no document, or a document of the listed
// transferType.
TEST(TransferReader, TableOfDocuments) {
  for (const ReaderCase& c : kReaderCases) {
    // Names the fixture, and append when set, in any failure inside this pass.
    SCOPED_TRACE(std::string(c.fixture) + (c.append ? " (append)" : ""));
    std::optional<TransferDocument> document;
    std::string error;
    try {
      document = readTransferDocument(QuonSource::bytes(Fixture(c.fixture)), c.append);
    } catch (const TransferFormatError& e) {
      error = e.what();
    }
    if (c.error) {
      EXPECT_FALSE(document);
      // A prefix check, since an error such as the JSON one carries more text after the listed
      // part.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      ASSERT_TRUE(document) << error;
      EXPECT_EQ(S(document->transferType), c.transferType);
    }
  }
}

// Dumps the JSON to bytes so that a case can be written inline and still go through the byte
// reader.
TransferDocument ReadDocument(const nlohmann::ordered_json& root, bool append = false) {
  return readTransferDocument(QuonSource::bytes(QByteArray::fromStdString(root.dump())), append);
}

TEST(TransferReader, TopLevelTextsAndTheirDefaults) {
  const TransferDocument library = readTransferDocument(QuonSource::bytes(Fixture("library.quon")), false);
  EXPECT_EQ(S(library.libraryName), "Fixture Library");
  EXPECT_EQ(S(library.label), "Fixture Library");
  EXPECT_EQ(S(library.quonLibraryId), "quonlib_1_00000000aaaaaaaa");
  EXPECT_EQ(library.itemCount, 2);
  EXPECT_EQ(library.preview, (QStringList{"Notes", "Second"}));
  EXPECT_EQ(library.firstItemFolder, QString("Work"));

  // items holds one number: a non-empty array passes the check. With only format and items, the
  // type is library and both names fall back to "Imported Library".
  const TransferDocument defaults = ReadDocument({{"format", "QUON_TRANSFER"}, {"items", {1}}});
  EXPECT_EQ(S(defaults.transferType), "library");
  EXPECT_EQ(S(defaults.libraryName), "Imported Library");
  EXPECT_EQ(S(defaults.label), "Imported Library");
  EXPECT_TRUE(defaults.sourceFolder1.isEmpty());
  EXPECT_TRUE(defaults.quonLibraryId.isEmpty());
  EXPECT_FALSE(defaults.firstItemFolder);  // the first entry is no object
  EXPECT_TRUE(defaults.preview.isEmpty());

  // A null label or transferType reads like a missing one. The label then falls back to
  // libraryName, giving "L", and the type to library, even with append on.
  const TransferDocument fromNulls = ReadDocument({{"format", "QUON_TRANSFER"}, {"libraryName", "L"}, {"label", nullptr},
                                                   {"transferType", nullptr}, {"items", {1}}},
                                                  true);
  EXPECT_EQ(S(fromNulls.transferType), "library");
  EXPECT_EQ(S(fromNulls.label), "L");
}

TEST(TransferReader, BytesBeforeTheFirstBraceAndAfterTheLast) {
  // A leading byte-order mark is skipped. Bytes after the closing brace, an empty input, or a raw
  // tab inside a string each make the reader throw.
  auto read = [](const QByteArray& bytes) { return readTransferDocument(QuonSource::bytes(bytes), false); };
  // A byte-order mark is not content; anything after the document is invalid JSON.
  EXPECT_NO_THROW(read("\xEF\xBB\xBF{\"format\":\"QUON_TRANSFER\",\"items\":[1]}"));
  EXPECT_THROW(read("{\"format\":\"QUON_TRANSFER\",\"items\":[1]}x"), TransferFormatError);
  EXPECT_THROW(read(QByteArray()), TransferFormatError);
  // A control character must be escaped inside a string.
  EXPECT_THROW(read("{\"format\":\"QUON_TRANSFER\",\"label\":\"a\tb\",\"items\":[1]}"), TransferFormatError);
  // The same label with the tab written as the escape \t is accepted, and decodes to a real tab.
  EXPECT_EQ(S(read("{\"format\":\"QUON_TRANSFER\",\"label\":\"a\\tb\",\"items\":[1]}").label), "a\tb");
}

TEST(TransferBase64, StrictAndPadded) {
  struct Case {
    const char* text;
    const char* decoded;  // nullptr: refused
  };
  // Only the standard alphabet with full padding is accepted. "QUI" lacks its "=" and is refused.
  // The empty string decodes to empty bytes.
  const Case cases[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QQ==", "A"}, {"", ""},
      {"QUI", nullptr},        // padding missing
      {"QUJ*", nullptr},       // outside the alphabet
      {"QU I=", nullptr},      // a blank
      {"QUJD\nQUJD", nullptr}, // a line break
      {"QUI=QUI=", nullptr},   // padding in the middle
      {"Q===", nullptr},
      {"QUJD-_==", nullptr},   // the URL alphabet is not standard Base64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.decoded) {
      // Valid text must decode to exactly these bytes, and invalid text must throw
      // TransferFormatError.
      EXPECT_EQ(decodeTransferBase64(c.text), QByteArray(c.decoded));
    } else {
      EXPECT_THROW(decodeTransferBase64(c.text), TransferFormatError);
    }
  }
}

TEST(TransferExtension, FromTheLastDotUnlessItCouldNameAnotherPlace) {
  struct Case {
    const char* name;
    const char* extension;
  };
  // The extension runs from the last dot and keeps its case, as in ".JPG" and ".gz". It falls back
  // to the given ".jpg" when there is no dot, or when the part after the last dot holds a slash,
  // backslash, colon, control character or format character. "trailing." keeps a bare ".".
  const Case cases[] = {
      {"photo.png", ".png"},           {"PHOTO.JPG", ".JPG"},          {"archive.tar.gz", ".gz"},
      {"noextension", ".jpg"},         {"x./../../tmp/evil", ".jpg"},  {"..\\..\\evil.png", ".png"},
      {"a.b\\c", ".jpg"},              {"a.b:c", ".jpg"},              {"clip.mp\x01" "4", ".jpg"},
      {"tab.p\tng", ".jpg"},           {"trailing.", "."},             {"", ".jpg"},
      {"bidi.\xE2\x80\xAEgnp", ".jpg"},  // a format character that turns text around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(S(transferExtension(Q(c.name), QStringLiteral(".jpg"))), c.extension);
  }
}

TEST(TransferName, SafeStems) {
  struct Case {
    const char* label;
    const char* stem;
  };
  // Trims, then turns spaces into underscores and drops characters such as colon and slashes. A
  // stem left empty becomes QUON_Transfer. In the last case the leading non-ASCII bytes vanish but
  // the underscore made from the space stays, giving "_x".
  const Case cases[] = {
      {"Two Words", "Two_Words"}, {"  padded  ", "padded"},     {"a:b/c\\d", "abcd"},
      {"\xC3\xA9t\xC3\xA9", "t"}, {"\xC3\xA9\xC3\xA8", "QUON_Transfer"}, {"", "QUON_Transfer"},
      {"Work - Notes_1", "Work_-_Notes_1"}, {"\xC3\xA9 x", "_x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(S(safeTransferName(Q(c.label))), c.stem);
  }
}

class ItemToFile : public ::testing::Test {
 protected:
  ImportMediaFolders::Options options() {
    ImportMediaFolders::Options o;
    o.documentsFolder = documents.path();
    // A fixed clock, so every media folder is named import_1700000000000000 and its paths can be
    // written out in the tests.
    o.nowMicros = [] { return qint64(1700000000000000); };
    return o;
  }
  QList<SavedText> read(const QByteArray& bytes, ImportMediaFolders& media,
                        TransferItemRules rules = TransferItemRules::import(false)) {
    const TransferDocument document = readTransferDocument(QuonSource::bytes(bytes), false, rules);
    // Every File read here gets library id 9.
    return readTransferFiles(document, rules, media, 9);
  }
  QList<SavedText> read(const char* fixture, ImportMediaFolders& media,
                        TransferItemRules rules = TransferItemRules::import(false)) {
    return read(Fixture(fixture), media, rules);
  }
  QTemporaryDir documents;
};

TEST_F(ItemToFile, EveryKindOfBlock) {
  ImportMediaFolders media(options());
  const QList<SavedText> files = read("library.quon", media);
  ASSERT_EQ(files.size(), 2);
  const SavedText& notes = files[0];
  EXPECT_EQ(S(notes.name()), "Notes");
  EXPECT_EQ(notes.libraryId(), 9);
  EXPECT_EQ(S(notes.quonFileId()), "quon_1_00000000bbbbbbbb");
  EXPECT_EQ(S(notes.folder()), "Work");
  EXPECT_EQ(S(notes.content()), "Hello\n\nWorld");
  EXPECT_EQ(notes.createdAt(), 0);  // the store stamps the moment of insertion
  const QString images = documents.path() + "/quon_images/import_1700000000000000/";
  const QString pdfs = documents.path() + "/quon_pdfs/import_1700000000000000/";
  ASSERT_EQ(notes.blocks().size(), 6);
  // Media files are named kind_item_block plus the extension: image_0_1.png is item 0, block 1.
  EXPECT_EQ(notes.blocks()[1], QuonContentBlock::imageBlock(images + "image_0_1.png"));
  // An empty title stays empty; the display is taken as written.
  EXPECT_EQ(notes.blocks()[2], QuonContentBlock::pdfBlock(pdfs + "document_0_2.pdf", QString(), "inline"));
  // The audio extension keeps its upper case, WAV.
  EXPECT_EQ(S(notes.blocks()[3].audioPath()), S(documents.path() + "/quon_audio/import_1700000000000000/audio_0_3.WAV"));
  EXPECT_EQ(S(notes.blocks()[4].videoPath()), S(documents.path() + "/quon_videos/import_1700000000000000/video_0_4.mp4"));
  EXPECT_EQ(notes.imagePath(), images + "image_0_1.png");
  EXPECT_EQ(test::ReadAll(pdfs + "document_0_2.pdf"), QByteArray("%PDF-1.4 fixture"));

  const SavedText& second = files[1];
  EXPECT_TRUE(second.isLocked());
  EXPECT_EQ(S(second.fileType()), "list");
  EXPECT_TRUE(second.folder().isEmpty());

  // Appending drops the ids so the store makes new ones.
  ImportMediaFolders again(options());
  // Import rules with append on drop the File id, so the store makes a new one.
  EXPECT_TRUE(read("library.quon", again, TransferItemRules::import(true))[0].quonFileId().isEmpty());
}

TEST_F(ItemToFile, OddValuesTakeTheirTextFormAndDefaults) {
  ImportMediaFolders media(options());
  const QList<SavedText> files = read("values_odd.quon", media);
  ASSERT_EQ(files.size(), 1);
  const SavedText& file = files[0];
  // A value of another type takes its JSON text: the name reads 12 and Folder 1 reads true.
  EXPECT_EQ(S(file.name()), "12");
  EXPECT_EQ(S(file.folder()), "true");
  EXPECT_FALSE(file.isLocked());  // the string "true" is not the value true
  EXPECT_EQ(S(file.fileType()), "normal");
  ASSERT_EQ(file.blocks().size(), 3);
  EXPECT_EQ(S(file.blocks()[0].text()), "5");
  // Positions count every entry, also skipped ones.
  EXPECT_TRUE(file.blocks()[1].pdfPath().endsWith("/document_0_1.pdf"));
  EXPECT_EQ(S(file.blocks()[1].pdfTitle()), "PDF document");
  EXPECT_EQ(S(file.blocks()[2].pdfTitle()), "n.pdf");       // a null title falls back to the name
  // The display must be exactly "inline"; any other value falls back to "open".
  EXPECT_EQ(S(file.blocks()[2].pdfDisplay()), "open");      // "INLINE" is not "inline"
  EXPECT_EQ(S(file.content()), "5");
}

TEST_F(ItemToFile, HostileNamesStayInsideTheOperationsFolders) {
  ImportMediaFolders media(options());
  const QList<SavedText> files = read("extension_hostile.quon", media);
  ASSERT_EQ(files.size(), 1);
  // Every media file written, listed relative to the documents folder. Each of the eight blocks
  // wrote one file inside its kind's import folder, named by position.
  const QStringList written = test::FilesBelow(documents.path());
  const QStringList expected = {
      "quon_audio/import_1700000000000000/audio_0_2.mp3",   "quon_images/import_1700000000000000/image_0_0.jpg",
      "quon_images/import_1700000000000000/image_0_1.png",  "quon_images/import_1700000000000000/image_0_4.jpg",
      "quon_images/import_1700000000000000/image_0_6.JPG",  "quon_images/import_1700000000000000/image_0_7.jpg",
      "quon_pdfs/import_1700000000000000/document_0_5.pdf", "quon_videos/import_1700000000000000/video_0_3.mp4",
  };
  EXPECT_EQ(written, expected);
  // The media object's own record holds the same eight files.
  EXPECT_EQ(media.written().size(), 8);
}

TEST_F(ItemToFile, InvalidBase64AnywhereFailsBeforeAnythingIsWritten) {
  ImportMediaFolders media(options());
  // The second item's audio is invalid: the first item's image is not written either.
  EXPECT_THROW(read("base64_late_item.quon", media), TransferFormatError);
  // Base64 is checked for every item before any media is written. Not even a folder is made, so
  // removeWritten has nothing to remove.
  EXPECT_TRUE(media.written().isEmpty());
  EXPECT_TRUE(test::FilesBelow(documents.path()).isEmpty());
  media.removeWritten();
  EXPECT_TRUE(test::FilesBelow(documents.path()).isEmpty());
  EXPECT_TRUE(QDir(documents.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ItemToFile, NoBlocksGivesOneEmptyTextBlock) {
  ImportMediaFolders media(options());
  // An empty blocks array gives one empty text block. An item with no fields is named "Imported
  // File".
  const QList<SavedText> files =
      read(QByteArray(R"({"format":"QUON_TRANSFER","items":[{"name":"Empty","blocks":[]},{}]})"), media);
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files[0].blocks(), QList<QuonContentBlock>{QuonContentBlock::textBlock({})});
  EXPECT_TRUE(files[0].content().isEmpty());
  EXPECT_EQ(S(files[1].name()), "Imported File");
}

// The data of a media block is the text of a JSON string: an escape of an ASCII
// character counts as that character, as when the whole document is decoded at once,
// in a portable document and in a backup alike.
TEST_F(ItemToFile, EscapesInsideTheBase64AreTheCharactersTheyStandFor) {
  const struct {
    const char* what;
    const char* data;       // inside the quotes, as written
    const char* decoded;    // nullptr: invalid Base64
  } cases[] = {
      {"plain", "QUJD", "ABC"},
      {"an escaped letter", "\\u0051UJD", "ABC"},
      {"an escaped slash", "Pz8\\/", "???"},
      {"an escaped padding", "QUI\\u003d", "AB"},
      {"an escaped line break", "QUJD\\nQUJD", nullptr},
      {"an escaped letter beyond ASCII", "QUJ\\u00e9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The data is pasted in raw, so each escape reaches the JSON parser as written.
    const QByteArray block = QByteArray(R"({"type":"image","name":"a.png","data":")") + c.data + "\"}";
    // A portable document.
    QTemporaryDir folder;
    // Each case gets its own folder, used by both the portable read and the backup read.
    ImportMediaFolders::Options o = options();
    o.documentsFolder = folder.path();
    ImportMediaFolders media(o);
    const QByteArray portable = R"({"format":"QUON_TRANSFER","items":[{"blocks":[)" + block + "]}]}";
    std::optional<QList<SavedText>> files;
    try {
      files = read(portable, media);
    } catch (const TransferFormatError& e) {
      EXPECT_STREQ(e.what(), "A media block holds invalid Base64 data.");
    }
    // A document must be read exactly when the case expects decoded bytes. Otherwise the Base64
    // error above must have been thrown.
    ASSERT_EQ(files.has_value(), c.decoded != nullptr);
    if (files) EXPECT_EQ(test::ReadAll(files->at(0).blocks()[0].imagePath()), QByteArray(c.decoded));
    // The same block in a backup.
    const QString backup = folder.path() + "/b.quonbackup";
    // The same block inside a backup document, which must decode or fail just as the portable one
    // did.
    test::WriteAll(backup, R"({"format":"QUON_BACKUP","libraries":[{"items":[{"blocks":[)" + block + "]}]}]}");
    std::string refused;
    try {
      const BackupSummary summary = readBackupSummary(backup);
      ImportMediaFolders::Options r = o;
      // The backup reader writes through its own media object, with the prefix restore_.
      r.prefix = "restore_";
      ImportMediaFolders restored(r);
      const RestoreRows rows = readBackupRows(backup, summary, restored);
      if (c.decoded) EXPECT_EQ(test::ReadAll(rows.files[0].blocks()[0].imagePath()), QByteArray(c.decoded));
    } catch (const TransferFormatError& e) {
      refused = e.what();
    }
    // A valid case must not throw. An invalid one must fail with the same message the portable
    // reader gave.
    EXPECT_EQ(refused, c.decoded ? "" : "A media block holds invalid Base64 data.");
  }
}

TEST(ImportMediaFoldersTest, ANewSubFolderEveryTime) {
  QTemporaryDir documents;
  ImportMediaFolders::Options options;
  options.documentsFolder = documents.path();
  options.nowMicros = [] { return qint64(42); };
  ImportMediaFolders first(options);
  // Two objects made in the same microsecond: the second takes import_43 instead of import_42.
  ImportMediaFolders second(options);  // the same microsecond: the next one is taken
  EXPECT_TRUE(first.folder(MediaKind::Image).endsWith("/quon_images/import_42"));
  EXPECT_TRUE(second.folder(MediaKind::Image).endsWith("/quon_images/import_43"));
  // A name with any path part, such as "../" or a subfolder, is refused.
  EXPECT_THROW(first.write(MediaKind::Image, "../x.png", "x"), MediaStoreError);
  EXPECT_THROW(first.write(MediaKind::Image, "a/b.png", "x"), MediaStoreError);
  // With two of the four kind flags off, Audio gets no folder and writing audio throws.
  options.kinds = {true, true, false, false};
  ImportMediaFolders partial(options);
  EXPECT_TRUE(partial.folder(MediaKind::Audio).isEmpty());
  EXPECT_THROW(partial.write(MediaKind::Audio, "a.mp3", "x"), MediaStoreError);
}

// The unique-name rule of an import.
TEST(ImportNames, UniqueNames) {
  auto file = [](const char* name, const char* folder1, const char* folder2, qint64 library = 1) {
    SavedText::Fields f;
    f.name = Q(name);
    f.folder = Q(folder1);
    f.folder2 = Q(folder2);
    f.libraryId = library;
    return SavedText(f);
  };
  // Library 1 holds Notes in Work and notes (2) in work, Plan in Work / 2024, Notes in Home, Other
  // in Trips / June, and one File with no folder. Lib2 is in library 2.
  const QList<SavedText> files = {
      file("Notes", "Work", ""),     file("notes (2)", "work", ""), file("Plan", "Work", "2024"),
      file("Notes", "Home", ""),     file("Other", "Trips", "June"), file("Lib2", "Elsewhere", "", 2),
      file("Unfiled", "", ""),
  };
  struct Case {
    const char* what;
    QString result;
    const char* expected;
  };
  // Matching ignores case. "NOTES" in work collides with Notes and with notes (2), so it becomes
  // NOTES (3). Plan is free without a Folder 2, since the existing Plan sits under 2024. A blank
  // Library name counts as "Imported Library", whose (2) is taken as well, giving (3).
  const Case cases[] = {
      {"free name", import_names::fileNameInPath(files, 1, "Ideas", "Work", ""), "Ideas"},
      {"taken in any case, its (2) too", import_names::fileNameInPath(files, 1, "NOTES", "work", ""), "NOTES (3)"},
      {"trimmed", import_names::fileNameInPath(files, 1, "  Ideas  ", "Work", ""), "Ideas"},
      {"blank is the base", import_names::fileNameInPath(files, 1, "   ", "Work", ""), "Imported File"},
      {"other Folder 2 is free", import_names::fileNameInPath(files, 1, "Plan", "Work", ""), "Plan"},
      {"same pair", import_names::fileNameInPath(files, 1, "plan", "WORK", "2024"), "plan (2)"},
      {"other Library is free", import_names::fileNameInPath(files, 1, "Lib2", "Elsewhere", ""), "Lib2"},
      {"Folder 1 taken in other case", import_names::folderName(files, 1, "WORK"), "WORK (2)"},
      {"Folder 1 free", import_names::folderName(files, 1, "Recipes"), "Recipes"},
      {"Folder 1 blank", import_names::folderName(files, 1, ""), "Imported Folder"},
      {"Folder 1 of another Library", import_names::folderName(files, 1, "Elsewhere"), "Elsewhere"},
      {"Folder 2 taken under its Folder 1", import_names::folder2Name(files, 1, "work", "2024"), "2024 (2)"},
      {"Folder 2 free under another Folder 1", import_names::folder2Name(files, 1, "Home", "2024"), "2024"},
      {"Folder 2 blank", import_names::folder2Name(files, 1, "Work", " "), "Imported Folder"},
      {"Library taken", import_names::libraryName("my library", {"My Library", "Other"}), "my library (2)"},
      {"Library free", import_names::libraryName("New", {"My Library"}), "New"},
      {"Library blank", import_names::libraryName("", {"Imported Library", "Imported Library (2)"}), "Imported Library (3)"},
  };
  // The case's description is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(S(c.result), c.expected) << c.what;
}

}  // namespace
}  // namespace marrowvane
