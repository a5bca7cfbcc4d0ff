// The backup document: its writer, the streamed reader's two passes (with buffers
// small enough that every seam is crossed) and the restore's transaction.
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/backup/quon_backup.h"
#include "app/exchange/backup/quon_backup_reader.h"
#include "app/exchange/portable/quon_transfer.h"
#include "backup_test_support.h"

namespace marrowvane {
namespace {

using Json = nlohmann::ordered_json;
using test::Await;
using test::Installation;
using test::Q;
using test::S;
using test::Sha256;

// Returns an object's keys in the order they were parsed. ordered_json keeps that order, so the
// tests can check the writer's member order.
std::vector<std::string> KeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Returns only the permission bits of the file's mode, or -1 when stat fails. The mask drops the
// file-type bits.
int ModeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The reader's buffers at their defaults, and as small as they go.
const BackupReadOptions kDefault{};
// Each parametrized suite runs once with the defaults and once with these tiny sizes. Every result
// must therefore be the same wherever the reads happen to split tokens, UTF-8 sequences or Base64
// runs.
const BackupReadOptions kTiny{16, 4, 8, 3, 16};

// Each test starts from a freshly filled sample installation. The target is written next to it in
// the same temporary root.
class BackupWriter : public ::testing::Test {
 protected:
  void SetUp() override { test::FillSample(source); }

  // Parses the whole written file, so any JSON that is not well formed fails the test here.
  Json written(const QString& path) { return Json::parse(test::ReadAll(path).toStdString()); }

  QTemporaryDir root;
  Installation source{root.path() + "/source"};
  QString target = root.path() + "/QUON_Backup.quonbackup";
};

TEST_F(BackupWriter, WritesTheFormatInItsOrder) {
  // A row with an empty key is left out.
  source.exec("INSERT INTO app_settings (setting_key, setting_value) VALUES ('', 'orphan')");
  saveQuonBackup(target, source.snapshot());
  const QByteArray bytes = test::ReadAll(target);
  const Json document = written(target);
  // Compact: exactly what the compact writer makes of the same value.
  EXPECT_EQ(document.dump(), bytes.toStdString());
  // Checks the top-level member order exactly: format, version, createdUtc, settings, libraries.
  EXPECT_EQ(KeysOf(document), (std::vector<std::string>{"format", "version", "createdUtc", "settings", "libraries"}));
  EXPECT_EQ(document["format"], "QUON_BACKUP");
  EXPECT_EQ(document["version"], 1);
  // createdUtc must be UTC with milliseconds, for example "2024-05-06T07:08:09.123Z".
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                  .match(Q(document["createdUtc"].get<std::string>().c_str()))
                  .hasMatch());

  const Json& settings = document["settings"];
  EXPECT_FALSE(settings.contains(""));
  EXPECT_EQ(settings["security_answer_hash"], "0123456789abcdef");
  EXPECT_EQ(settings["global_trigger"], "\"; \xe2\x86\x92\n");
  EXPECT_EQ(settings.size(), source.settings().size());

  // Libraries by name without regard to case, each with its Files by name.
  std::vector<std::string> libraries;
  for (const Json& library : document["libraries"]) {
    EXPECT_EQ(KeysOf(library), (std::vector<std::string>{"id", "name", "quon_library_id", "items"}));
    EXPECT_TRUE(library["id"].is_number_integer());
    EXPECT_EQ(library["quon_library_id"].get<std::string>().rfind("quonlib_", 0), 0u);
    libraries.push_back(library["name"]);
  }
  // Sorted without regard to case, "archive" comes first. A case-sensitive sort would put "My
  // Library" and "Work" before it. "Gone" was deleted and does not appear.
  EXPECT_EQ(libraries, (std::vector<std::string>{"archive", "My Library", "Work"}));
  // Index 2 is "Work" in the order checked above.
  const Json& work = document["libraries"][2];
  std::vector<std::string> names;
  for (const Json& item : work["items"]) names.push_back(item["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Media", "Only missing", "Signed"}));

  // Items are the portable format's: the missing image left out, media whole in Base64.
  const Json& media = work["items"][0];
  // Item members come in the portable format's order. There is no row id and no library id inside
  // an item.
  EXPECT_EQ(KeysOf(media), (std::vector<std::string>{"quon_file_id", "name", "folder", "folder2", "isLocked",
                                                      "fileType", "createdAt", "updatedAt", "blocks"}));
  std::vector<std::string> types;
  for (const Json& block : media["blocks"]) types.push_back(block["type"]);
  // Seven blocks were stored, but the image whose file was never written is left out, leaving six.
  EXPECT_EQ(types, (std::vector<std::string>{"text", "image", "pdf", "audio", "video", "text"}));
  // The 300001-byte video travels whole. Its Base64 decodes to the same Noise bytes.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(media["blocks"][4]["data"])), test::Noise(300001, 2));
  // An empty PDF title and the "inline" display are kept as given.
  EXPECT_EQ(media["blocks"][2]["title"], "");
  EXPECT_EQ(media["blocks"][2]["display"], "inline");
  // "signed_source" does not travel.
  EXPECT_EQ(work["items"][2]["blocks"].size(), 1u);
  // "Only missing" is written with an empty block array. The single empty text block appears only
  // when restoring.
  EXPECT_EQ(work["items"][1]["blocks"], Json::array());
}

TEST_F(BackupWriter, TheFileIsItsOwnersOnlyAlsoWhenItReplacesAnother) {
  // The earlier file is made readable by group and others first, to show that the new file does
  // not inherit those bits.
  test::WriteAll(target, "earlier");
  ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
  ASSERT_EQ(ModeOf(target), 0644);
  std::vector<std::pair<qint64, qint64>> progress;
  saveQuonBackup(target, source.snapshot(), [&](qint64 done, qint64 total) { progress.emplace_back(done, total); });
  // After replacing a 0644 file, the result must be readable and writable by its owner only.
  EXPECT_EQ(ModeOf(target), 0600);
  EXPECT_EQ(written(target)["format"], "QUON_BACKUP");
  ASSERT_FALSE(progress.empty());
  // The last progress report must say done equals total.
  EXPECT_EQ(progress.back().first, progress.back().second);
  // Done values never go down from one report to the next.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].first, progress[i].first);
}

TEST_F(BackupWriter, AFailureMidWriteKeepsTheEarlierFile) {
  test::WriteAll(target, "earlier backup");
  // A media "file" that is a folder fails the read after the first Libraries went out.
  const QString folder = source.documents() + "/quon_images/not_a_file.png";
  QDir().mkpath(folder);
  // "zzz Last" sorts after every other Library, so the broken File comes after earlier Libraries
  // were already written. That makes the failure happen mid-write.
  const Library last = source.library("zzz Last");
  source.file(last.id(), "Broken", {QuonContentBlock::imageBlock(folder)});
  try {
    saveQuonBackup(target, source.snapshot());
    FAIL() << "the write went through";
  } catch (const std::exception& e) {
    // The error text must name the media path that could not be read.
    EXPECT_NE(std::string(e.what()).find("not_a_file.png"), std::string::npos) << e.what();
  }
  // The earlier backup keeps its exact content.
  EXPECT_EQ(test::ReadAll(target), "earlier backup");
  // Nothing of the attempt is left beside it.
  EXPECT_EQ(test::FilesBelow(root.path()).filter(QRegularExpression("^[^/]*$")), QStringList{"QUON_Backup.quonbackup"});
}

// The snapshot assigns a "quon_" id to a File stored with an empty one, and saves it to the store
// as well. The second loop reads the store and expects that same id.
TEST_F(BackupWriter, TheSnapshotGivesAFileWithoutIdItsPermanentOne) {
  source.exec("UPDATE saved_texts SET quon_file_id = '' WHERE name = 'Text only'");
  const BackupSnapshot snapshot = source.snapshot();
  QString given;
  for (const SavedText& file : snapshot.files)
    if (file.name() == "Text only") given = file.quonFileId();
  EXPECT_TRUE(given.startsWith("quon_")) << S(given);
  for (const SavedText& file : source.files())
    if (file.name() == "Text only") {
      EXPECT_EQ(file.quonFileId(), given);
    }
}

// --- the first pass -----------------------------------------------------------------

class BackupSummaries : public ::testing::TestWithParam<BackupReadOptions> {
 protected:
  // Numbers each written case (case1, case2, …), so no case overwrites a file another case still
  // relies on.
  QString write(const QByteArray& bytes) {
    const QString path = root.path() + QStringLiteral("/case%1.quonbackup").arg(++count);
    test::WriteAll(path, bytes);
    return path;
  }
  // The summary's failure text; empty when it passes.
  std::string failure(const QByteArray& bytes) {
    try {
      // Passes no progress callback and uses the suite's buffer sizes.
      readBackupSummary(write(bytes), {}, GetParam());
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  BackupSummary summary(const QByteArray& bytes) { return readBackupSummary(write(bytes), {}, GetParam()); }

  QTemporaryDir root;
  int count = 0;
};

// Exact failure texts. Some cases compare them as prefixes, where the reader appends parser
// detail.
constexpr const char* kNotValid = "This is not a valid QUON backup.";
constexpr const char* kNoLibraries = "This backup contains no libraries.";
constexpr const char* kBadBase64 = "A media block holds invalid Base64 data.";
constexpr const char* kBadUtf8 = "The file is not valid UTF-8 text.";

TEST_P(BackupSummaries, RefusesWhatIsNoBackup) {
  const QByteArray image = R"({"type":"image","name":"a.png","data":)";
  // The expected message is a prefix, because JSON errors carry the parser's detail after it. The
  // cases also fix the order of checks: invalid UTF-8 is reported even after a JSON error, a JSON
  // error before a wrong format, and a repeated "format" key takes its last value.
  const struct {
    const char* what;
    QByteArray bytes;
    std::string message;  // a prefix
  } cases[] = {
      {"empty", "", "The selected backup is empty."},
      {"a portable file", R"({"format":"QUON_TRANSFER","version":1,"items":[{"name":"A"}],"libraries":[{}]})", kNotValid},
      {"a root array", R"([{"format":"QUON_BACKUP","libraries":[{}]}])", kNotValid},
      {"format in lower case", R"({"format":"quon_backup","libraries":[{}]})", kNotValid},
      {"format not a string", R"({"format":["QUON_BACKUP"],"libraries":[{}]})", kNotValid},
      {"no format", R"({"libraries":[{}]})", kNotValid},
      {"no libraries", R"({"format":"QUON_BACKUP"})", kNoLibraries},
      {"libraries empty", R"({"format":"QUON_BACKUP","libraries":[]})", kNoLibraries},
      {"libraries an object", R"({"format":"QUON_BACKUP","libraries":{"a":{}}})", kNoLibraries},
      {"the format last wins", R"({"format":"QUON_BACKUP","format":"X","libraries":[{}]})", kNotValid},
      {"truncated", R"({"format":"QUON_BACKUP","libraries":[{"items":[{"blocks":[)" + image + R"("QUJD)",
       "The file is not valid JSON: "},
      {"trailing text", R"({"format":"QUON_BACKUP","libraries":[{}]} x)", "The file is not valid JSON: "},
      {"a JSON error beats the format", R"({"format":"X","libraries":[]},)", "The file is not valid JSON: "},
      {"a picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kBadUtf8},
      {"invalid UTF-8 in a name", "{\"format\":\"QUON_BACKUP\",\"libraries\":[{\"name\":\"\xff\"}]}", kBadUtf8},
      {"invalid UTF-8 after a JSON error", "{\"format\":\"QUON_BACKUP\",,\"name\":\"\xc3\"}", kBadUtf8},
      {"UTF-8 cut off at the end", "{\"format\":\"QUON_BACKUP\",\"libraries\":[{}]}\xe2\x82", kBadUtf8},
      {"nested too deeply",
       R"({"format":"QUON_BACKUP","libraries":[{"x":)" + QByteArray(600, '[') + QByteArray(600, ']') + "}]}",
       "The file nests too deeply to be read."},
  };
  // Compares only the first message.size() characters of the failure.
  for (const auto& c : cases) {
    const std::string message = failure(c.bytes);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what << ": " << message;
  }
}

// Read a chunk at a time, a sequence of several bytes may be cut anywhere: the name
// is shifted by one byte at a time so that every seam falls into every sequence.
TEST_P(BackupSummaries, ChecksUtf8AcrossTheReadsSeams) {
  // Each valid case uses only well-formed two-, three- and four-byte sequences. Each invalid one
  // breaks a single UTF-8 rule.
  const struct {
    const char* what;
    QByteArray text;
    bool valid;
  } cases[] = {
      {"two, three and four bytes", "\xc3\xa9\xe2\x86\x92\xf0\x9f\x93\x9a\xef\xbf\xbd", true},
      {"an overlong slash", "\xc0\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a lead without its continuation", "\xe2\x86x", false},
      {"a continuation alone", "a\x86", false},
  };
  for (const auto& c : cases) {
    // Padding of 0 to 19 bytes moves the name against the read boundaries. With the tiny buffers,
    // every seam falls inside every sequence.
    for (int shift = 0; shift < 20; ++shift) {
      // The text appears twice, so a sequence also starts right after another one.
      const QByteArray bytes = R"({"format":"QUON_BACKUP","pad":")" + QByteArray(shift, 'p') +
                               R"(","libraries":[{"name":")" + c.text + c.text + R"("}]})";
      // A valid name must give no failure at all, not just a different message.
      EXPECT_EQ(failure(bytes), c.valid ? "" : kBadUtf8) << c.what << ", shifted by " << shift;
    }
  }
}

TEST_P(BackupSummaries, ChecksTheBase64OfMediaBlocksOnly) {
  // Wraps one block in a single Library and a single item.
  auto backup = [](const QByteArray& block) {
    return R"({"format":"QUON_BACKUP","libraries":[{"items":[{"blocks":[)" + block + "]}]}]}";
  };
  // Rules shown by the cases: padding is required, and line breaks and characters outside the
  // alphabet are refused. The JSON escape \/ counts as "/". Data is checked only for media types,
  // even when it comes before "type". The last "data" key wins.
  const struct {
    const char* what;
    QByteArray block;
    bool valid;
  } cases[] = {
      {"padded", R"({"type":"image","data":"QUJDRA=="})", true},
      {"escaped slash", R"({"type":"pdf","data":"Pz8\/"})", true},
      {"data before type", R"({"data":"QUJD","name":"x.png","type":"image"})", true},
      {"empty data", R"({"type":"audio","data":""})", true},
      {"unpadded", R"({"type":"image","data":"QUJDRA"})", false},
      {"padding in the middle", R"({"type":"video","data":"QQ==QUJD"})", false},
      {"a line break", R"({"type":"image","data":"QUJD\nQUJD"})", false},
      {"a character outside the alphabet", R"({"type":"image","data":"QU*D"})", false},
      {"beyond ASCII", "{\"type\":\"image\",\"data\":\"QUJ\xc3\xa9\"}", false},
      {"the text of a number", R"({"type":"image","data":12})", false},
      {"invalid data in a text block", R"({"type":"text","text":"t","data":"***"})", true},
      {"invalid data in an unknown block", R"({"type":"sticker","data":"***"})", true},
      {"the last data counts", R"({"type":"image","data":"***","data":"QUJD"})", true},
  };
  // A valid block must pass with an empty failure. An invalid one fails with exactly the Base64
  // message.
  for (const auto& c : cases) {
    const std::string message = failure(backup(c.block));
    EXPECT_EQ(message, c.valid ? "" : kBadBase64) << c.what;
  }
}

TEST_P(BackupSummaries, CountsLibrariesAndTheirItems) {
  // Every entry of "libraries" counts as a Library, even the number 5 and an entry without items.
  // Items are counted only where "items" is an array.
  const BackupSummary counted = summary(
      R"({"format":"QUON_BACKUP","createdUtc":"2024-05-06T07:08:09.123Z","libraries":[5,{"items":[1,{},"x"]},)"
      R"({"items":{"a":{}}},{"items":[{}],"items":[{},{}]},{"name":"no items"}]})");
  EXPECT_EQ(S(counted.createdUtc), "2024-05-06T07:08:09.123Z");
  EXPECT_EQ(counted.libraryCount, 5);
  EXPECT_EQ(counted.fileCount, 5);  // 3 + 0 + 2 (the last "items") + 0
  // The confirmation text lists file name, creation time and the two counts, followed by a blank
  // line and the warning.
  EXPECT_EQ(restoreConfirmationText(counted, "QUON_Backup_20240506_0708.quonbackup").toStdString(),
            "Backup: QUON_Backup_20240506_0708.quonbackup\n"
            "Created: 2024-05-06T07:08:09.123Z\n"
            "Libraries: 5\n"
            "Files: 5\n"
            "\n"
            "Restore will replace all Libraries, Files, pictures, PDFs, and QUON settings currently on this device "
            "with the contents of this backup.");

  // The last "libraries" counts; a created value that is no text shows as its JSON.
  const BackupSummary last = summary(
      R"({"format":"QUON_BACKUP","libraries":[{"items":[{},{}]}],"createdUtc":17,"libraries":[{"items":[{}]}]})");
  EXPECT_EQ(last.libraryCount, 1);
  EXPECT_EQ(last.fileCount, 1);
  // The non-text createdUtc 17 is shown as its JSON text, "17".
  EXPECT_EQ(S(last.createdUtc), "17");
  // Without createdUtc, the "Created:" line is left out entirely.
  EXPECT_EQ(restoreConfirmationText(summary(R"({"format":"QUON_BACKUP","libraries":[{}]})"), "b.quonbackup")
                .startsWith("Backup: b.quonbackup\nLibraries: 1\nFiles: 0\n\n"),
            true);
}

// Names the two instantiations Default and Tiny in the test names.
INSTANTIATE_TEST_SUITE_P(Buffers, BackupSummaries, ::testing::Values(kDefault, kTiny),
                         [](const auto& info) { return info.index == 0 ? "Default" : "Tiny"; });

// --- the second pass ----------------------------------------------------------------

class BackupRows : public ::testing::TestWithParam<BackupReadOptions> {
 protected:
  // Runs both passes the way a restore does. The summary is read first and handed to the row pass.
  RestoreRows read(const QByteArray& bytes) {
    const QString path = root.path() + "/backup.quonbackup";
    test::WriteAll(path, bytes);
    const BackupSummary summary = readBackupSummary(path, {}, GetParam());
    ImportMediaFolders::Options folders;
    folders.documentsFolder = documents;
    folders.prefix = "restore_";
    // A fixed clock makes the set folder "restore_1700000000000000", so restored() can predict
    // every path.
    folders.nowMicros = [] { return qint64(1700000000000000); };
    ImportMediaFolders media(folders);
    return readBackupRows(path, summary, media, {}, GetParam());
  }
  QString restored(const char* folder, const char* name) {
    return documents + "/" + folder + "/restore_1700000000000000/" + name;
  }

  QTemporaryDir root;
  QString documents = root.path() + "/documents";
};

TEST_P(BackupRows, BuildsLibrariesFilesAndSettingsByTheRestoreRules) {
  const QByteArray video = test::Noise(5000, 3).toBase64();
  // The input mixes duplicate keys, strings standing for numbers, odd names, entries that are not
  // objects, and blocks with no usable data.
  const RestoreRows rows = read(
      R"({"format":"QUON_BACKUP","settings":{"a":"1","n":null,"num":5,"a":"2"},"libraries":[)"
      R"({"id":"7","name":"Seven","quon_library_id":"  ","items":[)"
      R"({"name":"First","quon_file_id":"quon_1_00000000aaaaaaaa","folder":"F","folder2":"G","isLocked":true,)"
      R"("fileType":"list","createdAt":"12","updatedAt":1.5,"blocks":[)"
      R"({"type":"image","name":"pic.PNG","data":"UE5H"},{"type":"text","text":"t1"},)"
      R"({"type":"pdf","name":"r.pdf","data":"JVBERg=="},{"type":"pdf","name":"s.pdf","title":"","display":"inline","data":"JVBERg=="},)"
      R"({"type":"audio","data":"QVVE"},{"type":"video","name":"clip.m:ov","data":")" + video + R"("},)"
      R"({"type":"text","text":"t2"},"skipped"]},)"
      R"({"isLocked":"true","blocks":[{"type":"image","data":""},{"type":"sticker","data":"***"}]}]},)"
      R"("not a library",)"
      R"({"quon_library_id":" quonlib_kept ","items":[{"blocks":[{"data":"QUJD","type":"image"},{"type":"pdf","data":"JVBE"}]}]},)"
      R"({"id":3.5,"name":"Float"}]})");

  // The string "not a library" builds no row, leaving three.
  ASSERT_EQ(rows.libraries.size(), 3);
  // The string "7" is taken as id 7.
  EXPECT_EQ(rows.libraries[0].id(), 7);
  EXPECT_EQ(S(rows.libraries[0].name()), "Seven");
  EXPECT_TRUE(rows.libraries[0].quonLibraryId().startsWith("quonlib_"));  // blank: a new one
  // No numeric id: the number of Library rows built before it, plus one.
  EXPECT_EQ(rows.libraries[1].id(), 2);
  // A Library without a name gets "Library".
  EXPECT_EQ(S(rows.libraries[1].name()), "Library");
  EXPECT_EQ(S(rows.libraries[1].quonLibraryId()), " quonlib_kept ");  // taken untrimmed
  // 3.5 is not an integer, so this Library gets 2 rows before it plus one, which is 3.
  EXPECT_EQ(rows.libraries[2].id(), 3);

  ASSERT_EQ(rows.files.size(), 3);
  const SavedText& first = rows.files[0];
  EXPECT_EQ(first.libraryId(), 7);
  EXPECT_EQ(S(first.quonFileId()), "quon_1_00000000aaaaaaaa");
  EXPECT_EQ(S(first.folder()), "F");
  EXPECT_EQ(S(first.folder2()), "G");
  EXPECT_TRUE(first.isLocked());
  EXPECT_EQ(S(first.fileType()), "list");
  // The string "12" reads as 12.
  EXPECT_EQ(first.createdAt(), 12);
  EXPECT_EQ(first.updatedAt(), 0);  // not an integer
  EXPECT_FALSE(first.id().has_value());
  // The bare string "skipped" is no block, so 8 entries give 7 blocks.
  ASSERT_EQ(first.blocks().size(), 7);
  // Media are named kind_item_block, and keep the extension of the given name with its case:
  // "pic.PNG" becomes image_0_0.PNG.
  EXPECT_EQ(S(first.blocks()[0].imagePath()), S(restored("quon_images", "image_0_0.PNG")));
  EXPECT_EQ(S(first.imagePath()), S(first.blocks()[0].imagePath()));
  EXPECT_EQ(S(first.blocks()[2].pdfPath()), S(restored("quon_pdfs", "document_0_2.pdf")));
  EXPECT_EQ(S(first.blocks()[2].pdfTitle()), "r.pdf");  // no title: the name
  // A PDF without "display" gets "open".
  EXPECT_EQ(S(first.blocks()[2].pdfDisplay()), "open");
  EXPECT_EQ(S(first.blocks()[3].pdfTitle()), "");  // an empty title stays
  EXPECT_EQ(S(first.blocks()[3].pdfDisplay()), "inline");
  // An audio block without a name is given ".mp3".
  EXPECT_EQ(S(first.blocks()[4].audioPath()), S(restored("quon_audio", "audio_0_4.mp3")));
  EXPECT_EQ(S(first.blocks()[5].videoPath()), S(restored("quon_videos", "video_0_5.mp4")));  // ".m:ov" holds a ":"
  EXPECT_EQ(test::ReadAll(first.blocks()[5].videoPath()), test::Noise(5000, 3));
  EXPECT_EQ(test::ReadAll(first.blocks()[0].imagePath()), "PNG");
  // The content is the text blocks joined by a blank line.
  EXPECT_EQ(S(first.content()), "t1\n\nt2");

  const SavedText& second = rows.files[1];
  // An item without a name gets "File" and a new "quon_" id.
  EXPECT_EQ(S(second.name()), "File");
  EXPECT_TRUE(second.quonFileId().startsWith("quon_"));
  EXPECT_FALSE(second.isLocked());  // only the JSON value true locks
  EXPECT_EQ(S(second.fileType()), "normal");
  ASSERT_EQ(second.blocks().size(), 1);  // nothing usable: one empty text block
  EXPECT_EQ(S(second.blocks()[0].type()), "text");
  EXPECT_EQ(S(second.blocks()[0].text()), "");

  // The item counter runs over the whole backup.
  const SavedText& third = rows.files[2];
  // The third File belongs to the Library that was given id 2.
  EXPECT_EQ(third.libraryId(), 2);
  // Item number 2, because numbering does not restart per Library. An image without a name is
  // given ".jpg".
  EXPECT_EQ(S(third.blocks()[0].imagePath()), S(restored("quon_images", "image_2_0.jpg")));
  EXPECT_EQ(S(third.blocks()[1].pdfPath()), S(restored("quon_pdfs", "document_2_1.pdf")));
  // A PDF with neither title nor name gets "PDF document".
  EXPECT_EQ(S(third.blocks()[1].pdfTitle()), "PDF document");

  // Settings: each member's text, the last of a key, null as empty.
  ASSERT_EQ(rows.settings.size(), 3);
  QList<BackupSetting> settings = rows.settings;
  std::sort(settings.begin(), settings.end());
  // Rows are sorted first, because their order is not part of the check.
  EXPECT_EQ(settings[0], BackupSetting("a", "2"));
  EXPECT_EQ(settings[1], BackupSetting("n", ""));
  EXPECT_EQ(settings[2], BackupSetting("num", "5"));

  // Nothing is left of the large media's detour.
  EXPECT_TRUE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".quon_restore").isEmpty());
}

TEST_P(BackupRows, WithoutSettingsThereAreNone) {
  // Settings that are absent, or that are an array instead of an object, give no rows.
  EXPECT_TRUE(read(R"({"format":"QUON_BACKUP","libraries":[{}]})").settings.isEmpty());
  EXPECT_TRUE(read(R"({"format":"QUON_BACKUP","settings":[["a","b"]],"libraries":[{}]})").settings.isEmpty());
}

TEST_P(BackupRows, TheLastOfADuplicateKeyCounts) {
  const RestoreRows rows = read(
      R"({"format":"QUON_BACKUP","libraries":[{"name":"Dropped","items":[{"blocks":[{"type":"image","data":"QUJD"}]}]}],)"
      R"("libraries":[{"name":"A","name":"B","items":[{"name":"x"}],"items":[{"name":"y","blocks":[{"type":"text","text":"1"}],)"
      R"("blocks":[{"type":"image","data":"QUJD"}]}]}]})");
  // Only the last "libraries" array is built.
  ASSERT_EQ(rows.libraries.size(), 1);
  // The repeated "name" keeps its last value, "B".
  EXPECT_EQ(S(rows.libraries[0].name()), "B");
  ASSERT_EQ(rows.files.size(), 1);
  // The last "items" array counts, and inside it the last "blocks" array, so the image replaces
  // the text block.
  EXPECT_EQ(S(rows.files[0].name()), "y");
  ASSERT_EQ(rows.files[0].blocks().size(), 1);
  // The dropped "libraries" wrote nothing and took no item number.
  EXPECT_EQ(S(rows.files[0].blocks()[0].imagePath()), S(restored("quon_images", "image_0_0.jpg")));
  // Exactly one media file exists on disk after the read.
  EXPECT_EQ(test::FilesBelow(documents), QStringList{"quon_images/restore_1700000000000000/image_0_0.jpg"});
}

// A number too large for its type is read as a value of the wrong type: "id" is then
// the count of Library rows before it plus one, the times are 0.
TEST_P(BackupRows, NumbersTooLargeForTheirTypeReadAsValuesOfTheWrongType) {
  // The version 1e999 is out of range too, yet the read does not fail.
  const RestoreRows rows = read(
      R"({"format":"QUON_BACKUP","version":1e999,"libraries":[{"id":123456789012345678901234567890123456789012345678901234567890,)"
      R"("name":"Big","items":[{"name":"Old","createdAt":123456789012345678901234567890123456789012345678901234567890,)"
      R"("updatedAt":88E888888888888888888888888888888888888,"blocks":[{"type":"text","text":"kept"}]}]}]})");
  ASSERT_EQ(rows.libraries.size(), 1);
  // No Library row comes before it, so its id is 0 + 1 = 1.
  EXPECT_EQ(rows.libraries[0].id(), 1);
  ASSERT_EQ(rows.files.size(), 1);
  EXPECT_EQ(rows.files[0].createdAt(), 0);
  EXPECT_EQ(rows.files[0].updatedAt(), 0);
  EXPECT_EQ(S(rows.files[0].content()), "kept");
}

INSTANTIATE_TEST_SUITE_P(Buffers, BackupRows, ::testing::Values(kDefault, kTiny),
                         [](const auto& info) { return info.index == 0 ? "Default" : "Tiny"; });

// A block whose data spills to a temporary file before its "type" says it is no media
// (or says nothing): the work on that file ends before the next media block's begins,
// so each media file holds its own bytes. Many small chunks and one worker keep the
// first block's work queued while the parser goes on.
TEST(BackupRead, DataBeforeTypeNeverWritesIntoAnotherMedia) {
  QTemporaryDir root;
  const QString path = root.path() + "/backup.quonbackup";
  // The first large payload belongs to a "sticker" block. The second belongs to a block with no
  // type at all. Neither may become media.
  const QByteArray unused = test::Noise(150000, 7).toBase64(), alsoUnused = test::Noise(90000, 8).toBase64();
  const QByteArray video = test::Noise(6000, 9), image = test::Noise(3000, 10);
  test::WriteAll(path, R"({"format":"QUON_BACKUP","libraries":[{"items":[{"blocks":[)"
                       R"({"data":")" + unused + R"(","type":"sticker"},)"
                       R"({"data":")" + alsoUnused + R"("},)"
                       R"({"data":")" + video.toBase64() + R"(","name":"v.mp4","type":"video"},)"
                       R"({"type":"image","name":"i.png","data":")" + image.toBase64() + R"("}]}]}]})");
  const QuonReadOptions options{4096, 64, 256, 1, qint64(1) << 30};
  const BackupSummary summary = readBackupSummary(path, {}, options);
  ImportMediaFolders::Options folders;
  folders.documentsFolder = root.path() + "/documents";
  folders.prefix = "restore_";
  ImportMediaFolders media(folders);
  const RestoreRows rows = readBackupRows(path, summary, media, {}, options);
  ASSERT_EQ(rows.files.size(), 1);
  const QList<QuonContentBlock> blocks = rows.files[0].blocks();
  // The sticker block and the block with no type are dropped, leaving the video and the image.
  ASSERT_EQ(blocks.size(), 2);
  EXPECT_EQ(test::Sha256(test::ReadAll(blocks[0].videoPath())), test::Sha256(video));
  EXPECT_EQ(test::Sha256(test::ReadAll(blocks[1].imagePath())), test::Sha256(image));
  // Only the two media files remain, so nothing that spilled to disk was left behind.
  EXPECT_EQ(test::FilesBelow(root.path() + "/documents").size(), 2);
}

TEST(BackupRead, AFileThatChangedBetweenThePassesIsRefused) {
  QTemporaryDir root;
  const QString path = root.path() + "/backup.quonbackup";
  test::WriteAll(path, R"({"format":"QUON_BACKUP","libraries":[{}]})");
  // The first pass reads the file in its original form, and the summary is built from that
  // content.
  const BackupSummary summary = readBackupSummary(path);
  // Rewrites the file with different content before the second pass runs.
  test::WriteAll(path, R"({"format":"QUON_BACKUP","libraries":[{},{}]})");
  ImportMediaFolders::Options folders;
  folders.documentsFolder = root.path() + "/documents";
  folders.prefix = "restore_";
  ImportMediaFolders media(folders);
  try {
    readBackupRows(path, summary, media);
    FAIL() << "read a changed file";
  } catch (const TransferFormatError& e) {
    // The row pass must refuse with the "changed" message instead of reading the new content.
    EXPECT_STREQ(e.what(), quon_backup::kChanged);
  }
}

TEST(BackupRead, ProgressGoesUpToTheFileSize) {
  QTemporaryDir root;
  const QString path = root.path() + "/backup.quonbackup";
  const QByteArray bytes = R"({"format":"QUON_BACKUP","libraries":[{"items":[{"blocks":[{"type":"image","data":")" +
                           test::Noise(30000, 1).toBase64() + R"("}]}]}]})";
  test::WriteAll(path, bytes);
  std::vector<qint64> done;
  readBackupSummary(path, [&](qint64 at, qint64 total) {
    EXPECT_EQ(total, bytes.size());
    done.push_back(at);
  }, BackupReadOptions{4096, 1024, 1024});
  // A payload of about 40 KB, read in small chunks, must produce more than five reports.
  ASSERT_GT(done.size(), 5u);
  // The last report must reach the full file size, and the total always equals that size.
  EXPECT_EQ(done.back(), bytes.size());
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
}

// --- the restore's transaction ------------------------------------------------------

class RestoreTransaction : public ::testing::Test {
 protected:
  void SetUp() override { test::FillSample(target); }

  // Two Libraries with ids 4 and 9, one File in Library 9, and a single setting.
  RestoreRows rows() {
    RestoreRows rows;
    rows.libraries = {Library(4, "Four", "quonlib_4"), Library(9, "Nine", "quonlib_9")};
    SavedText::Fields f;
    f.libraryId = 9;
    f.name = "Restored";
    f.quonFileId = "quon_r";
    f.blocks = {QuonContentBlock::textBlock("r")};
    f.content = "r";
    f.createdAt = 11;
    f.updatedAt = 22;
    rows.files = {SavedText(f)};
    rows.settings = {{"email", "new@example.org"}};
    return rows;
  }
  void replace(const RestoreRows& rows) {
    // Runs the replacement as a job on the store's own database.
    auto job = [rows](SQLite::Database& db) { replaceWithBackup(db, rows); };
    Await(target.store().run(std::move(job)));
  }

  QTemporaryDir root;
  Installation target{root.path()};
};

TEST_F(RestoreTransaction, ReplacesAllThreeTables) {
  // Counts the sample's Files before the replacement, so the new row id can be compared with that
  // count.
  const qint64 highestBefore = target.files().size();
  replace(rows());
  // Only the restored Libraries remain. The sample's Libraries, "My Library" among them, are gone.
  EXPECT_EQ(target.libraries(), (QList<Library>{Library(4, "Four", "quonlib_4"), Library(9, "Nine", "quonlib_9")}));
  // The sample's settings are all replaced by the single restored one.
  EXPECT_EQ(target.settings(), (QList<BackupSetting>{{"email", "new@example.org"}}));
  const QList<SavedText> files = target.files();
  ASSERT_EQ(files.size(), 1);
  EXPECT_GT(*files[0].id(), highestBefore);  // a new row id
  EXPECT_EQ(files[0].createdAt(), 11);       // the times as read
  EXPECT_EQ(files[0].updatedAt(), 22);
  EXPECT_EQ(S(files[0].quonFileId()), "quon_r");
}

TEST_F(RestoreTransaction, AFailedInsertChangesNothing) {
  const QList<Library> libraries = target.libraries();
  const QList<SavedText> files = target.files();
  const QList<BackupSetting> settings = target.settings();
  const struct {
    const char* what;
    std::function<void(RestoreRows&)> change;
    const char* error;
  } cases[] = {
      {"two Libraries with one id", [](RestoreRows& r) { r.libraries.append(Library(4, "Other", "")); },
       "UNIQUE constraint failed: libraries.id"},
      {"names equal ignoring case", [](RestoreRows& r) { r.libraries.append(Library(5, "FOUR", "")); },
       "UNIQUE constraint failed: libraries.name"},
      {"a setting twice", [](RestoreRows& r) { r.settings.append(BackupSetting("email", "again")); },
       "UNIQUE constraint failed: app_settings.setting_key"},
  };
  for (const auto& c : cases) {
    RestoreRows changed = rows();
    c.change(changed);
    auto job = [changed](SQLite::Database& db) { replaceWithBackup(db, changed); };
    // The job's failure text must start with the constraint's message.
    EXPECT_EQ(test::FailureOf(target.store().run(std::move(job))).rfind(c.error, 0), 0u) << c.what;
    // All three tables must read exactly as before, so none of the partial replacement is kept.
    EXPECT_EQ(target.libraries(), libraries) << c.what;
    EXPECT_EQ(target.files(), files) << c.what;
    EXPECT_EQ(target.settings(), settings) << c.what;
  }
}

}  // namespace
}  // namespace marrowvane
