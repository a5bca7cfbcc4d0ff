/*
 * Tests the recognition helpers. ParseDictionary turns dictionary text into a vocabulary framed by
 * an empty blank entry first and a space last, and LoadDictionary reads that text from the models
 * folder. RecognizerInputWidth and PrepareRecognizerInput scale a crop to 48 rows and build B, G,
 * R planes in [-1, 1]. DecodeCtc and DecodeRecognizerOutput turn per-step class scores into text.
 * The model's class count must equal the vocabulary size, and that two-entry framing is why a
 * 6623-line dictionary matches 6625 classes.
 */
#include "runner/ocr/text_recognition.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ocr_fixtures.h"

using namespace marrowvane::ocr;

namespace {

TEST(ParseDictionary, OneEntryPerLineBetweenBlankAndSpace) {
  const struct {
    const char* what;
    std::string content;
    Vocabulary expected;
  } cases[] = {
      {"line feeds", "a\nb\n", {"", "a", "b", " "}},
      {"Windows line endings", "a\r\nb\r\n", {"", "a", "b", " "}},
      {"no final line feed keeps the last entry", "a\nb", {"", "a", "b", " "}},
      {"empty file", "", {"", " "}},
      {"an empty line is an entry", "a\n\nb\n", {"", "a", "", "b", " "}},
      {"only one carriage return is dropped", "a\r\r\n", {"", "a\r", " "}},
      {"a lone line feed", "\n", {"", "", " "}},
      {"multi-byte symbols", "\xe4\xb8\x80\n\xc3\xa9", {"", "\xe4\xb8\x80", "\xc3\xa9", " "}},
  };
  // Every vocabulary gains one entry before the lines and one after them, so even an empty file
  // gives two entries.
  for (const auto& c : cases) EXPECT_EQ(ParseDictionary(c.content), c.expected) << c.what;
}

TEST(LoadDictionary, ReadsTheModelsFolder) {
  QTemporaryDir folder;
  // The error is checked inside the block and rethrown, so EXPECT_THROW still sees its type. Its
  // text names only the file, not the folder.
  EXPECT_THROW(
      {
        try {
          LoadDictionary(folder.path().toStdString());
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "ppocrv6_dict.txt is missing.");
          throw;
        }
      },
      std::runtime_error);
  QFile file(folder.filePath("ppocrv6_dict.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The content mixes a CRLF ending with no final line feed, and both lines survive as "x" and
  // "y".
  file.write("x\r\ny");
  file.close();
  EXPECT_EQ(LoadDictionary(folder.path().toStdString()), (Vocabulary{"", "x", "y", " "}));

  // The shipped dictionary has no final line feed: 6623 lines, 6625 classes.
  const auto shipped = fixture::ProgramOutput() / "ocr_models";
  if (!std::filesystem::exists(shipped / "ppocrv6_dict.txt")) GTEST_SKIP() << "models not installed";
  const Vocabulary vocabulary = LoadDictionary(shipped);
  EXPECT_EQ(vocabulary.size(), 6625u);
  EXPECT_EQ(vocabulary.front(), "");
  EXPECT_EQ(vocabulary.back(), " ");
}

TEST(RecognizerInputWidth, AspectAtHeight48RoundedUpTo8) {
  const struct {
    int32_t w, h, expected;
  } cases[] = {
      {100, 20, 240}, {10, 48, 16}, {1, 100, 8}, {48, 48, 48}, {49, 48, 56}, {5, 1, 240}, {1, 1, 48}, {300, 0, 14400},
  };
  // Width is w * 48 / h rounded up to a multiple of 8. For example, 49 x 48 keeps 49 columns,
  // which rounds up to 56, and 1 x 100 gives 0.48, which becomes 8. A zero height acts as 1: 300 x
  // 0 gives 300 x 48 = 14400.
  for (const auto& c : cases) EXPECT_EQ(RecognizerInputWidth(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(PrepareRecognizerInput, BgrPlanesFromMinusOneToOne) {
  // A 1-pixel-high crop is stretched to 48 rows and 48 times its width.
  OcrImage crop = OcrImage::Filled(2, 1, 0);
  // Each pixel is R 255, G 0, B 51. The planes come out as B, G, R: B maps to (51/255 - 0.5) * 2 =
  // -0.6, G maps to -1 and R maps to 1.
  crop.pixels = {255, 0, 51, 255, 0, 51};
  const RecognizerInput input = PrepareRecognizerInput(crop);
  // Stretching 1 row to 48 also multiplies the width by 48: 2 x 48 = 96, which is already a
  // multiple of 8.
  EXPECT_EQ(input.width, 96);
  const size_t plane = 96 * 48;
  ASSERT_EQ(input.planes.size(), 3 * plane);
  EXPECT_FLOAT_EQ(input.planes[0], (51 / 255.0f - 0.5f) * 2.0f);  // B first
  EXPECT_FLOAT_EQ(input.planes[plane], -1.0f);                     // then G
  // This index is the last element of the third plane, the R plane.
  EXPECT_FLOAT_EQ(input.planes[2 * plane + plane - 1], 1.0f);      // R last
}

// Scores for a sequence of best indexes, one step each.
std::vector<float> Steps(const std::vector<int>& best, int classes) {
  // Each step is a one-hot row of class scores, with 1 at best[t] and 0 everywhere else.
  std::vector<float> scores(best.size() * classes, 0.0f);
  for (size_t t = 0; t < best.size(); ++t) scores[t * classes + best[t]] = 1.0f;
  return scores;
}

TEST(DecodeCtc, BlanksSeparateAndRepeatsCollapse) {
  // There are seven classes: index 0 is the blank, index 3 is a second empty string and index 6 is
  // a space.
  const Vocabulary vocabulary{"", "a", "b", "", "c", "d", " "};
  const struct {
    std::vector<int> steps;
    std::string expected;
  } cases[] = {
      {{5, 5, 0, 5}, "dd"},
      {{5, 5, 5}, "d"},
      {{0, 0, 0}, ""},
      {{1, 2, 2, 0, 1, 6, 4}, "aba c"},
      {{1, 3, 1}, "aa"},  // an empty entry adds nothing but separates
      {{}, ""},
  };
  // Trace for {1, 2, 2, 0, 1, 6, 4}: a, b, the repeated b dropped, a blank, a, a space, c, which
  // gives "aba c".
  for (const auto& c : cases) {
    const auto scores = Steps(c.steps, 7);
    EXPECT_EQ(DecodeCtc(scores.data(), static_cast<int64_t>(c.steps.size()), 7, vocabulary), c.expected);
  }
  // Equal best scores: the lowest index wins, so an all-equal step is a blank.
  const std::vector<float> ties{0.5f, 0.5f, 0.5f, 0.1f, 0.7f, 0.7f};
  // Step 0 ties at 0.5 across all three classes and picks index 0, the blank. Step 1 ties 0.7
  // between indexes 1 and 2 and picks 1, "x".
  EXPECT_EQ(DecodeCtc(ties.data(), 2, 3, {"", "x", "y"}), "x");
}

TEST(DecodeRecognizerOutput, ChecksShapeAndClassCount) {
  const Vocabulary vocabulary{"", "a", "b", " "};
  const auto scores = Steps({1, 0, 2}, 4);
  // The shape is batch 1, 3 steps and 4 classes. Steps 1, 0, 2 read "a", a blank and "b".
  EXPECT_EQ(DecodeRecognizerOutput({1, 3, 4}, scores.data(), scores.size(), vocabulary), "ab");

  const auto message = [&](std::vector<int64_t> dims, size_t count) {
    try {
      DecodeRecognizerOutput(dims, scores.data(), count, vocabulary);
      return std::string("decoded");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  // Only three-dimensional shapes are accepted, so both two and four dimensions are refused.
  EXPECT_EQ(message({3, 4}, 12), "Unexpected recognition output shape.");
  EXPECT_EQ(message({1, 1, 3, 4}, 12), "Unexpected recognition output shape.");
  // The last dimension is the class count, and it is compared with the vocabulary's 4 entries.
  EXPECT_EQ(message({1, 4, 3}, 12), "OCR model/dictionary mismatch: model classes=3, dictionary entries=4");
  EXPECT_EQ(message({1, 3, 5}, 12), "OCR model/dictionary mismatch: model classes=5, dictionary entries=4");
  // More steps than the data holds is refused rather than read past its end.
  EXPECT_EQ(message({1, 4, 4}, 12), "Unexpected recognition output shape.");
  // With an empty dictionary the model must have exactly 2 classes and reads only spaces.
  const auto spaces = Steps({1, 0, 1}, 2);
  // An empty dictionary gives {"", " "}, so class 1 is a space. Steps 1, 0, 1 put a blank between
  // two spaces, which keeps both.
  EXPECT_EQ(DecodeRecognizerOutput({1, 3, 2}, spaces.data(), spaces.size(), ParseDictionary("")), "  ");
}

}  // namespace
