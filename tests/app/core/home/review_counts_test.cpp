/*
 * Tests ReviewCounts, which asks a reviews service for each File's review count, keeps the counts
 * in the store's settings, and tells listeners when counts change. It also tests the File list and
 * home screen that hand it their visible rows. ReviewCountsTest points a ReviewCounts at a
 * FakeReviewsService, whose answer hook scripts status, body and held replies, and settle waits
 * for its workers to end. ReviewListTest puts the same service behind a 500 by 400
 * HomeSavedTextList, and HomeReviewCounts runs the whole home screen. A last test checks the icons
 * drawn before a row's title.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSet>
#include <memory>

#include "app/core/home/home_saved_text_list.h"
#include "app/core/home/review_counts.h"
#include "tests/app/core/fake_reviews_service.h"
#include "tests/app/core/feature_fixture.h"
#include "tests/app/core/home_fixture.h"
#include "test_support.h"

using namespace marrowvane;
using namespace marrowvane::test;
using namespace std::chrono_literals;
using Reply = FakeReviewsService::Reply;

namespace {

// Every target is in library quonlib_1 and has key "|quonlib_1|" + file id, so Targets(2) gives
// "|quonlib_1|quon_0" and "|quonlib_1|quon_1", the keys the tests pass to count().
QList<ReviewTarget> Targets(int count, const QString& prefix = "quon_") {
  QList<ReviewTarget> targets;
  for (int i = 0; i < count; ++i) {
    const QString file = prefix + QString::number(i);
    targets.append({"|quonlib_1|" + file, file, "quonlib_1"});
  }
  return targets;
}

class ReviewCountsTest : public FeatureFixture {
 public:
  // Each call builds a fresh ReviewCounts on the same store, so a later one can show counts an
  // earlier one stored; timeout limits each request and is cut to 150ms where a held reply must
  // end the refresh.
  std::unique_ptr<ReviewCounts> counts(std::chrono::milliseconds timeout = 3s) {
    ReviewCounts::Options options;
    options.serviceBase = service_.base();
    options.timeout = timeout;
    return std::make_unique<ReviewCounts>(&store(), options);
  }
  // False when workers are still running at RunUntil's limit, which the callers turn into a failed
  // ASSERT.
  bool settle(ReviewCounts& counts) {
    return RunUntil([&] { return counts.runningWorkers() == 0; });
  }

  FakeReviewsService service_;
};

// A key is "|" + the Library's id + "|" + the file id, and is empty when either id is empty or the
// Library is not in the map.
TEST(ReviewKeys, KeysNeedBothIdsAndAreStoredUnderUrlSafeBase64) {
  const QHash<qint64, QString> libraries = {{1, "quonlib_1_aa"}, {2, ""}};
  auto file = [](qint64 library, const QString& id) {
    return SavedText(SavedText::Fields{.quonFileId = id, .libraryId = library, .name = "F"});
  };
  EXPECT_EQ(reviewKey(file(1, "quon_2_bb"), libraries), "|quonlib_1_aa|quon_2_bb");
  EXPECT_EQ(reviewKey(file(1, ""), libraries), "");
  EXPECT_EQ(reviewKey(file(2, "quon_2_bb"), libraries), "");  // a Library without an id
  EXPECT_EQ(reviewKey(file(3, "quon_2_bb"), libraries), "");  // a Library not in the map
  // Expected values from Python's base64.urlsafe_b64encode of the UTF-8 bytes.
  EXPECT_EQ(storedReviewCountKey("|quonlib_1_aa|quon_2_bb"), "review_count_v1_fHF1b25saWJfMV9hYXxxdW9uXzJfYmI=");
  // The non-ASCII name checks that the stored key is built from the UTF-8 bytes, not from Latin-1.
  EXPECT_EQ(storedReviewCountKey(QString::fromUtf8("|lib|fïle?")), "review_count_v1_fGxpYnxmw69sZT8=");
}

TEST_F(ReviewCountsTest, CountsComeFromTheServiceAndAreRemembered) {
  // quon_0 gets 404 and quon_1 gets a count of 2; quon_1 is still asked, so a 404 only leaves that
  // File at 0 and does not stop the refresh.
  service_.answer = [](const FakeReviewsService::Request& request) {
    if (request.fileId == "quon_0") return Reply{404, "{}"};
    return Reply{200, R"({"count":2})"};
  };
  auto reviews = counts();
  int redraws = 0;
  QObject::connect(reviews.get(), &ReviewCounts::countsChanged, [&] { ++redraws; });
  reviews->check(Targets(2));
  ASSERT_TRUE(settle(*reviews));
  EXPECT_EQ(reviews->count("|quonlib_1|quon_0"), 0);
  EXPECT_EQ(reviews->count("|quonlib_1|quon_1"), 2);
  // Two answers raise countsChanged once, so the list redraws once per refresh, not once per File.
  EXPECT_EQ(redraws, 1);
  ASSERT_EQ(service_.requests.size(), 2u);
  EXPECT_EQ(service_.requests[0].path, "/reviews/review-status.php");
  EXPECT_EQ(service_.requests[0].parameterNames, (QList<QByteArray>{"file_id", "library_id"}));
  EXPECT_EQ(service_.requests[1].libraryId, "quonlib_1");
  // The count is stored without waiting, so the setting is polled until its "2" is written.
  ASSERT_TRUE(RunUntil([&] { return setting(QLatin1String("review_count_v1_fHF1b25saWJfMXxxdW9uXzE=")) == "2"; }));

  // A new list shows the remembered count before the service answers.
  service_.answer = [](const FakeReviewsService::Request&) { return Reply{200, "{}", true}; };
  // The third Reply field holds the reply and the service never answers, so the count of 2 below
  // can only come from the setting stored above.
  auto next = counts();
  next->check(Targets(2));
  ASSERT_TRUE(RunUntil([&] { return next->count("|quonlib_1|quon_1") == 2; }));
}

TEST_F(ReviewCountsTest, IdsAreSentFullyPercentEncoded) {
  // Both ids hold characters with a meaning in a query (&, =, +, #, /, ?, %, space) and a
  // non-ASCII é. The target below shows each one percent-encoded: space as %20, + as %2B, é as its
  // UTF-8 bytes %C3%A9. So no second library_id parameter can appear.
  const QString fileId = QString::fromUtf8("quon_1&library_id=evil +é#/?%");
  const QString libraryId = "lib=1&x";
  auto reviews = counts();
  reviews->check({{"|" + libraryId + "|" + fileId, fileId, libraryId}});
  ASSERT_TRUE(settle(*reviews));
  ASSERT_EQ(service_.requests.size(), 1u);
  const auto& request = service_.requests[0];
  EXPECT_EQ(request.parameterNames, (QList<QByteArray>{"file_id", "library_id"}));
  EXPECT_EQ(request.fileId, fileId);
  EXPECT_EQ(request.libraryId, libraryId);
  EXPECT_EQ(request.target,
            "/reviews/review-status.php?file_id=quon_1%26library_id%3Devil%20%2B%C3%A9%23%2F%3F%25&library_id=lib%3D1%26x");
}

TEST_F(ReviewCountsTest, AtMostSixRequestsAreInFlight) {
  service_.answer = [](const FakeReviewsService::Request&) { return Reply{200, R"({"count":1})", true}; };
  auto reviews = counts();
  reviews->check(Targets(20));
  // With every reply held, 20 targets start exactly six requests, and 30ms more brings no seventh.
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 6; }));
  RunFor(30ms);
  EXPECT_EQ(service_.requests.size(), 6u);
  // Freeing one held reply lets exactly one more request start.
  service_.release(1);  // each worker takes the next File when its request is answered
  ASSERT_TRUE(RunUntil([&] { return service_.requests.size() == 7u; }));
  // Frees held replies in turns until all 20 Files have been asked and nothing is held.
  while (service_.requests.size() < 20u || service_.held() > 0) {
    service_.release();
    RunFor(5ms);
  }
  ASSERT_TRUE(settle(*reviews));
  EXPECT_EQ(service_.requests.size(), 20u);
  EXPECT_EQ(reviews->count("|quonlib_1|quon_19"), 1);
}

TEST_F(ReviewCountsTest, AServerErrorABadBodyOrASlowReplyStopsTheRefresh) {
  struct Case {
    const char* name;
    Reply reply;
  };
  // The cases are a 503, a body that is not JSON, a body that is not valid UTF-8, and a reply held
  // past the 150ms timeout. Each must end the refresh after one to six requests, which is the
  // number that can be in flight at the first failure.
  const Case cases[] = {{"503", {503, "busy"}},
                        {"not JSON", {200, "<html>count</html>"}},
                        {"not UTF-8", {200, "{\"count\":\xff}"}},
                        {"slow", {200, "{}", true}}};
  for (const Case& c : cases) {
    // The one service_ is reused, so its log is cleared to count each case's requests alone.
    service_.requests.clear();
    service_.answer = [&c](const FakeReviewsService::Request&) { return c.reply; };
    auto reviews = counts(150ms);
    // The case name is the id prefix, so each case's keys differ from those of earlier cases.
    reviews->check(Targets(20, c.name));
    ASSERT_TRUE(settle(*reviews)) << c.name;
    EXPECT_LE(service_.requests.size(), 6u) << c.name;
    EXPECT_GE(service_.requests.size(), 1u) << c.name;
    // Nothing more after a stop, also for Files handed in later.
    reviews->check(Targets(3, "later"));
    RunFor(20ms);
    EXPECT_LE(service_.requests.size(), 6u) << c.name;
    EXPECT_EQ(reviews->count("|quonlib_1|" + QString(c.name) + "0"), 0) << c.name;
    // Frees the slow case's held replies so they cannot answer into the next case.
    service_.release();
  }
}

TEST_F(ReviewCountsTest, UnusableCountsAreSkippedAndZeroIsRemembered) {
  // Each body is picked by the number after "quon_" (mid(5)), so quon_3 gets {"total":3}.
  const QByteArray bodies[] = {R"({"count":-1})", R"({"count":2.5})", R"({"count":"4"})", R"({"total":3})",
                               "[1]", R"({"count":0})"};
  service_.answer = [&](const FakeReviewsService::Request& request) {
    return Reply{200, bodies[request.fileId.mid(5).toInt()]};
  };
  auto reviews = counts();
  reviews->check(Targets(6));
  ASSERT_TRUE(settle(*reviews));
  // A negative, fractional or string count, a missing count and a body that is not an object are
  // each skipped; none of them stops the refresh, and all six stay at 0.
  EXPECT_EQ(service_.requests.size(), 6u);  // none of them stops the refresh
  for (int i = 0; i < 6; ++i) EXPECT_EQ(reviews->count("|quonlib_1|quon_" + QString::number(i)), 0);
  // A real zero is written to its setting, unlike the skipped bodies.
  ASSERT_TRUE(RunUntil([&] { return setting(QLatin1String("review_count_v1_fHF1b25saWJfMXxxdW9uXzU=")) == "0"; }));
}

TEST_F(ReviewCountsTest, RepliesAfterARestartOrTheEndAreDropped) {
  service_.answer = [](const FakeReviewsService::Request&) { return Reply{200, R"({"count":5})", true}; };
  auto reviews = counts();
  reviews->check(Targets(3));
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 3; }));
  // restart aborts the three held requests, so their count of 5 is never applied.
  reviews->restart();  // the requests in flight are aborted
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 0; }));
  ASSERT_TRUE(settle(*reviews));
  EXPECT_EQ(reviews->count("|quonlib_1|quon_0"), 0);

  reviews->check(Targets(3));  // the new refresh asks again
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 3; }));
  reviews.reset();  // the list goes with requests open
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 0; }));
  RunFor(20ms);
  // Three requests before the restart plus three after make 6; destroying the ReviewCounts aborts
  // its open requests and starts no new ones.
  EXPECT_EQ(service_.requests.size(), 6u);
}

TEST_F(ReviewCountsTest, WithoutAServiceOnlyRememberedCountsShow) {
  set(QLatin1String("review_count_v1_fHF1b25saWJfMXxxdW9uXzA="), "7");
  // Default Options has no serviceBase, so check only reads the stored counts: the preset 7 shows
  // and no request is sent.
  ReviewCounts reviews(&store(), ReviewCounts::Options{});
  reviews.check(Targets(2));
  ASSERT_TRUE(RunUntil([&] { return reviews.count("|quonlib_1|quon_0") == 7; }));
  ASSERT_TRUE(settle(reviews));
  EXPECT_TRUE(service_.requests.empty());
}

// --- on the File list ---

class ReviewListTest : public ReviewCountsTest {
 public:
  void SetUp() override {
    ReviewCountsTest::SetUp();
    list_ = std::make_unique<HomeSavedTextList>();
    list_->resize(500, 400);
    ReviewCounts::Options options;
    options.serviceBase = service_.base();
    // The list asks through a ReviewCounts of its own, built from these options, with 40ms as the
    // third argument; the burst test below waits 60 and 80ms, longer than that.
    list_->setReviewSource(&store(), options, 40ms);
    // Library 2 has an empty id, so its Files have no key and never ask.
    list_->setReviewContext({Library(1, "My Library", "quonlib_1"), Library(2, "Bare", "")}, 0);
  }
  void TearDown() override {
    // The list goes first; a getSetting round trip then lets its unawaited count writes finish
    // before the base TearDown closes the store.
    list_.reset();
    // The remembered counts are written without waiting: let those writes end first.
    Await(store().getSetting(QString("drained")));
    RunFor(5ms);
    ReviewCountsTest::TearDown();
  }
  static std::shared_ptr<const HomeFileIndex> Files(int count, const QString& prefix = "quon_") {
    QList<SavedText> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
      files.append(SavedText(SavedText::Fields{.id = i + 1, .quonFileId = prefix + QString::number(i),
                                                .name = QStringLiteral("File %1").arg(i, 6, 10, QLatin1Char('0'))}));
    return std::make_shared<const HomeFileIndex>(files);
  }
  void show(std::shared_ptr<const HomeFileIndex> index) {
    // Every File is shown, in index order, as rows 0 to count − 1.
    std::vector<qsizetype> rows(size_t(index->size()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = qsizetype(i);
    list_->setItems(false, std::move(index), std::move(rows));
  }
  QSet<QString> askedIds() const {
    QSet<QString> ids;
    for (const auto& request : service_.requests) ids.insert(request.fileId);
    return ids;
  }
  bool settled() {
    // Also waits for a first request, since no worker is running before the list's delayed refresh
    // starts.
    return RunUntil([&] { return list_->reviewCounts()->runningWorkers() == 0 && !service_.requests.empty(); });
  }

  std::unique_ptr<HomeSavedTextList> list_;
};

TEST_F(ReviewListTest, With100000FilesOnlyTheRowsOnScreenAsk) {
  list_->show();
  show(Files(100'000));
  ASSERT_TRUE(settled());
  const auto rows = list_->rowsOnScreen();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->first, 0);
  QSet<QString> onScreen;
  for (int row = rows->first; row <= rows->second; ++row) onScreen.insert("quon_" + QString::number(row));
  EXPECT_EQ(askedIds(), onScreen);
  // Only the rows on screen are asked, which in a 400-pixel view is at most ten.
  EXPECT_LE(service_.requests.size(), 10u);

  // Rows scrolled to ask as they come into view; those seen before do not ask again.
  const size_t before = service_.requests.size();
  // Scrolling by 5000 row heights puts row 5000 at the top.
  list_->view()->verticalScrollBar()->setValue(HomeFileRowDelegate::kRowHeight * 5000);
  ASSERT_TRUE(RunUntil([&] { return service_.requests.size() > before && list_->reviewCounts()->runningWorkers() == 0; }));
  const auto scrolled = list_->rowsOnScreen();
  ASSERT_TRUE(scrolled);
  EXPECT_EQ(scrolled->first, 5000);
  // The count grows by exactly the rows now on screen, since rows seen before are not asked again.
  EXPECT_EQ(service_.requests.size(), before + size_t(scrolled->second - scrolled->first + 1));
  EXPECT_TRUE(askedIds().contains("quon_5000"));
}

TEST_F(ReviewListTest, ABurstOfChangesLeadsToOneRefreshAfterTheLast) {
  list_->show();
  // Three item sets in a row: only the last set's Files are asked.
  show(Files(3, "first_"));
  show(Files(3, "second_"));
  show(Files(3, "last_"));
  ASSERT_TRUE(settled());
  RunFor(60ms);
  EXPECT_EQ(askedIds(), (QSet<QString>{"last_0", "last_1", "last_2"}));
  EXPECT_EQ(service_.requests.size(), 3u);

  // The same Files again ask nothing; a new refresh token asks every row again.
  show(Files(3, "last_"));
  // The same Files and refresh token 0 ask nothing; token 1 asks all three again.
  list_->setReviewContext({Library(1, "My Library", "quonlib_1"), Library(2, "Bare", "")}, 0);
  RunFor(80ms);
  EXPECT_EQ(service_.requests.size(), 3u);
  list_->setReviewContext({Library(1, "My Library", "quonlib_1"), Library(2, "Bare", "")}, 1);
  ASSERT_TRUE(RunUntil([&] { return service_.requests.size() == 6u; }));
}

TEST_F(ReviewListTest, TheRowShowsItsCountAndFilesWithoutKeysNeverAsk) {
  service_.answer = [](const FakeReviewsService::Request&) { return Reply{200, R"({"count":3})"}; };
  const SavedText counted(SavedText::Fields{.id = 1, .quonFileId = "quon_a", .name = "A"});
  // bare is in Library 2, whose id is empty, and noId has no file id, so neither has a key;
  // neither is asked and both show 0.
  const SavedText bare(SavedText::Fields{.id = 2, .quonFileId = "quon_b", .libraryId = 2, .name = "B"});
  const SavedText noId(SavedText::Fields{.id = 3, .name = "C"});
  list_->show();
  list_->setItems(false, std::make_shared<const HomeFileIndex>(QList<SavedText>{counted, bare, noId}), {0, 1, 2});
  ASSERT_TRUE(settled());
  EXPECT_EQ(askedIds(), QSet<QString>{"quon_a"});
  EXPECT_EQ(list_->delegate()->reviewCount(counted), 3);
  EXPECT_EQ(list_->delegate()->reviewCount(bare), 0);
}

TEST_F(ReviewListTest, TheListClosingWithRequestsOpenCrashesNothing) {
  service_.answer = [](const FakeReviewsService::Request&) { return Reply{200, R"({"count":3})", true}; };
  list_->show();
  show(Files(50));
  // Six of the 50 Files' requests are held when the list is destroyed; they are aborted and
  // nothing more is asked.
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 6; }));
  list_.reset();
  ASSERT_TRUE(RunUntil([&] { return service_.held() == 0; }));
  RunFor(20ms);
  EXPECT_EQ(service_.requests.size(), 6u);
}

class HomeReviewCounts : public HomeFixture {
 public:
  void TearDown() override {
    // Same order as ReviewListTest: the page goes, then pending count writes finish before the
    // store closes.
    page_.reset();
    // The remembered counts are written without waiting: let those writes end first.
    Await(store().getSetting(QString("drained")));
    RunFor(5ms);
    HomeFixture::TearDown();
  }
  FakeReviewsService service_;
};

TEST_F(HomeReviewCounts, TheHomeScreenAsksForTheCountsOfItsVisibleFiles) {
  service_.answer = [](const FakeReviewsService::Request& request) {
    return Reply{200, request.fileId.isEmpty() ? QByteArray("{}") : QByteArray(R"({"count":4})")};
  };
  // page() copies reviewCounts_ when it builds the screen, so the service must be set before
  // start().
  reviewCounts_.serviceBase = service_.base();
  knownUser();
  const SavedText tea = add("Tea");
  add("Elsewhere", {}, {}, addLibrary("Other").id());
  start();
  ASSERT_TRUE(RunUntil([&] { return service_.requests.size() == 1u; }));
  const Library& myLibrary = page().state().libraries[0];
  // The first request is for Tea, with the id of the screen's first Library.
  EXPECT_EQ(service_.requests[0].fileId, tea.quonFileId());
  EXPECT_EQ(service_.requests[0].libraryId, myLibrary.quonLibraryId());
  HomeSavedTextList* list = HomePageParts::list(page());
  ASSERT_TRUE(RunUntil([&] { return list->delegate()->reviewCount(tea) == 4; }));
}

TEST(HomeRowIcons, KindThenSealOrPadlock) {
  struct Case {
    QList<QuonContentBlock> blocks;
    bool locked;
    const char* type;
    QStringList icons;
  };
  // Cases: plain text has no icon; image then pdf, locked, gives the pdf and padlock icons; a pdf
  // with an empty path is passed over for the image; a signed pdf gives the pdf and certificate
  // icons.
  const Case cases[] = {
      {{QuonContentBlock::textBlock("x")}, false, "normal", {}},
      {{QuonContentBlock::imageBlock("/a.png"), QuonContentBlock::pdfBlock("/b.pdf", "B")}, true, "normal",
       {"application-pdf", "object-locked"}},
      {{QuonContentBlock::pdfBlock("", "empty"), QuonContentBlock::imageBlock("/a.png")}, false, "list",
       {"image-x-generic"}},
      {{QuonContentBlock::pdfBlock("/s.pdf", "S")}, true, "signed", {"application-pdf", "application-certificate"}},
  };
  for (const Case& c : cases) {
    const SavedText file(SavedText::Fields{.name = "F", .blocks = c.blocks, .isLocked = c.locked, .fileType = c.type});
    EXPECT_EQ(HomeFileRowDelegate::titleIcons(file), c.icons) << c.type;
  }
}

}  // namespace
