#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/home/home_file_index.h"

using namespace marrowvane;

namespace {

SavedText File(const QString& name, const QString& folder = {}, const QString& folder2 = {},
               const QString& content = {}, qint64 libraryId = 1) {
  static qint64 nextId = 1;
  return SavedText(SavedText::Fields{.id = nextId++, .libraryId = libraryId, .name = name, .content = content,
                                     .folder = folder, .folder2 = folder2});
}

std::vector<std::string> Names(const HomeFileIndex& index, const HomeFileFilter& filter) {
  std::vector<std::string> names;
  for (const qsizetype position : index.visibleFiles(filter)) names.push_back(index.file(position).name().toStdString());
  return names;
}

// Some Files in the order the store hands them over (by name, ignoring ASCII case).
const QList<SavedText> kFiles = {
    File("Apple pie", "Work", "Drafts", "Bake at 180 degrees"),
    File("budget", " Work ", "", "Quarterly NUMBERS"),
    File("Contract", "work", "Legal", "Signed in March"),
    File("Diary", "", "", "Dear diary"),
    File("Errands", "Unfiled", "Home", "milk and eggs"),
    File("Folded", "   ", "Drafts", "blank folder"),
    File("Other library", "Work", "", "numbers too", 2),
};

struct FilterCase {
  const char* what;
  HomeFileFilter filter;
  std::vector<std::string> expected;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.what; }

class HomeFileIndexFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HomeFileIndexFilter, ShowsTheFilesThatPassInOrder) {
  const HomeFileIndex index(kFiles);
  EXPECT_EQ(Names(index, GetParam().filter), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFileIndexFilter,
    ::testing::Values(
        FilterCase{"no filter: the Library's Files by name", {},
                   {"Apple pie", "budget", "Contract", "Diary", "Errands", "Folded"}},
        FilterCase{"another Library", {.libraryId = 2}, {"Other library"}},
        FilterCase{"a Library without Files", {.libraryId = 9}, {}},
        FilterCase{"two words, blanks around and between, other case, name and content",
                   {.searchText = "  quarterly \t  BUDGET "},
                   {"budget"}},
        FilterCase{"every word must occur", {.searchText = "budget march"}, {}},
        FilterCase{"a word across name and content does not match", {.searchText = "piebake"}, {}},
        FilterCase{"folders are searched too", {.searchText = "legal"}, {"Contract"}},
        FilterCase{"unfiled finds empty folders and folders named Unfiled",
                   {.searchText = "UNFILED"},
                   {"budget", "Diary", "Errands"}},
        FilterCase{"a no-break space separates words", {.searchText = QString::fromUtf8("milk\u00a0eggs")}, {"Errands"}},
        FilterCase{"Folder 1 Work matches work but not the untrimmed one", {.folder1 = "Work"}, {"Apple pie", "Contract"}},
        FilterCase{"Folder 1 by the other letter case", {.folder1 = "WORK"}, {"Apple pie", "Contract"}},
        FilterCase{"Folder 1 with its blanks", {.folder1 = " Work "}, {"budget"}},
        FilterCase{"Unfiled Folder 1: a folder of blanks is not empty", {.folder1 = "__unfiled__"}, {"Diary"}},
        FilterCase{"Unfiled Folder 2", {.folder2 = "__unfiled__"}, {"budget", "Diary"}},
        FilterCase{"both folders", {.folder1 = "work", .folder2 = "legal"}, {"Contract"}},
        FilterCase{"Folder 2 alone", {.folder2 = "Drafts"}, {"Apple pie", "Folded"}},
        FilterCase{"folders and search together", {.searchText = "a", .folder2 = "drafts"}, {"Apple pie", "Folded"}},
        FilterCase{"sort by folder: Folder 1, Folder 2, name; empty as the word Unfiled",
                   {.sortMode = "folder"},
                   // Folders compare untrimmed: blanks come first, then " Work ".
                   {"Folded", "budget", "Errands", "Diary", "Apple pie", "Contract"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return "Case" + std::to_string(info.index); });

TEST(HomeFileIndex, SortsByFolderWithUnfiledWhereTheWordFalls) {
  const HomeFileIndex index({File("m-zoo", "Zoo"), File("b-unfiled", ""), File("z-archive", "Archive"),
                             File("a-unfiled", "", "b"), File("y-archive", "archive")});
  EXPECT_EQ(Names(index, {.sortMode = "folder"}),
            (std::vector<std::string>{"y-archive", "z-archive", "a-unfiled", "b-unfiled", "m-zoo"}));
  // Any other mode, even "Folder", sorts by name only.
  const std::vector<std::string> byName{"a-unfiled", "b-unfiled", "m-zoo", "y-archive", "z-archive"};
  EXPECT_EQ(Names(index, {.sortMode = "Folder"}), byName);
  EXPECT_EQ(Names(index, {.sortMode = ""}), byName);
}

TEST(HomeFileIndex, SortsNamesInLowerCaseByCodeUnitWhateverOrderTheyCameIn) {
  // The store's order folds ASCII letters only; accented capitals and '_' need a sort.
  const HomeFileIndex index({File("Zebra"), File("_under"), File(QString::fromUtf8("Éclair")), File("apple"),
                             File("Banana")});
  EXPECT_EQ(Names(index, {}), (std::vector<std::string>{"_under", "apple", "Banana", "Zebra", "Éclair"}));
}

TEST(HomeFileIndex, FolderChoicesAreTrimmedDistinctAndOrderedInLowerCase) {
  const HomeFileIndex index(kFiles);
  // Work and work are two choices; " Work " is Work once trimmed; blanks are none.
  EXPECT_EQ(index.folder1Choices(1), (QStringList{"Unfiled", "Work", "work"}));
  // Folder 2 choices come from every File of the Library, whatever its Folder 1.
  EXPECT_EQ(index.folder2Choices(1), (QStringList{"Drafts", "Home", "Legal"}));
  EXPECT_EQ(index.folder1Choices(2), (QStringList{"Work"}));
  EXPECT_TRUE(index.folder1Choices(9).isEmpty());
}

TEST(HomeFileIndex, SearchTokensAndResultCountText) {
  EXPECT_EQ(homeSearchTokens("  Two\tWORDS\n "), (QStringList{"two", "words"}));
  EXPECT_TRUE(homeSearchTokens(" \t ").isEmpty());
  EXPECT_EQ(homeResultCountText(0), "0 results");
  EXPECT_EQ(homeResultCountText(1), "1 result");
  EXPECT_EQ(homeResultCountText(2), "2 results");
  EXPECT_EQ(homeResultCountText(100000), "100000 results");
}

}  // namespace

namespace {

TEST(HomeFileIndex, SearchLowersEveryScriptAndStaysWithinEachFile) {
  const HomeFileIndex index({File("Ärger", "", "", "GROSSE Straße"), File("Ende ab", "", "", "xy"),
                             File("cd Start", "", "", "zz"), File(QString::fromUtf8("İstanbul"), "", "", "trip")});
  auto names = [&](const char* search) { return Names(index, {.searchText = QString::fromUtf8(search)}); };
  EXPECT_EQ(names("ärger straße"), (std::vector<std::string>{"Ärger"}));
  EXPECT_EQ(names("ÄRGER"), (std::vector<std::string>{"Ärger"}));
  // The end of one File's text and the start of the next are not one word.
  EXPECT_EQ(names("unfiledcd"), std::vector<std::string>{});
  EXPECT_EQ(names("zzunfiled"), std::vector<std::string>{});
  // Qt's full case mapping: İ lowers to i and a combining dot.
  EXPECT_EQ(names("i\u0307stanbul"), (std::vector<std::string>{"İstanbul"}));
  // A letter that occurs nowhere: nothing, quickly.
  EXPECT_EQ(names("q"), std::vector<std::string>{});
}

TEST(HomeFileIndex, ContentsAreSearchedInPlaceWithEveryLetterLowered) {
  // A word at every place of contents of many lengths, in capitals: the blocks that are
  // compared at once and the rest after them.
  for (int before = 0; before < 20; ++before) {
    for (int after = 0; after < 12; ++after) {
      const QString content = QString(before, u'x') + "NeedLe" + QString(after, u'y');
      const HomeFileIndex index({File("n", "", "", content)});
      auto finds = [&](const char* word) { return Names(index, {.searchText = word}).size() == 1; };
      SCOPED_TRACE(content.toStdString());
      EXPECT_TRUE(finds("needle"));
      EXPECT_TRUE(finds("EEDL"));
      EXPECT_TRUE(finds("e"));
      EXPECT_EQ(finds("xneedle"), before > 0);
      EXPECT_EQ(finds("needley"), after > 0);
      EXPECT_FALSE(finds("needlf"));
      EXPECT_FALSE(finds("neeedle"));
    }
  }
}

TEST(HomeFileIndex, ContentsWithCapitalsBeyondAsciiAreSearchedInLowerCase) {
  const HomeFileIndex index({File("a", "", "", QString::fromUtf8("ÄPFEL und BIRNEN")),
                             File("b", "", "", QString::fromUtf8("im İnland")),
                             File("c", "", "", QString::fromUtf8("\U00010400 Deseret")),
                             File("d", "", "", QString::fromUtf8("café crème, DÉJÀ vu"))});
  auto names = [&](const char* search) { return Names(index, {.searchText = QString::fromUtf8(search)}); };
  EXPECT_EQ(names("äpfel birnen"), std::vector<std::string>{"a"});
  EXPECT_EQ(names("i\u0307nland"), std::vector<std::string>{"b"});
  EXPECT_EQ(names("\U00010428"), std::vector<std::string>{"c"});
  EXPECT_EQ(names("déjà CRÈME"), std::vector<std::string>{"d"});
  EXPECT_EQ(names("UND"), std::vector<std::string>{"a"});
}

TEST(HomeFileIndex, EveryLetterThatLowersIsFoundByItsLowerCase) {
  // Each code unit beyond ASCII that Qt's lowering changes, alone in a File's content
  // between ASCII words, is found by its lower case: none is taken for one that stays.
  QList<SavedText> files;
  QStringList lowered;
  for (char32_t unit = 0x80; unit <= 0xffff; ++unit) {
    if (QChar::isSurrogate(unit)) continue;
    const QString text = QChar(char16_t(unit));
    if (text.toLower() == text) continue;
    files.append(File(QString::number(files.size()), "", "", "Before " + text + " after"));
    lowered.append(text.toLower());
  }
  ASSERT_GT(files.size(), 1000);
  const HomeFileIndex index(files);
  for (qsizetype i = 0; i < files.size(); ++i) {
    const std::vector<std::string> found = Names(index, {.searchText = lowered[i]});
    EXPECT_NE(std::find(found.begin(), found.end(), std::to_string(i)), found.end())
        << "U+" << std::hex << unsigned(files[i].content()[7].unicode());
  }
}

TEST(HomeFileIndex, ALargeIndexReadsItsContentsAfterwardsAndASearchWaitsForThem) {
  // Enough Files for the contents to be read on a thread of their own.
  QList<SavedText> files;
  for (int i = 0; i < 6000; ++i)
    files.append(File(QString("File %1").arg(i, 4, 10, QChar(u'0')), "", "",
                      i % 1000 == 7 ? QString::fromUtf8("Ein ÄRGER") : QString("Plain text %1").arg(i)));
  for (int round = 0; round < 5; ++round) {
    const HomeFileIndex index(files);  // searched at once
    EXPECT_EQ(Names(index, {.searchText = "ärger"}).size(), 6u);
    EXPECT_EQ(Names(index, {.searchText = "TEXT 5999"}), std::vector<std::string>{"File 5999"});
    const HomeFileIndex dropped(files);  // let go at once: its destructor waits for the reading
  }
}

}  // namespace
