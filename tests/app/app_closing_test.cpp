// Closing the app's window while work runs: the wait for the work, and a save of a
// File with a video through the real home screen, editor and file dialog, torn down
// the way the program's window tears the app down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <SQLiteCpp/SQLiteCpp.h>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/core/store/app_closing.h"
#include "app/app_features.h"
#include "app/core/store/app_settings.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/working_overlay.h"
#include "app/file/media/media_store.h"
#include "app/file/editor/text_editor_page.h"
#include "tests/app/core/await.h"
#include "engine/binary_messenger.h"
#include "test_support.h"
#include "tests/app/app_theme_environment.h"

using namespace marrowvane;
using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;

namespace {

class Closing : public ::testing::Test {
 protected:
  void SetUp() override { app_closing::resetForTests(); }
  void TearDown() override { app_closing::resetForTests(); }

  // Work that lasts until the test lets it go, and that stops when the writers must.
  static QCoro::Task<> work(bool* released, bool* sawStopping) {
    while (!*released && !app_closing::stopping()) co_await QCoro::sleepFor(5ms);
    *sawStopping = app_closing::stopping();
  }
  // Work that does not listen.
  static QCoro::Task<> stubborn(bool* released) {
    while (!*released) co_await QCoro::sleepFor(5ms);
  }
};

TEST_F(Closing, WithoutWorkEndsOnTheNextTurnAndStopsTheWriters) {
  bool done = false;
  app_closing::close([&] { done = true; }, {.grace = 10s, .limit = 20s});
  EXPECT_FALSE(done) << "from the event loop, not inside close()";
  ASSERT_TRUE(RunUntil([&] { return done; }, 1s));
  EXPECT_TRUE(app_closing::stopping());
  EXPECT_THROW(app_closing::throwIfStopping(), app_closing::ClosingError);
}

TEST_F(Closing, WaitsForWorkThatEndsWithinTheGraceWithoutStoppingIt) {
  bool released = false, sawStopping = false, done = false;
  startAction(work(&released, &sawStopping), {});
  EXPECT_EQ(app_closing::workInFlight(), 1);
  app_closing::close([&] { done = true; }, {.grace = 10s, .limit = 20s});
  RunFor(100ms);
  EXPECT_FALSE(done) << "the action still runs";
  released = true;
  ASSERT_TRUE(RunUntil([&] { return done; }, 2s)) << "long before the grace is over";
  EXPECT_FALSE(sawStopping);
  EXPECT_EQ(app_closing::workInFlight(), 0);
}

TEST_F(Closing, StopsTheWritersAfterTheGraceAndEndsAtTheLimitWhateverIsLeft) {
  bool released = false, sawStopping = false, done = false, stubbornReleased = false;
  startAction(work(&released, &sawStopping), {});
  startAction(stubborn(&stubbornReleased), {});
  QElapsedTimer clock;
  clock.start();
  app_closing::close([&] { done = true; }, {.grace = 50ms, .limit = 600ms});
  ASSERT_TRUE(RunUntil([&] { return sawStopping; }, 2s)) << "the writers were told to stop";
  EXPECT_GE(clock.elapsed(), 50);
  EXPECT_FALSE(done) << "one action still runs";
  ASSERT_TRUE(RunUntil([&] { return done; }, 3s));
  EXPECT_GE(clock.elapsed(), 590);
  EXPECT_EQ(app_closing::workInFlight(), 1) << "the action that does not listen";
  stubbornReleased = true;
  EXPECT_TRUE(RunUntil([&] { return app_closing::workInFlight() == 0; }));
}

// An overlay gives the focus back when it is dismissed, never as it is destroyed: going
// with its page inside a shown window, it would hand the focus to the page being
// destroyed and leave the window a focus widget that is gone.
TEST(WorkingOverlayFocus, GoingWithItsPageLeavesTheWindowNoDestroyedFocusWidget) {
  auto window = std::make_unique<QWidget>();
  window->resize(400, 300);
  auto* layout = new QVBoxLayout(window.get());
  auto* page = new QWidget;
  page->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(page);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  page->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), page);

  new WorkingOverlay(page, QStringLiteral("Working..."));
  EXPECT_NE(QApplication::focusWidget(), page) << "the overlay takes the focus";
  delete page;
  QWidget* focus = window->focusWidget();
  EXPECT_TRUE(!focus || QApplication::allWidgets().contains(focus)) << "the window holds a destroyed focus widget";
  window.reset();  // clears the focus along the chain: a dead widget here is a use after free

  // Dismissed, it gives the focus back.
  QWidget other;
  auto* field = new QLineEdit(&other);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  field->setFocus();
  auto* overlay = new WorkingOverlay(&other, QStringLiteral("Working..."));
  EXPECT_EQ(QApplication::focusWidget(), overlay);
  overlay->dismiss();
  delete overlay;
  EXPECT_EQ(QApplication::focusWidget(), field);
}

// A video that arrives while the test says so: a named pipe the editor copies from,
// fed from a thread of its own, so the copy is surely running when the window closes.
class SlowVideo {
 public:
  explicit SlowVideo(QString path) : path_(std::move(path)) {
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(::mkfifo(path_.toLocal8Bit().constData(), 0600), 0);
    writer_ = std::thread([this] { feed(); });
  }
  ~SlowVideo() {
    {
      std::lock_guard lock(mutex_);
      end_ = true;
      abandon_ = true;
    }
    changed_.notify_all();
    // A writer still waiting for a reader is let go by one that opens and leaves.
    const int fd = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
    ::unlink(path_.toLocal8Bit().constData());
  }

  // Hands |bytes| more to the reader.
  void send(qint64 bytes) {
    std::lock_guard lock(mutex_);
    pending_ += bytes;
    changed_.notify_all();
  }
  // Ends the video once what was sent is read.
  void end() {
    std::lock_guard lock(mutex_);
    end_ = true;
    changed_.notify_all();
  }
  qint64 written() const { return written_.load(); }
  bool opened() const { return opened_.load(); }

 private:
  void feed() {
    const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY);
    opened_ = true;
    const QByteArray chunk(64 * 1024, 'v');
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ > 0 || end_; });
      if (abandon_ || (end_ && pending_ == 0)) break;
      const qint64 now = std::min<qint64>(pending_, chunk.size());
      pending_ -= now;
      lock.unlock();
      const ssize_t wrote = fd >= 0 ? ::write(fd, chunk.constData(), size_t(now)) : -1;
      lock.lock();
      if (wrote <= 0) break;
      written_ += wrote;
    }
    lock.unlock();
    if (fd >= 0) ::close(fd);
  }

  QString path_;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  qint64 pending_ = 0;
  bool end_ = false, abandon_ = false;
  std::atomic<qint64> written_{0};
  std::atomic<bool> opened_{false};
};

// The app as the program's window holds it: the app view in a top-level window, with
// every real feature, on a store of its own.
class ClosingTheWindow : public Closing {
 protected:
  static void SetUpTestSuite() {
    MessageBar::setTiming({.enterMs = 5, .displayMs = 4000, .exitMs = 5});
  }

  void SetUp() override {
    Closing::SetUp();
    ASSERT_TRUE(folder_.isValid());
    MediaStore::setCopyChunkSize(64 * 1024);
    PlovexDatabase::Options options;
    options.path = folder_.filePath("quon.db");
    store_ = std::make_unique<PlovexDatabase>(std::move(options));
    // A user who started the app before: no welcome, no built-in Libraries.
    for (const QLatin1String key : {app_settings::kBundledDocumentationSeeded, app_settings::kBundledSampleLibrarySeeded,
                                    app_settings::kBundled500RecipesSeeded})
      test::Await(store_->setSetting(QString(key), QStringLiteral("true")));
    test::Await(store_->setSetting(QString(app_settings::kEmail), QStringLiteral("ada@example.com")));

    AppFeatureOptions features;
    features.messenger = &link_.app();
    PlovexHomePage::Services services = appHomeServices(features);
    services.store = store_.get();
    window_ = std::make_unique<QWidget>();
    window_->resize(1280, 720);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    app_ = new MarrowvaneApp(std::move(services), window_.get());
    layout->addWidget(app_);
    window_->show();
    // Active, as the program's window is: the keyboard focus moves within it.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(RunUntil([&] { return !app_->homePage()->state().isLoading; }));
  }

  void TearDown() override {
    delete app_.data();
    window_.reset();
    RunFor(20ms);
    store_.reset();
    MediaStore::setCopyChunkSize(4 * 1024 * 1024);
    QDir(videoFolder()).removeRecursively();
    Closing::TearDown();
  }

  static QString videoFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/quon_videos";
  }

  template <typename T>
  T* shown(QWidget* root, const char* name = nullptr) {
    T* found = nullptr;
    RunUntil([&] {
      for (T* widget : root->findChildren<T*>(name ? QString::fromLatin1(name) : QString()))
        if (widget->isVisible()) found = widget;
      return found != nullptr;
    });
    return found;
  }

  // New Text, a name, Add Video through the real file dialog, then Add: the save is
  // copying the video when this returns.
  TextEditorPage* startSavingAVideo(SlowVideo& video) {
    QTest::mouseClick(shown<QToolButton>(app_, "newText"), Qt::LeftButton);
    auto* editor = shown<TextEditorPage>(app_);
    if (!editor) return nullptr;
    QTest::keyClicks(editor->findChild<QLineEdit*>("nameField"), "Holiday");
    QTest::mouseClick(shown<QToolButton>(editor, "addVideo"), Qt::LeftButton);
    auto* dialog = shown<QFileDialog>(window_.get());
    if (!dialog) return nullptr;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QTest::keyClicks(name, "holiday.mp4");
    QTest::keyClick(name, Qt::Key_Return);
    if (!RunUntil([&] { return editor->state().blocks.size() == 2; })) return nullptr;
    // Back in the window once the dialog is gone, as after a click into it.
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) return nullptr;
    QTest::mouseClick(shown<QToolButton>(editor, "saveAction"), Qt::LeftButton);
    video.send(256 * 1024);
    if (!RunUntil([&] { return video.opened() && video.written() > 0 && editor->isWorkingShown(); })) return nullptr;
    return editor;
  }

  // What the window does as it closes: the app view goes (here while still shown,
  // which is the hard case for the widgets inside it), then the work it started ends.
  void closeTheWindow(app_closing::Timing timing) {
    ASSERT_TRUE(app_);
    delete app_.data();
    // The window's focus chain must not keep a widget that went with the app view.
    QWidget* focus = window_->focusWidget();
    EXPECT_TRUE(!focus || QApplication::allWidgets().contains(focus)) << "the window holds a destroyed focus widget";
    closed_ = false;
    app_closing::close([this] { closed_ = true; }, timing);
  }

  std::vector<std::pair<std::string, std::string>> storedFiles() {
    auto rows = [](SQLite::Database& db) {
      std::vector<std::pair<std::string, std::string>> files;
      SQLite::Statement query(db, "SELECT name, blocks_json FROM saved_texts");
      while (query.executeStep()) files.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
      return files;
    };
    return test::Await(store_->run(rows));
  }

  QTemporaryDir folder_;
  std::unique_ptr<PlovexDatabase> store_;
  MessengerLink link_;
  std::unique_ptr<QWidget> window_;
  QPointer<MarrowvaneApp> app_;
  bool closed_ = false;
};

TEST_F(ClosingTheWindow, DuringTheSaveOfAVideoFinishesTheFileWithinTheGrace) {
  SlowVideo video(QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/holiday.mp4");
  ASSERT_NE(startSavingAVideo(video), nullptr);
  closeTheWindow({.grace = 20s, .limit = 30s});
  RunFor(100ms);
  EXPECT_FALSE(closed_) << "the save still copies";
  video.send(3 * 1024 * 1024);
  video.end();
  ASSERT_TRUE(RunUntil([&] { return closed_; }, 10s));

  const auto files = storedFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "Holiday");
  const QStringList copies = QDir(videoFolder()).entryList(QDir::Files);
  ASSERT_EQ(copies.size(), 1);
  EXPECT_NE(files[0].second.find(copies[0].toStdString()), std::string::npos);
  EXPECT_EQ(QFileInfo(videoFolder() + "/" + copies[0]).size(), video.written());
}

TEST_F(ClosingTheWindow, DuringTheSaveOfAVideoPastTheGraceStoresNothingAndLeavesNoCopy) {
  SlowVideo video(QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/holiday.mp4");
  ASSERT_NE(startSavingAVideo(video), nullptr);
  closeTheWindow({.grace = 0ms, .limit = 30s});
  ASSERT_TRUE(RunUntil([] { return app_closing::stopping(); }));
  // The copy stops at its next piece, however much of the video is still to come.
  video.send(1024 * 1024);
  ASSERT_TRUE(RunUntil([&] { return closed_; }, 10s));

  EXPECT_TRUE(storedFiles().empty());
  EXPECT_TRUE(QDir(videoFolder()).entryList(QDir::Files).isEmpty()) << "a partial copy stayed";
}

}  // namespace
