/*
 * Tests the store's in-memory model: content blocks and their JSON maps, saved-text rows read from
 * the database, libraries, generated ids and the shortening of names in messages. QuonContentBlock
 * converts to and from an ordered JSON map of eight keys. SavedText::fromMap builds a file from a
 * row map and decodes its blocks_json column, and falls back to the content and image_path columns
 * when that column gives no usable blocks. Row supplies a complete row, so each test changes only
 * the column it studies. The id tests drive the generator through QuonIdSource with a fixed clock
 * and a scripted random sequence.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "app/core/store/quon_content_block.h"
#include "app/core/store/quon_ids.h"
#include "app/core/store/saved_text.h"
#include "app/core/store/library.h"
#include "app/core/store/message_text.h"

using namespace marrowvane;
using Json = nlohmann::ordered_json;

namespace {

// The compact map of a default-constructed block: type text, every other field empty and
// pdfDisplay open. It is used both for QuonContentBlock() and inside the one-element array that
// blocksJson writes for an empty file.
constexpr const char* kEmptyTextBlockJson =
    R"({"type":"text","text":"","imagePath":"","pdfPath":"","pdfTitle":"","pdfDisplay":"open","audioPath":"","videoPath":""})";

// A saved_texts row as the store reads it, with every column of a current file.
QVariantMap Row(const QVariant& blocksJson, const QString& content, const QString& imagePath = {}) {
  // Every value is distinct and non-default (library 2, is_locked 1, file_type list), so
  // ReadsEveryColumn can tell a column that was read from one that took its default.
  return {{"id", qint64(7)},          {"quon_file_id", "quon_1_00000000000000aa"},
          {"library_id", qint64(2)},  {"name", "Note"},
          {"content", content},       {"folder", "Work"},
          {"folder2", "Drafts"},      {"image_path", imagePath},
          {"blocks_json", blocksJson}, {"created_at", qint64(11)},
          {"updated_at", qint64(12)}, {"is_locked", qint64(1)},
          {"file_type", "list"}};
}

TEST(QuonContentBlock, TextBlockMapIsTheExactCompactText) {
  const auto block = QuonContentBlock::textBlock("Hello");
  // dump() with no indent gives the compact form, and the ordered_json alias keeps keys in
  // insertion order, so this comparison also fixes the order of the keys.
  EXPECT_EQ(block.toMap().dump(),
            R"({"type":"text","text":"Hello","imagePath":"","pdfPath":"","pdfTitle":"","pdfDisplay":"open","audioPath":"","videoPath":""})");
  EXPECT_EQ(QuonContentBlock::fromMap(block.toMap()), block);
  EXPECT_EQ(QuonContentBlock().toMap().dump(), kEmptyTextBlockJson);
}

TEST(QuonContentBlock, EveryKindRoundTripsThroughItsMap) {
  // A text with a newline, escaped quotes and characters outside ASCII checks that dump and parse
  // keep every character; the second pdf block leaves out its display argument.
  const QList<QuonContentBlock> blocks = {
      QuonContentBlock::textBlock("line one\nline \"two\" \u00fc\U0001F600"),
      QuonContentBlock::imageBlock("/media/quon_images/a.png"),
      QuonContentBlock::pdfBlock("/media/quon_pdfs/b.pdf", "Contract", "inline"),
      QuonContentBlock::pdfBlock("/media/quon_pdfs/c.pdf", "Card"),
      QuonContentBlock::audioBlock("/media/quon_audio/d.m4a"),
      QuonContentBlock::videoBlock("/media/quon_video/e.mp4"),
      QuonContentBlock::signedSourceBlock(R"([{"type":"text"}])"),
  };
  for (const auto& block : blocks) {
    const Json map = block.toMap();
    // Every kind writes all eight keys, the fields of the other kinds included as empty strings.
    ASSERT_EQ(map.size(), 8u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "text", "imagePath", "pdfPath", "pdfTitle", "pdfDisplay",
                                              "audioPath", "videoPath"}));
    // Parsing the dumped text, rather than reusing map, checks that the written text itself reads
    // back to an equal block.
    EXPECT_EQ(QuonContentBlock::fromMap(Json::parse(map.dump())), block) << map.dump();
  }
}

TEST(QuonContentBlock, MapsOfOddShapesAreReadLeniently) {
  struct Case {
    const char* map;
    const char* type;
    const char* text;
    const char* path;  // the field of the block's own type
    const char* pdfTitle;
    const char* pdfDisplay;
  };
  // Traced from the table: pdfDisplay is kept only as exactly inline, so INLINE and null give
  // open; text is dropped for every type but text and signed_source; a missing, null or unknown
  // type reads as text and drops its paths; a non-string value is read as its JSON text, so 42
  // gives "42" and audioPath 7 gives "7", while null gives an empty string.
  const Case cases[] = {
      {R"({"type":"pdf","pdfDisplay":"INLINE","pdfPath":"a.pdf"})", "pdf", "", "a.pdf", "", "open"},
      {R"({"type":"pdf"})", "pdf", "", "", "", "open"},
      {R"({"type":"pdf","pdfDisplay":null,"pdfTitle":"T"})", "pdf", "", "", "T", "open"},
      {R"({"type":"pdf","pdfDisplay":"inline","text":"dropped"})", "pdf", "", "", "", "inline"},
      {R"({"type":"image","imagePath":"a.png","text":"dropped","pdfPath":"x"})", "image", "", "a.png", "", "open"},
      {R"({"text":"no type"})", "text", "no type", "", "", "open"},
      {R"({"type":"sticker","text":"unknown type","imagePath":"x"})", "text", "unknown type", "", "", "open"},
      {R"({"type":null,"text":"null type"})", "text", "null type", "", "", "open"},
      {R"({"type":"text","text":42})", "text", "42", "", "", "open"},
      {R"({"type":"text","text":1.5})", "text", "1.5", "", "", "open"},
      {R"({"type":"text","text":true})", "text", "true", "", "", "open"},
      {R"({"type":"text","text":null})", "text", "", "", "", "open"},
      {R"({"type":"text","text":{"a":[1]}})", "text", R"({"a":[1]})", "", "", "open"},
      {R"({"type":"audio","audioPath":7,"videoPath":"v.mp4"})", "audio", "", "7", "", "open"},
      {R"({"type":"video","videoPath":"v.mp4","audioPath":"a.m4a"})", "video", "", "v.mp4", "", "open"},
      {R"({"type":"signed_source","text":"[]","imagePath":"x"})", "signed_source", "[]", "", "", "open"},
      {R"({})", "text", "", "", "", "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const auto block = QuonContentBlock::fromMap(Json::parse(c.map));
    EXPECT_EQ(block.type(), c.type);
    EXPECT_EQ(block.text(), c.text);
    // The four paths are joined so that one expected value checks both that the block's own path
    // is read and that the other three come out empty.
    EXPECT_EQ(block.imagePath() + block.pdfPath() + block.audioPath() + block.videoPath(), c.path);
    EXPECT_EQ(block.pdfTitle(), c.pdfTitle);
    EXPECT_EQ(block.pdfDisplay(), c.pdfDisplay);
  }
}

TEST(SavedTextFromMap, UnusableBlocksJsonFallsBackToContentAndImage) {
  // No value here yields a block list: null, empty, whitespace only, an empty array, non-JSON
  // text, an object in place of an array, cut-off JSON, an array with no objects, a bare string,
  // text trailing the array, and a number beyond the range of a double.
  const QVariant unusable[] = {QVariant(), "", "  \n\t ", "[]", "not json", R"({"type":"text","text":"x"})",
                               R"([{"type":"text","text":"cut off")", "[1, \"two\", null]", "\"text\"",
                               R"([{"type":"text","text":"a"}] trailing)", R"([{"type":"text","text":1e400}])"};
  for (const QVariant& json : unusable) {
    SCOPED_TRACE(json.toString().toStdString());
    // The fallback puts the image block before the text block, leaves out whichever of content and
    // image_path is empty, and gives one default block when both are empty.
    const auto textOnly = SavedText::fromMap(Row(json, "Hello"));
    EXPECT_EQ(textOnly.blocks(), QList{QuonContentBlock::textBlock("Hello")});

    const auto both = SavedText::fromMap(Row(json, "Hello", "/img/a.png"));
    EXPECT_EQ(both.blocks(), (QList{QuonContentBlock::imageBlock("/img/a.png"), QuonContentBlock::textBlock("Hello")}));

    const auto imageOnly = SavedText::fromMap(Row(json, "", "/img/a.png"));
    EXPECT_EQ(imageOnly.blocks(), QList{QuonContentBlock::imageBlock("/img/a.png")});

    const auto nothing = SavedText::fromMap(Row(json, ""));
    EXPECT_EQ(nothing.blocks(), QList{QuonContentBlock()});
  }
}

TEST(SavedTextFromMap, ReadsBlocksAsQuonContentBlockFromMapDoes) {
  // Block maps of every shape, also those the one-pass reader hands to the tree reader.
  const char* maps[] = {
      R"({"type":"pdf","pdfDisplay":"INLINE","pdfPath":"a.pdf"})", R"({"type":"pdf","pdfDisplay":"inline"})",
      R"({"type":"pdf","pdfDisplay":null,"pdfTitle":"T"})",      R"({"type":"image","imagePath":"a.png","text":"x"})",
      R"({"text":"no type"})",                                   R"({"type":"sticker","text":"unknown"})",
      R"({"type":7,"text":-42})",                                R"({"type":"text","text":18446744073709551615})",
      R"({"type":"text","text":1.5})",                           R"({"type":"text","text":-0.25e3})",
      R"({"type":"text","text":true,"text":false})",            R"({"type":"text","text":{"a":[1,{"b":null}]}})",
      R"({"type":"audio","audioPath":"a.m4a","extra":[1,2]})",   R"({"type":"video","videoPath":"v\u00fc\n.mp4"})",
      R"({"type":"signed_source","text":"[{\"type\":\"text\"}]"})", R"({})",
  };
  for (const char* map : maps) {
    SCOPED_TRACE(map);
    // The map sits between a number, a nested array and a null, so the reader must skip all three
    // non-objects, including the image object inside the inner array, and keep this block alone.
    const QString json = QString("[0.5, [{\"type\":\"image\"}], ") + map + ", null]";
    EXPECT_EQ(SavedText::fromMap(Row(json, "content")).blocks(), QList{QuonContentBlock::fromMap(Json::parse(map))});
  }
}

// |depth| arrays, one inside the other.
std::string NestedArrays(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

TEST(SavedTextFromMap, NestingDeeperThanTheBoundIsInvalidAndFallsBack) {
  // 70,000 levels overflowed the stack; each shape reaches another reader of the JSON.
  for (const int depth : {kMaxJsonDepth + 1, 70'000}) {
    const std::string deep = NestedArrays(depth);
    // The too-deep value sits at the top, inside one more array, as the text of a block that
    // follows a usable image block, and inside an object in a field of no use to a text block; in
    // every shape the whole column is refused, so the third shape's image block is not kept.
    const std::string shapes[] = {
        deep,
        "[" + deep + "]",
        R"([{"type":"image","imagePath":"a.png"},{"type":"text","text":)" + deep + "}]",
        R"([{"type":"text","pdfTitle":{"a":)" + deep + "}}]",
    };
    for (const std::string& json : shapes) {
      SCOPED_TRACE(std::to_string(depth) + ": " + json.substr(0, 60));
      const auto file = SavedText::fromMap(Row(QString::fromStdString(json), "Hello", "/img/b.png"));
      EXPECT_EQ(file.blocks(), (QList{QuonContentBlock::imageBlock("/img/b.png"), QuonContentBlock::textBlock("Hello")}));
    }
  }
  // Within the bound a deep value is still read as its text.
  const std::string deepest = NestedArrays(kMaxJsonDepth - 2);
  const auto file = SavedText::fromMap(Row(QString::fromStdString(R"([{"type":"text","text":)" + deepest + "}]"), "x"));
  // The text is the compact dump of the nested arrays, which equals the input because empty arrays
  // are written as brackets with no spaces.
  EXPECT_EQ(file.blocks(), QList{QuonContentBlock::textBlock(QString::fromStdString(deepest))});
}

TEST(QuonContentBlock, ParsesAndWritesNoJsonDeeperThanTheBound) {
  // Each array or object counts as one level: kMaxJsonDepth arrays are accepted, and one more
  // level, whether an array or a wrapping object, is discarded; malformed input is discarded too
  // rather than thrown.
  EXPECT_TRUE(parseBoundedJson(NestedArrays(kMaxJsonDepth)).is_array());
  EXPECT_TRUE(parseBoundedJson(NestedArrays(kMaxJsonDepth + 1)).is_discarded());
  EXPECT_TRUE(parseBoundedJson(R"({"a":)" + NestedArrays(kMaxJsonDepth) + "}").is_discarded());
  EXPECT_TRUE(parseBoundedJson("[1,").is_discarded());

  // A tree made elsewhere is refused before its text form is written.
  Json deep = Json::array();
  // Built by wrapping one array at a time, so no parser is involved and the tree reaches fromMap
  // already 70,000 levels deep.
  for (int i = 0; i < 70'000; ++i) deep = Json::array({std::move(deep)});
  // A text value deeper than the bound makes fromMap throw invalid_argument, while a shallow array
  // value is still written out as its text.
  EXPECT_THROW(QuonContentBlock::fromMap(Json{{"type", "text"}, {"text", std::move(deep)}}), std::invalid_argument);
  EXPECT_EQ(QuonContentBlock::fromMap(Json{{"text", Json::array({Json::array()})}}), QuonContentBlock::textBlock("[[]]"));
}

TEST(SavedTextFromMap, StoredBlocksWinAndNonObjectsAreSkipped) {
  // Because blocks_json holds objects, the content and image_path columns are ignored; the number,
  // the string and the empty array are skipped, and the object with only a text key reads as a
  // text block.
  const auto file = SavedText::fromMap(Row(R"([3, {"type":"image","imagePath":"b.png"}, "x", [], {"text":"t"}])",
                                           "ignored content", "ignored.png"));
  EXPECT_EQ(file.blocks(), (QList{QuonContentBlock::imageBlock("b.png"), QuonContentBlock::textBlock("t")}));
}

TEST(SavedTextFromMap, ReadsEveryColumn) {
  // An empty blocks_json is unusable, so the blocks come from content; this test checks only the
  // scalar columns.
  const auto file = SavedText::fromMap(Row("", "Hello"));
  EXPECT_EQ(file.id(), 7);
  EXPECT_EQ(file.quonFileId(), "quon_1_00000000000000aa");
  EXPECT_EQ(file.libraryId(), 2);
  EXPECT_EQ(file.name(), "Note");
  EXPECT_EQ(file.content(), "Hello");
  EXPECT_EQ(file.folder(), "Work");
  EXPECT_EQ(file.folder2(), "Drafts");
  EXPECT_EQ(file.createdAt(), 11);
  EXPECT_EQ(file.updatedAt(), 12);
  EXPECT_TRUE(file.isLocked());
  EXPECT_EQ(file.fileType(), "list");
}

TEST(SavedTextFromMap, NullsTakeTheColumnDefaults) {
  // image_path, folder2, updated_at and blocks_json are absent rather than null, so a missing key
  // must take the same default as a null one.
  const QVariantMap row = {{"id", qint64(3)},  {"name", "N"},         {"content", QVariant()},
                           {"folder", QVariant()}, {"library_id", QVariant()}, {"is_locked", QVariant()},
                           {"file_type", QVariant()}, {"created_at", QVariant()}, {"quon_file_id", QVariant()}};
  const auto file = SavedText::fromMap(row);
  // library_id falls back to 1 and file_type to normal, the same as the column defaults in the
  // table.
  EXPECT_EQ(file.libraryId(), 1);
  EXPECT_EQ(file.fileType(), "normal");
  EXPECT_FALSE(file.isLocked());
  EXPECT_EQ(file.createdAt(), 0);
  EXPECT_EQ(file.updatedAt(), 0);
  EXPECT_EQ(file.quonFileId(), "");
  EXPECT_EQ(file.folder(), "");
  EXPECT_EQ(file.folder2(), "");
  EXPECT_EQ(file.content(), "");
  // With content and image_path both empty, the fallback gives one default text block.
  EXPECT_EQ(file.blocks(), QList{QuonContentBlock()});
}

TEST(SavedTextFromMap, OnlyTheNumberOneLocks) {
  // Traced: the integer 1 and the double 1.0 lock; 0, 2, null and the string "1" do not, so a
  // textual one is not read as a number.
  const std::pair<QVariant, bool> cases[] = {{qint64(1), true}, {qint64(0), false}, {qint64(2), false},
                                             {QVariant(), false}, {"1", false}, {1.0, true}};
  for (const auto& [value, locked] : cases) {
    QVariantMap row = Row("", "x");
    row["is_locked"] = value;
    EXPECT_EQ(SavedText::fromMap(row).isLocked(), locked) << value.toString().toStdString();
  }
}

TEST(SavedText, BlocksJsonIsTheCompactArrayOfEffectiveBlocks) {
  // Fields with no blocks write their effective blocks, here the single text block made from
  // content.
  const SavedText legacy(SavedText::Fields{.content = "Hello"});
  EXPECT_EQ(legacy.blocksJson(),
            R"([{"type":"text","text":"Hello","imagePath":"","pdfPath":"","pdfTitle":"","pdfDisplay":"open","audioPath":"","videoPath":""}])");
  // A default SavedText has empty content and an empty image path, so its one effective block is
  // the default block.
  EXPECT_EQ(SavedText().blocksJson(), QString("[") + kEmptyTextBlockJson + "]");

  const SavedText withBlocks(SavedText::Fields{
      .content = "not used", .imagePath = "not used", .blocks = {QuonContentBlock::imageBlock("a.png")}});
  EXPECT_EQ(withBlocks.effectiveBlocks(), QList{QuonContentBlock::imageBlock("a.png")});
  // Writing the blocks and reading them back through a row gives the same list.
  EXPECT_EQ(SavedText::fromMap(Row(withBlocks.blocksJson(), "")).blocks(), withBlocks.blocks());
}

TEST(SavedText, BlocksReadFromARowAreDecodedOnceForEveryCopyOnAnyThread) {
  const QString json = R"([{"type":"image","imagePath":"a.png"},{"type":"text","text":"Hi"}])";
  const QList<QuonContentBlock> expected{QuonContentBlock::imageBlock("a.png"), QuonContentBlock::textBlock("Hi")};
  // Twenty fresh files give the threads repeated chances to race on the first decode.
  for (int round = 0; round < 20; ++round) {
    const SavedText file = SavedText::fromMap(Row(json, "Hi"));
    // All eight copies are made before any blocks() call, and each reader thread asks its own
    // copy.
    const QList<SavedText> copies(8, file);
    std::vector<std::thread> readers;
    std::vector<const QuonContentBlock*> seen(copies.size());
    for (qsizetype i = 0; i < copies.size(); ++i)
      readers.emplace_back([&, i] { seen[size_t(i)] = copies[i].blocks().constData(); });
    for (auto& reader : readers) reader.join();
    // Every copy returns the same element storage as the original, so the row's JSON became one
    // list shared by all copies and threads.
    for (const QuonContentBlock* blocks : seen) EXPECT_EQ(blocks, file.blocks().constData());
    EXPECT_EQ(file.blocks(), expected);
    EXPECT_EQ(file.fields().blocks, expected);
    // A copy changed through with() keeps the blocks already decoded.
    EXPECT_EQ(file.with([](SavedText::Fields& f) { f.name = "Renamed"; }).blocks(), expected);
  }
}

TEST(SavedText, WithChangesACopyOnly) {
  const SavedText original(SavedText::Fields{.name = "Old", .folder = "F"});
  // with() applies the change to a copy of the fields: the original keeps its name, and fields the
  // lambda leaves alone, such as folder, carry over.
  const SavedText renamed = original.with([](SavedText::Fields& f) { f.name = "New"; });
  EXPECT_EQ(original.name(), "Old");
  EXPECT_EQ(renamed.name(), "New");
  EXPECT_EQ(renamed.folder(), "F");
}

TEST(LibraryFromMap, TakesNullIdAsEmpty) {
  // A null quon_library_id reads as an empty string.
  EXPECT_EQ(Library::fromMap({{"id", qint64(4)}, {"name", "Recipes"}, {"quon_library_id", QVariant()}}),
            Library(4, "Recipes", ""));
  EXPECT_EQ(Library::fromMap({{"id", qint64(4)}, {"name", "Recipes"}, {"quon_library_id", "quonlib_1_ab"}}),
            Library(4, "Recipes", "quonlib_1_ab"));
}

// Returns a clock fixed at micros and a random source that steps through randoms in a cycle; the
// counter lives in a shared_ptr, so copies of the source advance one sequence together.
QuonIdSource FixedSource(qint64 micros, std::vector<quint32> randoms) {
  auto next = std::make_shared<size_t>(0);
  return {[micros] { return micros; }, [randoms, next] { return randoms.at((*next)++ % randoms.size()); }};
}

TEST(QuonIds, HaveTheirShapeAndPadTheRandomTail) {
  // A prefix, the decimal microsecond count, then exactly sixteen lowercase hex digits.
  const QRegularExpression fileShape("^quon_[0-9]+_[0-9a-f]{16}$");
  const QRegularExpression libraryShape("^quonlib_[0-9]+_[0-9a-f]{16}$");
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(fileShape.match(generateQuonFileId()).hasMatch());
    EXPECT_TRUE(libraryShape.match(generateQuonLibraryId()).hasMatch());
  }
  // The tail is two 32-bit randoms, each written as eight hex digits with leading zeros: {0} is
  // drawn twice and gives sixteen zeros, while 0xabc then 0xffffffff give 00000abc followed by
  // ffffffff.
  EXPECT_EQ(generateQuonFileId(FixedSource(1700000000123456, {0})), "quon_1700000000123456_0000000000000000");
  EXPECT_EQ(generateQuonLibraryId(FixedSource(5, {0xabc, 0xffffffff})), "quonlib_5_00000abcffffffff");
}

TEST(QuonIds, UseTheClockInMicrosecondsAndDifferInTheSameMicrosecond) {
  // The lower bound is the millisecond clock taken before the call, scaled to microseconds, so the
  // id's count must be equal or larger; the upper bound allows a minute of slack.
  const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
  const QString id = generateQuonFileId();
  // section('_', 1, 1) takes the text between the first and second underscore, which is the
  // microsecond count.
  const qint64 micros = id.section('_', 1, 1).toLongLong();
  EXPECT_GE(micros, before);
  EXPECT_LT(micros, before + 60'000'000);

  QuonIdSource sameMicrosecond = QuonIdSource::system();
  sameMicrosecond.nowMicros = [] { return qint64(42); };
  // With the clock fixed, the two ids can differ only in their random tails.
  EXPECT_NE(generateQuonFileId(sameMicrosecond), generateQuonFileId(sameMicrosecond));
}

}  // namespace

TEST(NameInMessage, ShortNamesStayWholeLongOnesKeepTheirStartAndEnd) {
  // Sixty characters is the longest name that is kept whole.
  const QString sixty(60, u'a');
  EXPECT_EQ(nameInMessage(QStringLiteral("Tea")), QStringLiteral("Tea"));
  EXPECT_EQ(nameInMessage(sixty), sixty);
  const QString long_ = QString(100, u'x') + QStringLiteral("END");
  const QString cut = nameInMessage(long_);
  // The 103-character name is cut to 60, keeping its start and its end with one ellipsis character
  // between them.
  EXPECT_EQ(cut.size(), 60);
  EXPECT_TRUE(cut.startsWith(QStringLiteral("xxxx")));
  EXPECT_TRUE(cut.endsWith(QStringLiteral("END")));
  EXPECT_EQ(cut.count(QChar(0x2026)), 1);
  // A character outside the first plane is never split at either cut.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\xB5");  // two UTF-16 units
  QString wide;
  // Fifty of these characters are 100 UTF-16 units, well over the limit.
  for (int i = 0; i < 50; ++i) wide += emoji;
  const QString wideCut = nameInMessage(wide);
  // When every character is two units wide, the kept start and end plus the one-unit ellipsis
  // always add up to an odd length, so exactly 60 cannot be reached and up to 61 is allowed.
  EXPECT_LE(wideCut.size(), 61);
  // Walks the result and steps over each high surrogate with its low partner; a high surrogate at
  // the end or a low one standing alone fails the test.
  for (qsizetype i = 0; i < wideCut.size(); ++i) {
    if (wideCut.at(i).isHighSurrogate()) {
      ASSERT_LT(i + 1, wideCut.size());
      EXPECT_TRUE(wideCut.at(i + 1).isLowSurrogate());
      ++i;
    } else {
      EXPECT_FALSE(wideCut.at(i).isLowSurrogate()) << i;
    }
  }
}
