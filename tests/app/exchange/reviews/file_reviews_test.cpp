// Opening a File's reviews from the home screen: the checks before the window, the
// window's failure page, and what closing it does to the File list. The reviews page
// is unreachable or silent here, so the web engine never starts (the web tests do
// that once, under their own X server).
//
// With MARROWVANE_SCREENSHOT_DIR set, the failure page is saved there as
// reviews_unavailable.png.
#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <string>

#include "app/core/store/app_settings.h"
#include "app/core/widgets/app_theme.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/exchange/reviews/file_reviews.h"
#include "app/exchange/portable/portable_file_exchange.h"
#include "app/exchange/reviews/quon_reviews_window.h"
#include "raw_http.h"
#include "tests/app/core/fake_reviews_service.h"
#include "tests/app/core/feature_fixture.h"
#include "tests/app/core/home_fixture.h"

namespace marrowvane {
namespace {

using namespace std::chrono_literals;
using test::Await;
using test::RunFor;
using test::RunUntil;

std::string S(const QString& text) { return text.toStdString(); }

// A base on 127.0.0.1 where nothing listens: every connection is refused at once.
QUrl UnreachableBase() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

class FileReviewsTest : public test::FeatureFixture {
 protected:
  void SetUp() override {
    FeatureFixture::SetUp();
    options.serviceBase = UnreachableBase();
    options.serverGrace = 50ms;
  }

  void identity() {
    set(app_settings::kEmail, "  Ada@Example.COM ");
    set(app_settings::kQuonUserNumber, " 1234567890123456 ");
  }
  // Starts the opening without waiting for it; |done| turns true when it ends.
  void open(const SavedText& file) {
    reviews = std::make_unique<FileReviews>(options);
    done = false;
    auto run = [](FileReviews* reviews, HomeContext* home, SavedText file, bool* done) -> QCoro::Task<> {
      co_await reviews->openFileReviews(home, std::move(file));
      *done = true;
    };
    home().start("reviews", run(reviews.get(), &home(), file, &done));
  }
  QuonReviewsWindow* window() {
    if (home().pages.empty() || !home().pages.back()) return nullptr;
    return qobject_cast<QuonReviewsWindow*>(home().pages.back().data());
  }
  bool failedWindow() { return RunUntil([&] { return window() && window()->failed(); }, 5s); }

  FileReviews::Options options;
  std::unique_ptr<FileReviews> reviews;
  bool done = false;
};

TEST_F(FileReviewsTest, WhatStopsTheOpening) {
  const SavedText saved = add("Notes");
  const Library bare = Await(store().addLibrary("Bare"));
  Await(store().run([id = bare.id()](SQLite::Database& db) {
    db.exec("UPDATE libraries SET quon_library_id = '' WHERE id = " + std::to_string(id));
  }));
  const SavedText inBare = add("In bare", bare.id());
  const SavedText orphan = saved.with([](SavedText::Fields& f) { f.libraryId = 99; });
  const SavedText unsaved(SavedText::Fields{.libraryId = 1, .name = "Draft"});

  struct Case {
    const char* what;
    std::function<void()> prepare;
    SavedText file;
    const char* message;
  };
  const std::vector<Case> cases{
      {"never saved", [&] { identity(); }, unsaved, "Save this file before reviewing it."},
      // With neither value set, the e-mail is named.
      {"no identity", [] {}, saved, "Email address is missing. Open Settings first."},
      {"bad e-mail", [&] { identity(); set(app_settings::kEmail, "ada@example"); }, saved,
       "Email address is missing. Open Settings first."},
      {"short number", [&] { identity(); set(app_settings::kQuonUserNumber, "123456789012345"); }, saved,
       "QUON user number is missing. Open Settings first."},
      {"Library without permanent id", [&] { identity(); }, inBare, "The library permanent ID is missing."},
      {"Library gone", [&] { identity(); }, orphan, "The library permanent ID is missing."},
      {"no reviews host", [&] { identity(); options.serviceBase = QUrl(); }, saved,
       "QUON Reviews is not available in this version of Marrowvane."},
  };
  for (const Case& c : cases) {
    set(app_settings::kEmail, "");
    set(app_settings::kQuonUserNumber, "");
    options.serviceBase = UnreachableBase();
    home().messages.clear();
    c.prepare();
    open(c.file);
    ASSERT_TRUE(RunUntil([&] { return done; })) << c.what;
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Could not open Reviews: ") + QString::fromUtf8(c.message)})
        << c.what;
    EXPECT_TRUE(home().pages.empty()) << c.what;
    EXPECT_EQ(home().homeState.reviewRefreshToken, 0) << c.what;
  }
}

TEST_F(FileReviewsTest, UnreachablePageThenClosing) {
  identity();
  const SavedText added = add("Notes");
  // A File that has no permanent id yet gets one now, and keeps it.
  Await(store().run([](SQLite::Database& db) { db.exec("UPDATE saved_texts SET quon_file_id = ''"); }));
  const SavedText file = *stored(*added.id());
  ASSERT_TRUE(file.quonFileId().isEmpty());

  open(file);
  ASSERT_TRUE(failedWindow());
  QuonReviewsWindow* shown = window();
  EXPECT_FALSE(shown->webView());  // the web engine is not started for a page that is not there
  EXPECT_TRUE(shown->errorText().isEmpty());
  EXPECT_EQ(S(shown->pageAddress().host()), "127.0.0.1");
  auto* failure = shown->findChild<QWidget*>("reviewsFailure");
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->isVisible());
  EXPECT_EQ(S(shown->findChild<QLabel*>("failureTitle")->text()), "Reviews Unavailable");
  EXPECT_EQ(S(shown->findChild<QLabel*>("failureText")->text()),
            "Unable to connect to QUON Reviews. Please check your internet connection.");
  EXPECT_FALSE(shown->findChild<QLabel*>("errorText")->isVisible());
  auto* leading = shown->findChild<QToolButton*>("closeReviews");
  EXPECT_EQ(S(leading->toolTip()), "Close Reviews");
  EXPECT_EQ(S(shown->findChild<QToolButton*>("closeReviewsButton")->text()), "Close Reviews");
  if (const QByteArray folder = qgetenv("MARROWVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
    applyAppTheme(*qApp);  // as the program looks
    shown->resize(900, 560);
    EXPECT_TRUE(shown->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath("reviews_unavailable.png")));
  }
  const QString madeId = Await(store().getSavedTexts())[0].quonFileId();
  EXPECT_FALSE(madeId.isEmpty());

  // Try Again asks once more and fails the same way.
  shown->findChild<QPushButton*>("tryAgain")->click();
  EXPECT_TRUE(shown->loading());
  EXPECT_TRUE(RunUntil([&] { return shown->failed() && !shown->loading(); }, 5s));

  // The launch server still listens (its page was never fetched) until a while after
  // the window closed.
  const quint16 port = quint16(shown->pageAddress().port());
  EXPECT_TRUE(test::Connect(QHostAddress::LocalHost, port));
  shown->findChild<QPushButton*>("returnToQuon")->click();
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(home().homeState.reviewRefreshToken, 1);
  EXPECT_EQ(home().refreshes, 1);
  EXPECT_TRUE(messages().isEmpty());
  // The File's new id reached the screen's Files, so its count can be asked for.
  EXPECT_EQ(home().reloads, 1);
  ASSERT_EQ(home().homeState.savedTexts.size(), 1);
  EXPECT_EQ(home().homeState.savedTexts[0].quonFileId(), madeId);
  EXPECT_TRUE(RunUntil([&] { return !test::Connect(QHostAddress::LocalHost, port); }, 2s));

  // Opened again: the same id, no re-read; the leading close button closes too.
  open(home().homeState.savedTexts[0]);
  ASSERT_TRUE(failedWindow());
  EXPECT_EQ(Await(store().getSavedTexts())[0].quonFileId(), madeId);
  window()->findChild<QToolButton*>("closeReviews")->click();
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(home().homeState.reviewRefreshToken, 2);
  EXPECT_EQ(home().reloads, 1);
}

TEST_F(FileReviewsTest, ASilentPageFailsAfterTheTimeLimit) {
  identity();
  test::FakeReviewsService silent;
  silent.answer = [](const test::FakeReviewsService::Request&) { return test::FakeReviewsService::Reply{.hold = true}; };
  options.serviceBase = silent.base();
  options.reachabilityTimeout = 100ms;
  open(add("Notes"));
  ASSERT_TRUE(failedWindow());
  ASSERT_EQ(silent.requests.size(), 1u);
  EXPECT_EQ(S(QString::fromLatin1(silent.requests[0].target)), "/reviews/index.php");
  // The close button in the app bar also works while the page is loading.
  window()->findChild<QToolButton*>("closeReviewsButton")->click();
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(home().homeState.reviewRefreshToken, 1);
}

// The whole road from the File list's menu: the home screen, the exchange feature, the
// window, and the list asking for its counts again once the window closed.
class ReviewsFromTheList : public test::HomeFixture {};

TEST_F(ReviewsFromTheList, ClosingTheWindowAsksForTheCountsAgain) {
  test::FakeReviewsService counts;
  counts.answer = [](const test::FakeReviewsService::Request&) {
    return test::FakeReviewsService::Reply{.status = 200, .body = R"({"count":3})"};
  };
  reviewCounts_.serviceBase = counts.base();
  const QUrl unreachable = UnreachableBase();
  changeFeatures_ = [unreachable](HomeFeatures& features) {
    PortableFileExchange::Options options;
    options.reviews.serviceBase = unreachable;
    features.exchange = std::make_unique<PortableFileExchange>(std::move(options));
  };
  knownUser();
  set(app_settings::kQuonUserNumber, "1234567890123456");
  const SavedText file = add("Notes");
  start();
  HomeSavedTextList* list = HomePageParts::list(page());
  ASSERT_TRUE(RunUntil([&] { return counts.requests.size() == 1; }));
  EXPECT_EQ(counts.requests[0].fileId, file.quonFileId());
  RunFor(100ms);
  ASSERT_EQ(counts.requests.size(), 1u);  // asked once while nothing changes

  emit list->fileActionRequested(QStringLiteral("reviews"), file);
  QuonReviewsWindow* window = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    window = page().findChild<QuonReviewsWindow*>();
    return window && window->failed();
  }));
  window->findChild<QPushButton*>("returnToQuon")->click();
  ASSERT_TRUE(RunUntil([&] { return counts.requests.size() == 2; }));
  EXPECT_EQ(counts.requests[1].fileId, file.quonFileId());
  EXPECT_EQ(page().state().reviewRefreshToken, 1);
}

}  // namespace
}  // namespace marrowvane
