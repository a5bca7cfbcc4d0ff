#pragma once

#include <QApplication>
#include <QBoxLayout>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/core/store/app_settings.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/home/home_features.h"
#include "app/core/home/home_preview_pane.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/widgets/eliding_combo_box.h"
#include "app/core/trigger/keyboard_trigger_client.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/home/welcome_questions.h"
#include "await.h"
#include "engine/binary_messenger.h"
#include "test_support.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane {

// The home screen's widgets, found by the object names the screen gives them; a File is
// opened from the list as the list asks for it when the user opens a row.
class HomePageParts {
 public:
  static void openFromList(PlovexHomePage& page, const SavedText& file) { emit list(page)->openRequested(file); }
  static HomeSavedTextList* list(PlovexHomePage& page) { return found<HomeSavedTextList>(page); }
  static HomePreviewPane* preview(PlovexHomePage& page) { return found<HomePreviewPane>(page); }
  static ElidingComboBox* libraryCombo(PlovexHomePage& page) { return found<ElidingComboBox>(page, "libraryDropDown"); }
  static ElidingComboBox* folder1Combo(PlovexHomePage& page) { return found<ElidingComboBox>(page, "folder1DropDown"); }
  static ElidingComboBox* folder2Combo(PlovexHomePage& page) { return found<ElidingComboBox>(page, "folder2DropDown"); }
  static QWidget* secondLockRow(PlovexHomePage& page) { return found<QWidget>(page, "secondFolderLockRow"); }
  static QBoxLayout* folderFilters(PlovexHomePage& page) { return found<QBoxLayout>(page, "folderFilters"); }

 private:
  // Exactly one of each: a second would mean the test looks at the wrong widget.
  template <typename T>
  static T* found(PlovexHomePage& page, const char* name = nullptr) {
    const QString objectName = name ? QString::fromLatin1(name) : QString();
    const QList<T*> all = name ? page.findChildren<T*>(objectName) : page.findChildren<T*>();
    EXPECT_EQ(all.size(), 1) << "home screen part " << (name ? name : typeid(T).name());
    return all.isEmpty() ? nullptr : all.first();
  }
};

namespace test {

// Answers the welcome dialog like a user would, or leaves it to a hook.
class FakeQuestions : public WelcomeQuestions {
 public:
  std::vector<QString> welcomeNames;  // the initial name of each welcome asked
  std::optional<std::pair<QString, QString>> answer = std::pair<QString, QString>("Ada", "ada@example.com");
  std::function<void()> onWelcome;

  QCoro::Task<> welcome(QWidget*, QString initialName, WelcomeSave save) override {
    welcomeNames.push_back(initialName);
    if (onWelcome) onWelcome();
    if (answer) co_await save(answer->first, answer->second);
  }
};

// Records what the home screen hands to the features that come later.
struct Calls {
  int unlock = 0;
  bool unlockAnswer = true;
  int editorNew = 0;
  std::vector<QString> viewed, copiedFromLeft, deleted;
  int triggerStarts = 0;
  std::function<QCoro::Task<bool>()> installDocumentation;
};

// Features that record what the home screen hands them, in place of the real ones.
class RecordingGate : public SecurityGateFeature {
 public:
  explicit RecordingGate(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  QCoro::Task<bool> requestUnlock(bool) override {
    ++calls_->unlock;
    co_return calls_->unlockAnswer;
  }

 private:
  std::shared_ptr<Calls> calls_;
};

class RecordingFileActions : public FileActionsFeature {
 public:
  explicit RecordingFileActions(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  QCoro::Task<> openTextEditor(std::optional<SavedText> existing) override {
    if (!existing) ++calls_->editorNew;
    co_return;
  }
  QCoro::Task<> openTextView(SavedText item) override {
    calls_->viewed.push_back(item.name());
    co_return;
  }
  QCoro::Task<> copyFromLeft(SavedText item) override {
    calls_->copiedFromLeft.push_back(item.name());
    co_return;
  }
  QCoro::Task<> deleteSavedTextFromList(SavedText item) override {
    calls_->deleted.push_back(item.name());
    co_return;
  }

 private:
  std::shared_ptr<Calls> calls_;
};

// The real window commands, with the trigger's start counted.
class RecordingTriggerClient : public KeyboardTriggerClient {
 public:
  explicit RecordingTriggerClient(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  QCoro::Task<> startTriggerMonitor() override {
    // |calls_| outlives the page: a test may delete the page meanwhile.
    ++calls_->triggerStarts;
    co_return;
  }

 private:
  std::shared_ptr<Calls> calls_;
};

class RecordingBuiltInLibraries : public BuiltInLibrariesFeature {
 public:
  explicit RecordingBuiltInLibraries(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  QCoro::Task<bool> installDocumentationIfNeeded() override {
    if (!calls_->installDocumentation) co_return false;
    co_return co_await calls_->installDocumentation();
  }

 private:
  std::shared_ptr<Calls> calls_;
};

// The recording features above, as a home screen gets them.
inline HomeFeatures recordingFeatures(const std::shared_ptr<Calls>& calls) {
  HomeFeatures features;
  features.securityGate = std::make_unique<RecordingGate>(calls);
  features.fileActions = std::make_unique<RecordingFileActions>(calls);
  features.triggerClient = std::make_unique<RecordingTriggerClient>(calls);
  features.builtInLibraries = std::make_unique<RecordingBuiltInLibraries>(calls);
  return features;
}

// A home screen on a store of its own, with faked questions and frames.
class HomeFixture : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    MessageBar::setTiming({.enterMs = 5, .displayMs = 4000, .exitMs = 5});
  }

  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  void TearDown() override {
    page_.reset();
    store_.reset();
  }

  PlovexDatabase& store() {
    if (!store_) {
      PlovexDatabase::Options options;
      options.path = storePath_.isEmpty() ? folder_.filePath("quon.db") : storePath_;
      options.nowMillis = [this] { return ++nowMillis_; };
      store_ = std::make_unique<PlovexDatabase>(std::move(options));
    }
    return *store_;
  }

  PlovexHomePage& page() {
    if (!page_) {
      PlovexHomePage::Services services;
      services.store = &store();
      services.messenger = &link_.app();
      services.welcome = &questions_;
      services.features = recordingFeatures(calls_);
      if (changeFeatures_) changeFeatures_(services.features);
      services.afterNextFrame = [this](std::function<void()> callback) { frames_.push_back(std::move(callback)); };
      services.startOnFirstShow = false;
      services.reviewCounts = reviewCounts_;
      page_ = std::make_unique<PlovexHomePage>(std::move(services));
      page_->resize(1280, 720);
      page_->show();
    }
    return *page_;
  }

  // Runs the start-up sequence to its end.
  void start() { Await(page().loadSettingsAndTexts()); }

  void runFrames() {
    auto frames = std::move(frames_);
    frames_.clear();
    for (auto& frame : frames) frame();
    RunFor(std::chrono::milliseconds(20));
  }

  void set(QLatin1String key, const QString& value) { Await(store().setSetting(QString(key), value)); }
  std::optional<QString> setting(QLatin1String key) { return Await(store().getSetting(QString(key))); }
  SavedText add(const QString& name, const QString& folder = {}, const QString& folder2 = {}, qint64 library = 1,
                const QString& content = {}) {
    return Await(store().addSavedText(SavedText(SavedText::Fields{
        .libraryId = library, .name = name, .content = content.isEmpty() ? name + " text" : content,
        .folder = folder, .folder2 = folder2})));
  }
  Library addLibrary(const QString& name) { return Await(store().addLibrary(name)); }
  // Marks the welcome as done, as on every start after the first.
  void knownUser() { set(app_settings::kEmail, "ada@example.com"); }

  std::vector<std::string> visibleNames() {
    std::vector<std::string> names;
    for (const SavedText& file : page().visibleFiles()) names.push_back(file.name().toStdString());
    return names;
  }

  QTemporaryDir folder_;
  QString storePath_;
  qint64 nowMillis_ = 1'000;
  std::unique_ptr<PlovexDatabase> store_;
  MessengerLink link_;
  FakeQuestions questions_;
  std::vector<std::function<void()>> frames_;
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  ReviewCounts::Options reviewCounts_;  // the File list's: no service unless a test gives one
  // Puts real features in place of recording ones before the screen is made.
  std::function<void(HomeFeatures&)> changeFeatures_;
  std::unique_ptr<PlovexHomePage> page_;
};

}  // namespace test
}  // namespace marrowvane
