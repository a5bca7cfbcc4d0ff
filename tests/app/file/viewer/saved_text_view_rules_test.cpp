/*
 * Table tests for the saved-text viewer's checklist rules and for the queue that stores checklist
 * ticks. The pure helpers are checked case by case: which prefixes make a checklist line, how a
 * tap on one line of a text block rewrites that block and the file's content, and how a PDF block
 * gets its title. The fixture tests then push toggled copies through ChecklistSaves against a real
 * store. They check that queued saves are stored in order, that a failed save drops what was
 * queued behind it, and that a queued save still finishes after the view has let go.
 */
#include <QDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "app/file/viewer/checklist_saves.h"
#include "app/file/viewer/saved_text_view_rules.h"
#include "tests/app/core/await.h"
#include "tests/app/core/store_fixture.h"
#include "test_support.h"

namespace marrowvane {
namespace {

using namespace saved_text_view;

// Builds a one-block file whose single text block and content both hold |text|. By default it is
// an unlocked file of type "list", the kind the toggle accepts. Id 1 matches the single row the
// store tests add.
SavedText listFile(QString text, bool locked = false, QString type = QStringLiteral("list")) {
  return SavedText(SavedText::Fields{.id = 1,
                                     .name = QStringLiteral("Shopping"),
                                     .content = text,
                                     .blocks = {QuonContentBlock::textBlock(text)},
                                     .isLocked = locked,
                                     .fileType = std::move(type)});
}

// A line counts as a checklist line only when the bracketed mark opens the line and a space
// follows it. Leading blanks, no space after the bracket, or a mark such as y leave the line plain
// and shown unchanged. "[ ] " is still a checklist line, and its shown text is empty.
TEST(ChecklistLines, PrefixesCountOnlyAtTheVeryStart) {
  struct Case {
    const char* line;
    bool checklist, done;
    const char* shown;
  } cases[] = {
      {"[ ] milk", true, false, "milk"},   {"[x] eggs", true, true, "eggs"},
      {"[X] bread", true, true, "bread"},  {"  [x] tea", false, false, "  [x] tea"},
      {"[x]nospace", false, false, "[x]nospace"}, {"[y] odd", false, false, "[y] odd"},
      {"plain", false, false, "plain"},    {"[ ] ", true, false, ""},
  };
  // Each expectation streams the raw line, so a failing case names itself in the test output.
  for (const Case& c : cases) {
    const QString line = QString::fromUtf8(c.line);
    EXPECT_EQ(_isChecklistLine(line), c.checklist) << c.line;
    EXPECT_EQ(_isCompletedListLine(line), c.done) << c.line;
    EXPECT_EQ(_listLineText(line).toString(), QString::fromUtf8(c.shown)) << c.line;
  }
}

// One tap. |line| is the zero-based line within block 0 of a file holding |text|, and |stored| is
// the block's expected text after the tap.
struct ToggleCase {
  const char* name;
  const char* text;
  int line;
  const char* stored;  // null: nothing is stored
};

TEST(ChecklistToggle, Table) {
  const ToggleCase cases[] = {
      {"open becomes done", "[ ] milk\n[ ] eggs", 1, "[ ] milk\n[x] eggs"},
      {"done becomes open", "[x] milk", 0, "[ ] milk"},
      {"capital done becomes open", "[X] milk", 0, "[ ] milk"},
      {"no prefix gains one", "bread", 0, "[x] bread"},
      {"blanks before the prefix: all of it kept", "  [x] tea", 0, "[x]   [x] tea"},
      {"a line of blanks ignores taps", "[ ] a\n   \n[ ] b", 1, nullptr},
      {"an empty line ignores taps", "[ ] a\n\n[ ] b", 1, nullptr},
      {"outside the block", "[ ] a", 1, nullptr},
      {"before the block", "[ ] a", -1, nullptr},
  };
  for (const ToggleCase& c : cases) {
    // Block 0 is tapped, and 42 is passed as the time, which the result must carry as updatedAt.
    const std::optional<SavedText> toggled = toggledChecklistFile(listFile(QString::fromUtf8(c.text)), 0, c.line, 42);
    // This is an ASSERT, so a case that wrongly yields nothing stops here before the optional is
    // dereferenced below.
    ASSERT_EQ(toggled.has_value(), c.stored != nullptr) << c.name;
    if (!toggled) continue;
    // The tapped block is rewritten in place: the block count stays one, and the content mirrors
    // the new text.
    ASSERT_EQ(toggled->blocks().size(), 1) << c.name;
    EXPECT_EQ(toggled->blocks()[0], QuonContentBlock::textBlock(QString::fromUtf8(c.stored))) << c.name;
    EXPECT_EQ(toggled->content(), QString::fromUtf8(c.stored)) << c.name;
    EXPECT_EQ(toggled->updatedAt(), 42) << c.name;
  }
}

// Locked files and files whose type is not "list" give no result. In a mixed file, only a text
// block's index gives one.
TEST(ChecklistToggle, OnlyTextBlocksOfUnlockedListsChange) {
  EXPECT_FALSE(toggledChecklistFile(listFile(QStringLiteral("[ ] a"), true), 0, 0, 1));
  EXPECT_FALSE(toggledChecklistFile(listFile(QStringLiteral("[ ] a"), false, QStringLiteral("normal")), 0, 0, 1));
  const SavedText mixed(SavedText::Fields{
      .id = 1,
      .name = QStringLiteral("Mixed"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("")), QuonContentBlock::imageBlock(QStringLiteral("/p.png")),
                 QuonContentBlock::textBlock(QStringLiteral("[ ] b"))},
      .fileType = QStringLiteral("list")});
  // Block 1 is the image block, so the tap is refused.
  EXPECT_FALSE(toggledChecklistFile(mixed, 1, 0, 1));
  const std::optional<SavedText> toggled = toggledChecklistFile(mixed, 2, 0, 1);
  ASSERT_TRUE(toggled);
  // Every text block, the empty one too, takes part in the content.
  EXPECT_EQ(toggled->content(), QStringLiteral("\n\n[x] b"));
  // The image block between the two text blocks is carried over unchanged.
  EXPECT_EQ(toggled->blocks()[1], mixed.blocks()[1]);
}

// A PDF block's title is its caption with surrounding blanks trimmed. A caption of only blanks
// falls back to "PDF section".
TEST(ViewerTitles, PdfBlockTitleIsTrimmedOrPdfSection) {
  EXPECT_EQ(pdfBlockTitle(QuonContentBlock::pdfBlock(QStringLiteral("/a.pdf"), QStringLiteral("  Report "))),
            QStringLiteral("Report"));
  EXPECT_EQ(pdfBlockTitle(QuonContentBlock::pdfBlock(QStringLiteral("/a.pdf"), QStringLiteral("   "))),
            QStringLiteral("PDF section"));
}

// --- storing the ticks ---

class ChecklistSavesTest : public test::StoreFixture {};

// Two toggles are queued back to back. |stored| collects each stored content in order, and
// |drained| counts how often the queue reports it has emptied.
TEST_F(ChecklistSavesTest, TwoQuickTicksAreStoredInOrderAndBothStay) {
  const SavedText file = test::Await(store().addSavedText(listFile(QStringLiteral("[ ] a\n[ ] b"))));
  std::vector<QString> stored;
  int drained = 0;
  auto saves = ChecklistSaves::create(store(), {.stored = [&](const SavedText& f) { stored.push_back(f.content()); },
                                                .failed = [] { ADD_FAILURE() << "no store fails here"; },
                                                .drained = [&] { ++drained; }});
  // The second tap comes while the first is still being stored, built on the first.
  const SavedText first = *toggledChecklistFile(file, 0, 0, 1);
  // The second toggle is built from the first toggle's result rather than from |file|, so both
  // ticks survive even though the first save has not finished.
  saves->enqueue(first);
  saves->enqueue(*toggledChecklistFile(first, 0, 1, 2));
  // enqueue returns before storing is done; RunUntil then spins the event loop until the queue
  // reports drained once.
  EXPECT_TRUE(saves->isBusy());
  ASSERT_TRUE(test::RunUntil([&] { return drained == 1; }));
  EXPECT_EQ(stored, (std::vector<QString>{QStringLiteral("[x] a\n[ ] b"), QStringLiteral("[x] a\n[x] b")}));
  // The database row ends with the last save, with both lines ticked.
  EXPECT_EQ(query("SELECT content FROM saved_texts")[0][0], "[x] a\n[x] b");
}

TEST_F(ChecklistSavesTest, AFailedStoreDropsTheTicksBuiltOnIt) {
  // The store's file cannot be opened: every store fails on the store's worker.
  ASSERT_TRUE(QDir().mkpath(path()));
  std::vector<QString> stored;
  int failed = 0, drained = 0;
  auto saves = ChecklistSaves::create(store(), {.stored = [&](const SavedText& f) { stored.push_back(f.content()); },
                                                .failed = [&] { ++failed; },
                                                .drained = [&] { ++drained; }});
  const SavedText file = listFile(QStringLiteral("[ ] a"));
  // The first save fails. The untouched file queued behind it is not stored either, so |failed|
  // counts one and |stored| stays empty.
  saves->enqueue(*toggledChecklistFile(file, 0, 0, 1));
  saves->enqueue(file);
  // This waits on isBusy rather than on |drained|, since this queue never reports drained.
  ASSERT_TRUE(test::RunUntil([&] { return !saves->isBusy(); }));
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(stored.empty());
  // Nothing was stored: the home screen has nothing to re-read.
  EXPECT_EQ(drained, 0);
}

// The local handle goes out of scope right after forgetView. The queued save is still stored and
// drained still fires, but the view's stored callback is never called.
TEST_F(ChecklistSavesTest, TicksAreStoredAfterTheViewWent) {
  const SavedText file = test::Await(store().addSavedText(listFile(QStringLiteral("[ ] a"))));
  int drained = 0;
  bool viewHeard = false;
  {
    auto saves = ChecklistSaves::create(store(), {.stored = [&](const SavedText&) { viewHeard = true; },
                                                  .failed = {},
                                                  .drained = [&] { ++drained; }});
    saves->enqueue(*toggledChecklistFile(file, 0, 0, 1));
    saves->forgetView();
  }
  ASSERT_TRUE(test::RunUntil([&] { return drained == 1; }));
  EXPECT_FALSE(viewHeard);
  EXPECT_EQ(query("SELECT content FROM saved_texts")[0][0], "[x] a");
}

}  // namespace
}  // namespace marrowvane
