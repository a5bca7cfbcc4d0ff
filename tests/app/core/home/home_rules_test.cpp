/*
 * Checks the home_rules functions: integer parsing, startup values built from stored settings,
 * resume-location checks against libraries and saved files, and detection of a File that holds
 * only one web address. Each test is a table: a local Case struct pairs an input with the expected
 * result. A loop compares each row and streams the row's label, so a failure names its case. The
 * shared kLibraries list and the File helper are read-only fixtures, so the tests need no call
 * order.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/core/home/home_rules.h"

using namespace marrowvane;
using namespace marrowvane::home_rules;

namespace {

// The ids are not in name order. "A Sample Library" (id 4) sorts first by name, so a default of 4
// shows the fallback picks by name rather than by lowest id or list position.
const QList<Library> kLibraries = {Library(4, "A Sample Library", "quonlib_a"), Library(1, "My Library", "quonlib_m"),
                                   Library(7, "Work", "quonlib_w")};

TEST(HomeRules, ParseIntegerTakesDecimalTextOnly) {
  struct Case {
    const char* text;
    std::optional<qint64> value;
  };
  // Blanks around the number and a leading sign are accepted. An empty string, a lone sign,
  // trailing letters, a decimal point, hex and a 20-digit value beyond qint64's range all give
  // nullopt.
  const Case cases[] = {{"7", 7},          {" 42 ", 42},     {"+3", 3},          {"-2", -2},
                        {"", std::nullopt}, {"-", std::nullopt}, {"4x", std::nullopt}, {"1.5", std::nullopt},
                        {"0x10", std::nullopt}, {"99999999999999999999", std::nullopt},
                        // Arabic-Indic digits are digits to QChar, not to a number field.
                        {"\u0663", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(HomeRules, StartupValuesOfNothingStoredAreTheDefaults) {
  const StartupValues values = startupValues({}, kLibraries);
  EXPECT_EQ(values, (StartupValues{.sortMode = "alphabetical", .globalTrigger = ";;", .securityEnabled = false,
                                   .editingUnlocked = true, .currentLibraryId = 4, .leftCopyAction = "copy"}));
  // With no libraries at all, there is no first name to pick, and the id falls back to 1.
  EXPECT_EQ(startupValues({}, {}).currentLibraryId, 1);
}

TEST(HomeRules, StartupValuesReadEachSettingByItsOwnRule) {
  struct Case {
    const char* what;
    StoredStartupSettings stored;
    StartupValues expected;
  };
  const StartupValues defaults = startupValues({}, kLibraries);
  // Copies the defaults and applies one change, so each row states only the field its setting
  // affects. A row that expects the defaults shows the stored value was rejected.
  auto with = [&](auto change) {
    StartupValues values = defaults;
    change(values);
    return values;
  };
  const Case cases[] = {
      {"any sort text is kept", {.sortMode = "Folder"}, with([](auto& v) { v.sortMode = "Folder"; })},
      {"an empty trigger is ;;", {.globalTrigger = ""}, defaults},
      {"a trigger is kept as typed", {.globalTrigger = " ,,"}, with([](auto& v) { v.globalTrigger = " ,,"; })},
      {"protection on", {.editProtection = "true"}, with([](auto& v) {
         // Turning protection on changes two fields together: security becomes enabled and editing
         // starts locked.
         v.securityEnabled = true;
         v.editingUnlocked = false;
       })},
      {"protection only for exactly true", {.editProtection = "TRUE"}, defaults},
      {"a stored Library", {.currentLibraryId = "7"}, with([](auto& v) { v.currentLibraryId = 7; })},
      {"a deleted Library: the first by name", {.currentLibraryId = "3"}, defaults},
      {"an unreadable id: the first by name", {.currentLibraryId = "seven"}, defaults},
      {"copy and close", {.leftCopyAction = "close"}, with([](auto& v) { v.leftCopyAction = "close"; })},
      {"CLOSE in capitals is copy", {.leftCopyAction = "CLOSE"}, defaults},
  };
  // Whole StartupValues are compared, so a setting that leaks into another field also fails.
  for (const Case& c : cases) EXPECT_EQ(startupValues(c.stored, kLibraries), c.expected) << c.what;
}

// Only the library, a placeholder name and the two folders are set, since these are all that
// resumeLocation's folder checks read.
SavedText File(qint64 libraryId, const QString& folder, const QString& folder2 = {}) {
  return SavedText(SavedText::Fields{.libraryId = libraryId, .name = "n", .folder = folder, .folder2 = folder2});
}

TEST(HomeRules, ResumeLocationAcceptsFoldersTheTargetLibraryHas) {
  // "  WORK  " is stored with blanks in library 7. The first case therefore shows stored names are
  // trimmed and matched without case, while the result keeps the requested spelling "work".
  const QList<SavedText> files = {File(7, "  WORK  ", "Drafts"), File(1, "Home"), File(4, "Elsewhere", "Only")};
  struct Case {
    const char* what;
    StoredResumeLocation stored;
    ResumeLocation expected;
  };
  const Case cases[] = {
      {"folder in other case with blanks around it", {.libraryId = "7", .folder1 = "work", .folder2 = "drafts"},
       {7, "work", "drafts"}},
      {"a folder of another Library is refused", {.libraryId = "7", .folder1 = "Elsewhere", .folder2 = "Only"},
       {7, "", ""}},
      {"unfiled and empty are always accepted", {.libraryId = "7", .folder1 = "__unfiled__", .folder2 = ""},
       {7, "__unfiled__", ""}},
      {"an id of no Library keeps the current one", {.libraryId = "99", .folder1 = "Home"}, {1, "Home", ""}},
      {"no id keeps the current one", {.folder1 = "work"}, {1, "", ""}},
      {"a folder with blanks is compared untrimmed", {.libraryId = "1", .folder1 = " Home"}, {1, "", ""}},
  };
  // The current library is 1. A missing or unknown stored id resolves to 1, and the folders are
  // then checked against library 1's files: "Home" survives for id 99, but "work" is dropped.
  for (const Case& c : cases) EXPECT_EQ(resumeLocation(c.stored, kLibraries, files, 1), c.expected) << c.what;
}

TEST(HomeRules, SingleLinkInFileNeedsOneTextBlockHoldingOnlyAWebAddress) {
  // The body becomes both the content and a single text block, matching how a File with blocks is
  // built.
  auto text = [](const QString& body) {
    return SavedText(SavedText::Fields{.content = body, .blocks = {QuonContentBlock::textBlock(body)}});
  };
  struct Case {
    const char* what;
    SavedText file;
    const char* address;  // null: none
  };
  const Case cases[] = {
      {"https with blanks around", text("  https://example.com/a?b=1 \n"), "https://example.com/a?b=1"},
      {"http in capitals", text("HTTP://Example.com"), "HTTP://Example.com"},
      {"words besides the address", text("see https://example.com"), nullptr},
      {"another scheme", text("ftp://example.com"), nullptr},
      {"no host", text("https:///path"), nullptr},
      {"no scheme", text("example.com"), nullptr},
      {"empty text", text("   "), nullptr},
      {"a second block",
       SavedText(SavedText::Fields{.blocks = {QuonContentBlock::textBlock("https://example.com"),
                                              QuonContentBlock::textBlock("")}}),
       nullptr},
      {"an image block", SavedText(SavedText::Fields{.blocks = {QuonContentBlock::imageBlock("/p.png")}}), nullptr},
      {"a File stored before blocks: its content", SavedText(SavedText::Fields{.content = "https://example.com"}),
       "https://example.com"},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> address = singleLinkInFile(c.file);
    if (!c.address) {
      EXPECT_FALSE(address) << c.what;
    } else {
      // ASSERT_TRUE returns from the whole test, which stops the next line from dereferencing an
      // empty optional.
      ASSERT_TRUE(address) << c.what;
      // Both sides go through QUrl::toString, so any normalisation QUrl applies is the same on
      // each side.
      EXPECT_EQ(address->toString(), QUrl(c.address).toString()) << c.what;
    }
  }
}

}  // namespace
