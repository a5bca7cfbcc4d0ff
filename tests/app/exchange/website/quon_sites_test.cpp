// Making, publishing and deleting websites as the transfer page runs them: the
// questions and their texts, the requests the fake service sees, the messages, the
// overlay, the settings written and the debug output. With MARROWVANE_SCREENSHOT_DIR
// set, the real dialogs are saved there under the app's theme.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/exchange/website/quon_sites.h"
#include "captured_messages.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "fake_publishing_service.h"
#include "test_support.h"
#include "tests/app/core/feature_fixture.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane {
namespace {

using nlohmann::ordered_json;
using test::Await;
using test::FakePublishingService;
using test::Q;
using test::ReadAll;
using test::S;

// Answers like a user would and records every question.
class FakeQuonSitesQuestions : public QuonSitesQuestions {
 public:
  // Filled by note() in the order the feature asks, so a test can compare the whole run as one
  // sequence; tests clear it, or replace the whole fake, before a run whose indexes they check.
  std::vector<std::string> asked;  // "library", "save:<name>", the titles of choices and codes, "name", "sites", "published:<url>", "manage"
  // Each Choice passed to choose() is kept whole, so a test can check its text, its buttons and
  // which button is emphasised.
  std::vector<Choice> choices;
  // Each CodePrompt passed to askCode(), kept so tests can check its text, label and accept
  // button.
  std::vector<CodePrompt> codes;
  // The list handed to chooseSite() on each call; it holds only the entries the feature built from
  // the service's reply.
  std::vector<QList<Site>> siteLists;
  // The names offered on each chooseLibrary() call.
  std::vector<QStringList> libraryNames;

  // Returned by chooseLibrary() as the chosen index; tests set it from libraryIndex() so it
  // matches the screen's order.
  std::optional<int> library = 0;
  // By title; a title not here gets its emphasised button.
  std::map<std::string, std::optional<int>> answers;
  // Returned by chooseSavePath(); left empty, it acts as a cancelled save dialog, and the run
  // writes nothing.
  std::optional<QString> savePath;
  // One entry is taken per askCode() call. When the queue is empty the prompt counts as cancelled,
  // so each publishing or deleting run needs a code loaded first. An entry may itself be empty to
  // cancel on purpose.
  std::deque<std::optional<QString>> codeAnswers;
  // Returned by askWebsiteName(); resetting it ends a deletion before anything is sent.
  std::optional<QString> websiteName = QStringLiteral("My Recipes");
  // Index returned by chooseSite(); resetting it ends a deletion once the list has been shown.
  std::optional<int> site = 0;
  // If set, it is called with the feature's open callback while chooseSite() is running, so a test
  // can try to open entries as a user would from the list.
  std::function<void(const std::function<void(int)>&)> onSites;
  // Returned by manageWebsites(); true lets openQuonSites() go on to find and delete a website.
  bool manageAnswer = true;
  std::function<void(const std::string&)> onAsk;  // may take the screen away

  // Records the question and the offered names, then answers with `library` unchanged.
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget*, QStringList names) override {
    note("library");
    libraryNames.push_back(names);
    co_return std::optional(library);
  }
  // Looks the title up in `answers` first, and an entry holding no value counts as cancelling.
  // Otherwise it returns the emphasised index, as accepting the default would. Example: "Publish
  // Your QuonSite?" offers Cancel, Save HTML and Publish with 2 emphasised, so Publish is chosen
  // unless the test stores 1 for Save HTML.
  QCoro::Task<std::optional<int>> choose(QWidget*, Choice choice) override {
    const std::string title = S(choice.title);
    choices.push_back(choice);
    note(title);
    const auto found = answers.find(title);
    if (found != answers.end()) co_return std::optional(found->second);
    co_return choice.emphasised;
  }
  // Records the suggested file name, as in "save:a_b_c_-Website.html", so tests can check how the
  // feature derives it.
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget*, QString suggestedName) override {
    note("save:" + S(suggestedName));
    co_return std::optional(savePath);
  }
  // The prompt is recorded before the queue is read, so a cancelled prompt still appears in
  // `codes` and `asked`.
  QCoro::Task<std::optional<QString>> askCode(QWidget*, CodePrompt prompt) override {
    codes.push_back(prompt);
    note(S(prompt.title));
    if (codeAnswers.empty()) co_return std::nullopt;
    std::optional<QString> code = codeAnswers.front();
    codeAnswers.pop_front();
    co_return code;
  }
  QCoro::Task<std::optional<QString>> askWebsiteName(QWidget*) override {
    note("name");
    co_return std::optional(websiteName);
  }
  // onSites runs before the chosen index is returned, so any opening happens while the list is
  // still up.
  QCoro::Task<std::optional<int>> chooseSite(QWidget*, QList<Site> sites, std::function<void(int)> open) override {
    siteLists.push_back(sites);
    note("sites");
    if (onSites) onSites(open);
    co_return std::optional(site);
  }
  // Records the address the feature reports as published; the flow goes on as soon as this
  // returns.
  QCoro::Task<> showPublished(QWidget*, QString address) override {
    note("published:" + S(address));
    co_return;
  }
  // Only records the question and returns manageAnswer.
  QCoro::Task<bool> manageWebsites(QWidget*) override {
    note("manage");
    co_return manageAnswer;
  }

 private:
  // Every fake answer goes through here. onAsk runs after the question is recorded, so it stays in
  // `asked` even if onAsk destroys the screen.
  void note(const std::string& what) {
    asked.push_back(what);
    if (onAsk) onAsk(what);
  }
};

// 64 characters long, returned by the fake's confirm-verification reply. Tests expect it in the
// publish.php body and nowhere in the debug output, and a three-character value in its place is
// refused.
const QString kAuthorization = QString(32, 'a') + QString(32, 'F');

// Wires a FakePublishingService, the fake questions and the stored settings into one screen; the
// feature itself is built lazily by sites().
class QuonSitesTest : public test::FeatureFixture {
 protected:
  // The e-mail is stored with spaces and capitals so tests can check it is trimmed and lower-cased
  // before being shown or sent. The 16-digit user number is the valid default that some cases
  // overwrite.
  void SetUp() override {
    FeatureFixture::SetUp();
    // mediaFile() writes into this folder, so the fixture cannot go on without it.
    ASSERT_TRUE(media.isValid());
    // Goes through reply() so a test can swap service.answer and still fall back to the normal
    // answers.
    service.answer = [this](const FakePublishingService::Request& request) { return reply(request); };
    set(app_settings::kEmail, " Me@Example.org ");
    set(app_settings::kQuonUserNumber, "0123456789012345");
  }

  // The service's normal answers.
  FakePublishingService::Reply reply(const FakePublishingService::Request& request) {
    // Files not matched below, such as the verification request, media uploads and deletion calls,
    // get a default Reply, which the passing runs accept.
    FakePublishingService::Reply r;
    // The find-website reply puts a bare string before the one site object, so tests see how the
    // feature treats entries that are not objects.
    const QByteArray file = request.file();
    if (file == "confirm-verification.php")
      r.body = R"({"success":true,"authorization":")" + kAuthorization.toUtf8() + "\"}";
    else if (file == "publish.php")
      r.body = R"({"success":true,"url":"https://sites.example/myrecipes"})";
    else if (file == "find-website.php")
      r.body = R"({"success":true,"sites":["text",{"site_id":"site-9","site_name":"My Recipes","url":"https://sites.example/myrecipes"}]})";
    return r;
  }

  // Builds QuonSites on the first call only, so `available` matters only then. A test wanting no
  // publishing service must call sites(false) before anything else calls sites(). Without a
  // publishingBase, only saving is offered.
  QuonSites& sites(bool available = true) {
    if (!feature) {
      QuonSites::Options options;
      options.questions = &questions;
      if (available) options.publishingBase = service.base();
      // This name appears in the question texts, as in "...publish your QuonSite on QuonSites Test
      // or save the HTML file?".
      options.publishingName = QStringLiteral("QuonSites Test");
      // Pauses are recorded in `waits` and return at once, so a run never sleeps in a test.
      options.client.wait = [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
        waits.push_back(pause);
        co_return;
      };
      // Each address the feature decides to open is recorded, and reported as opened, so tests see
      // exactly which addresses got through.
      options.openUrl = [this](const QUrl& url) {
        opened.push_back(url);
        return true;
      };
      feature = std::make_unique<QuonSites>(options);
      // Attached to the fixture's screen, whose state, messages, overlay and progress the tests
      // read afterwards.
      feature->attach(&home());
    }
    return *feature;
  }

  // A Library with its Files, read into the context's state as the screen has them.
  Library library(const QString& name, const QList<QList<QuonContentBlock>>& files) {
    // Files are added as "File 1", "File 2" and so on. Error texts such as Missing audio file in
    // "File 1" depend on that naming.
    const Library added = Await(store().addLibrary(name));
    int n = 0;
    for (const auto& blocks : files)
      add(SavedText::Fields{.libraryId = added.id(), .name = QStringLiteral("File %1").arg(++n), .blocks = blocks});
    // Reloading puts the new library into home().state(), which is where libraryIndex() and the
    // feature look.
    Await(home().loadSettingsAndTexts());
    return added;
  }
  // Writes `size` bytes of 'm'. The size drives how many upload parts and how much progress a
  // publishing run reports.
  QString mediaFile(const QString& name, qint64 size) {
    const QString path = media.filePath(name);
    test::WriteAll(path, QByteArray(size, 'm'));
    return path;
  }
  // Position of the first library with that exact name in the screen's list, or -1 if none has it.
  int libraryIndex(const QString& name) {
    const QList<Library>& all = home().state().libraries;
    for (int i = 0; i < all.size(); ++i)
      if (all[i].name() == name) return i;
    return -1;
  }
  // Awaits a feature task to its end, so every check after it sees the finished run.
  void run(QCoro::Task<> task) { Await(std::move(task)); }

  FakePublishingService service;
  FakeQuonSitesQuestions questions;
  std::unique_ptr<QuonSites> feature;
  // Each pause the feature asked for, in order.
  std::vector<std::chrono::milliseconds> waits;
  std::vector<QUrl> opened;
  // `media` holds source media files; `out` is where saving tests write pages.
  QTemporaryDir media, out;
};

// With no libraries, and then with a library that has no files, the run stops with a message and
// never shows the working overlay.
TEST_F(QuonSitesTest, NothingToBuildStopsWithAMessage) {
  // Only the screen's copy is cleared; library() reloads from the store afterwards.
  home().state().libraries.clear();
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(messages(), QStringList{"There are no libraries to turn into a website."});
  library("Empty", {});
  questions.library = libraryIndex("Empty");
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(messages().last(), "Empty has no files to put on a website.");
  EXPECT_TRUE(home().workingShown.empty());
}

// The suggested file name turns each of / : ? into an underscore, so "a/b:c?" becomes
// "a_b_c_-Website.html", while the page title keeps the original name. Media are numbered in block
// order: the audio keeps its name with ".mp3" added, and the video's ".MP4" becomes ".mp4".
TEST_F(QuonSitesTest, SavingWritesThePageWithItsMediaFolders) {
  const QString song = mediaFile("quon_audio/quon_1_song.wav", 100);
  const QString clip = mediaFile("quon_videos/quon_2_clip.MP4", 200);
  library("a/b:c?", {{QuonContentBlock::textBlock("Hello")}, {QuonContentBlock::audioBlock(song)},
                     {QuonContentBlock::videoBlock(clip)}});
  questions.library = libraryIndex("a/b:c?");
  // Index 1 is Save HTML; the default would have been Publish.
  questions.answers["Publish Your QuonSite?"] = 1;  // Save HTML
  questions.savePath = out.filePath("site/a_b_c_-Website.html");
  // The target folder must exist; the failure test shows that a missing folder ends in a write
  // error.
  QDir().mkpath(out.filePath("site"));
  run(sites().createWebsiteFromLibrary());

  EXPECT_EQ(questions.asked, (std::vector<std::string>{"library", "Publish Your QuonSite?", "save:a_b_c_-Website.html"}));
  const auto& question = questions.choices[0];
  EXPECT_EQ(S(question.text),
            "\"a/b:c?\" is ready.\n\nWould you like to publish your QuonSite on QuonSites Test or save the HTML file?");
  EXPECT_EQ(question.buttons, (QStringList{"Cancel", "Save HTML", "Publish"}));
  EXPECT_EQ(question.emphasised, 2);
  EXPECT_EQ(test::FilesBelow(out.filePath("site")),
            (QStringList{"a_b_c_-Website.html", "audio/0001_quon_1_song.wav.mp3", "video/0002_quon_2_clip.mp4"}));
  EXPECT_TRUE(ReadAll(out.filePath("site/a_b_c_-Website.html")).contains("<title>a/b:c?</title>"));
  // The video is expected to be copied byte for byte.
  EXPECT_EQ(ReadAll(out.filePath("site/video/0002_quon_2_clip.mp4")), ReadAll(clip));
  EXPECT_EQ(messages(), QStringList{"Website saved with 2 separate media files."});
  EXPECT_EQ(home().workingShown, (std::vector<QString>{"Creating QuonSite...", "Saving QuonSite..."}));
  EXPECT_FALSE(home().working);
  // The screen's state keeps one entry per media file, with its path relative to the page.
  ASSERT_EQ(home().state().mediaFiles.size(), 2);
  EXPECT_EQ(S(home().state().mediaFiles[1].value("relative")), "video/0002_quon_2_clip.mp4");
  // Saving never contacts the publishing service.
  EXPECT_TRUE(service.requests.empty());
}

// With no media blocks the page is the only file written.
TEST_F(QuonSitesTest, ASiteWithoutMediaIsThePageAlone) {
  library("Notes", {{QuonContentBlock::textBlock("Hello")}});
  questions.library = libraryIndex("Notes");
  questions.answers["Publish Your QuonSite?"] = 1;
  questions.savePath = out.filePath("Notes-Website.html");
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(test::FilesBelow(out.path()), QStringList{"Notes-Website.html"});
  EXPECT_EQ(messages(), QStringList{"Website saved with 0 separate media files."});

  // Cancelling the question or the save dialog writes nothing.
  for (const auto& [answer, path] : {std::pair{std::optional<int>(0), std::optional<QString>()},
                                     std::pair{std::optional<int>(), std::optional<QString>()},
                                     std::pair{std::optional<int>(1), std::optional<QString>()}}) {
    questions.answers["Publish Your QuonSite?"] = answer;
    questions.savePath = path;
    run(sites().createWebsiteFromLibrary());
  }
  // Still only the first run's message, since cancelling shows nothing.
  EXPECT_EQ(messages().size(), 1);
  EXPECT_EQ(test::FilesBelow(out.path()), QStringList{"Notes-Website.html"});
}

// A missing audio file fails the build before the publish question, and the message names the file
// and the path. The overlay is cleared after either failure.
TEST_F(QuonSitesTest, FailuresOfTheBuildAndTheSaveAreShown) {
  library("Songs", {{QuonContentBlock::audioBlock(media.filePath("gone.mp3"))}});
  questions.library = libraryIndex("Songs");
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(S(messages().last()), "Could not create QuonSite: Missing audio file in \"File 1\": " + S(media.filePath("gone.mp3")));
  EXPECT_EQ(questions.asked, std::vector<std::string>{"library"});
  EXPECT_FALSE(home().working);

  library("Plain", {{QuonContentBlock::textBlock("x")}});
  questions.library = libraryIndex("Plain");
  questions.answers["Publish Your QuonSite?"] = 1;
  questions.savePath = out.filePath("missing-folder/Plain-Website.html");
  run(sites().createWebsiteFromLibrary());
  // Only the start of the message is fixed here.
  EXPECT_TRUE(messages().last().startsWith("Could not create QuonSite: Cannot write \"Plain-Website.html\"")) << S(messages().last());
  EXPECT_FALSE(home().working);
}

// Without a publishing service, the question drops the Publish button and says why, and
// openQuonSites() stops with a message before any request.
TEST_F(QuonSitesTest, WithoutAPublishingServiceOnlySavingIsOffered) {
  library("Notes", {{QuonContentBlock::textBlock("Hello")}});
  questions.library = libraryIndex("Notes");
  // Closing the question ends the run once its buttons have been recorded.
  questions.answers["Publish Your QuonSite?"] = std::nullopt;
  sites(false);
  run(sites().createWebsiteFromLibrary());
  ASSERT_EQ(questions.choices.size(), 1u);
  EXPECT_EQ(questions.choices[0].buttons, (QStringList{"Cancel", "Save HTML"}));
  EXPECT_TRUE(questions.choices[0].text.contains("Publishing QuonSites is not available in this version."));
  run(sites().openQuonSites());
  EXPECT_EQ(messages().last(), "QuonSites is not available in this version.");
  EXPECT_TRUE(service.requests.empty());
}

// Publishing runs through the default answers, Publish and then Public Directory, so the site is
// listed. The cleared user number makes the feature create and store a valid one.
TEST_F(QuonSitesTest, PublishingVerifiesUploadsAndPublishes) {
  set(app_settings::kQuonUserNumber, "");
  // The 3 MiB song is sent in two parts and the 10-byte clip in one, giving three upload-media.php
  // requests and the "part 1/2", "part 2/2" and "part 1/1" overlay texts.
  const QString song = mediaFile("quon_audio/song.mp3", 3 * 1024 * 1024);
  const QString clip = mediaFile("quon_videos/clip.mp4", 10);
  const Library recipes = library("My Recipes", {{QuonContentBlock::textBlock("Soup")}, {QuonContentBlock::audioBlock(song)},
                                                 {QuonContentBlock::videoBlock(clip)}});
  questions.library = libraryIndex("My Recipes");
  questions.codeAnswers = {QStringLiteral("123456")};
  // Collects the debug output written while the run happens.
  test::CapturedMessages debug;
  run(sites().createWebsiteFromLibrary());

  EXPECT_EQ(questions.asked, (std::vector<std::string>{"library", "Publish Your QuonSite?", "List Your QuonSite?", "Verify Email",
                                                       "published:https://sites.example/myrecipes"}));
  EXPECT_EQ(S(questions.choices[1].text),
            "Would you like your website to appear in the public QuonSites directory? Either choice gives you a shareable "
            "website address.");
  EXPECT_EQ(questions.choices[1].buttons, (QStringList{"Cancel", "Private Link", "Public Directory"}));
  // The e-mail from SetUp appears trimmed and lower-cased.
  EXPECT_EQ(S(questions.codes[0].text), "Enter the verification code sent to me@example.org.");
  EXPECT_EQ(S(questions.codes[0].label), "Verification code");
  EXPECT_EQ(S(questions.codes[0].acceptText), "Verify");

  const std::optional<QString> number = setting(app_settings::kQuonUserNumber);
  ASSERT_TRUE(number);
  EXPECT_TRUE(quon_sites::isValidUserNumber(*number)) << S(*number);
  // The site id comes from the library, so the same library always gives the same id.
  const QString siteId = quon_sites::siteIdForLibrary(recipes);
  EXPECT_EQ(service.files(), (QList<QByteArray>{"request-verification.php", "confirm-verification.php", "upload-media.php",
                                                "upload-media.php", "upload-media.php", "publish.php"}));
  // Bodies are compared byte for byte, so member order and the lower-cased e-mail are both fixed.
  EXPECT_EQ(service.requests[0].body, R"({"site_id":")" + siteId.toUtf8() + R"(","email":"me@example.org"})");
  EXPECT_EQ(service.requests[1].body,
            R"({"site_id":")" + siteId.toUtf8() + R"(","email":"me@example.org","code":"123456"})");
  // Request 3 is the second part of the song, so only the first and last uploads are checked; each
  // names the media file by its relative path.
  EXPECT_EQ(service.requests[2].header("x-quon-media-name"), "audio/0001_song.mp3");
  EXPECT_EQ(service.requests[4].header("x-quon-media-name"), "video/0002_clip.mp4");
  // ordered_json keeps the members in the order they were sent.
  const ordered_json publish = service.requests[5].json();
  std::vector<std::string> members;
  for (const auto& [key, value] : publish.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"site_id", "site_name", "email", "owner_user_number", "authorization", "html",
                                               "media_files", "is_listed", "publish_target"}));
  EXPECT_EQ(publish["site_name"], "My Recipes");
  EXPECT_EQ(publish["owner_user_number"], S(*number));
  EXPECT_EQ(publish["authorization"], S(kAuthorization));
  EXPECT_EQ(publish["media_files"].dump(), R"(["audio/0001_song.mp3","video/0002_clip.mp4"])");
  EXPECT_EQ(publish["is_listed"], true);
  EXPECT_EQ(publish["publish_target"], "site");
  EXPECT_TRUE(QString::fromStdString(publish["html"].get<std::string>()).startsWith("<!DOCTYPE html>"));

  EXPECT_EQ(home().workingShown,
            (std::vector<QString>{"Creating QuonSite...", "Sending verification email...", "Verifying email...",
                                  "Uploading QuonSite media...", "Uploading media 1/2 (part 1/2)...",
                                  "Uploading media 1/2 (part 2/2)...", "Uploading media 2/2 (part 1/1)...",
                                  "Publishing QuonSite..."}));
  // The last progress report is done against total: 3 * 1024 * 1024 + 10 = 3145738 bytes on both
  // sides.
  EXPECT_EQ(home().progress.back(), (std::pair<qint64, qint64>{3 * 1024 * 1024 + 10, 3 * 1024 * 1024 + 10}));
  EXPECT_FALSE(home().working);
  EXPECT_TRUE(messages().isEmpty());
  // After success the setting quonsites_slug_<site id> holds "myrecipes".
  EXPECT_EQ(setting(QLatin1String(("quonsites_slug_" + S(siteId)).c_str())), QString("myrecipes"));

  // The e-mail, the code and the authorization never reach the debug output.
  const QString output = debug.all();
  EXPECT_TRUE(output.contains("QUONSITES HTTP STATUS: 200"));
  // Checked case-insensitively, and the mixed-case setting is included too.
  for (const QString& secret : {QString("me@example.org"), QString("Me@Example.org"), QString("123456"), kAuthorization})
    EXPECT_FALSE(output.contains(secret, Qt::CaseInsensitive)) << S(secret);
}

// After a rename, the address stored from the last publish differs from the new name, so the
// feature asks before publishing. Cancel sends nothing at all. Accepting publishes and records the
// new address, so the next run does not ask again.
TEST_F(QuonSitesTest, ARenamedLibraryAsksOnceAboutItsNewAddress) {
  const Library recipes = library("My Recipes", {{QuonContentBlock::textBlock("Soup")}});
  questions.library = libraryIndex("My Recipes");
  // Each run reloads one code and clears the records, so indexes such as asked[2] refer to that
  // run alone.
  auto publishOnce = [&] {
    questions.codeAnswers = {QStringLiteral("123456")};
    questions.asked.clear();
    questions.choices.clear();
    run(sites().createWebsiteFromLibrary());
  };
  publishOnce();
  publishOnce();  // the same name again: no question about the address
  // The third question is the directory one: nothing was asked about the address.
  EXPECT_EQ(questions.asked[2], "List Your QuonSite?");

  Await(store().renameLibrary(recipes.id(), "Soups"));
  Await(home().loadSettingsAndTexts());
  questions.library = libraryIndex("Soups");
  questions.answers["Change Website Address?"] = 0;
  // Counted before the declined run, to show it sends no request at all, not even the verification
  // request.
  const size_t sent = service.requests.size();
  publishOnce();
  EXPECT_EQ(questions.asked.back(), "Change Website Address?");
  EXPECT_EQ(service.requests.size(), sent);  // declined: nothing sent
  // The old and new addresses in the text are built from the publishing base plus "myrecipes" and
  // "soups".
  const QString base = service.base().toString();
  EXPECT_EQ(S(questions.choices.back().text),
            "Your published website address will change.\n\nOld: " + S(base) + "myrecipes\nNew: " + S(base) +
                "soups\n\nThe old address will stop working and its name will become available to other users.");
  EXPECT_EQ(questions.choices.back().buttons, (QStringList{"Cancel", "Change Name"}));

  questions.answers.erase("Change Website Address?");
  publishOnce();
  EXPECT_EQ(questions.asked[2], "Change Website Address?");
  publishOnce();
  EXPECT_EQ(questions.asked[2], "List Your QuonSite?");
}

// A library named " 00 QuonSites HOME " gets an extra question. Its default, Home Page, publishes
// with target "homepage", unlisted, and skips the directory question. The site name keeps its
// spaces.
TEST_F(QuonSitesTest, TheHomePageLibraryAsksWhereItGoes) {
  library(" 00 QuonSites HOME ", {{QuonContentBlock::textBlock("Welcome")}});
  questions.library = libraryIndex(" 00 QuonSites HOME ");
  questions.codeAnswers = {QStringLiteral("123456")};
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(questions.asked[2], "Publish QuonSites Home Page?");
  EXPECT_EQ(questions.asked[3], "Verify Email");  // no directory question
  EXPECT_EQ(S(questions.choices[1].text),
            "Publish this library as the main QuonSites Test home page instead of an ordinary website?");
  EXPECT_EQ(questions.choices[1].buttons, (QStringList{"Cancel", "Regular Site", "Home Page"}));
  // service.to() gives the requests sent to one file, so back() is this run's publish.
  const ordered_json publish = service.to("publish.php").back().json();
  EXPECT_EQ(publish["is_listed"], false);
  EXPECT_EQ(publish["publish_target"], "homepage");
  EXPECT_EQ(publish["site_name"], " 00 QuonSites HOME ");

  // Choosing Regular Site brings back the directory question, and Private Link makes the site
  // unlisted.
  questions.answers["Publish QuonSites Home Page?"] = 1;  // Regular Site
  questions.answers["List Your QuonSite?"] = 1;           // Private Link
  questions.codeAnswers = {QStringLiteral("123456")};
  run(sites().createWebsiteFromLibrary());
  const ordered_json regular = service.to("publish.php").back().json();
  EXPECT_EQ(regular["is_listed"], false);
  EXPECT_EQ(regular["publish_target"], "site");
}

// Each case breaks one local value: an e-mail without a full domain, a five-digit user number, a
// name with non-ASCII letters, and codes that are too short or not all digits. All of them stop
// before publishing.
TEST_F(QuonSitesTest, InvalidLocalValuesStopBeforeAnythingIsSent) {
  library("My Recipes", {{QuonContentBlock::textBlock("Soup")}});
  library("Café", {{QuonContentBlock::textBlock("Crème")}});
  struct Case {
    const char* email;
    const char* number;
    const char* libraryName;
    std::optional<QString> code;
    const char* message;
  };
  const Case cases[] = {
      {"me@example", "0123456789012345", "My Recipes", {}, "Set a valid email address and QUON user number in Settings first."},
      {"me@example.org", "12345", "My Recipes", {}, "Set a valid email address and QUON user number in Settings first."},
      {"me@example.org", "0123456789012345", "Café", {}, "Website names may contain letters, numbers, spaces, hyphens, and underscores."},
      {"me@example.org", "0123456789012345", "My Recipes", QString("12345"), "Enter the six-digit verification code."},
      {"me@example.org", "0123456789012345", "My Recipes", QString("12a456"), "Enter the six-digit verification code."},
  };
  // Only the code cases get as far as the verification request; the others fail before anything is
  // sent.
  for (const Case& c : cases) {
    set(app_settings::kEmail, c.email);
    set(app_settings::kQuonUserNumber, c.number);
    questions.library = libraryIndex(c.libraryName);
    // A case without a code queues an empty answer, but those runs stop before a code is asked
    // for.
    questions.codeAnswers = {c.code};
    service.requests.clear();
    run(sites().createWebsiteFromLibrary());
    EXPECT_EQ(S(messages().last()), c.message);
    // Only the request for a code may have gone out.
    EXPECT_EQ(service.files(), c.code ? QList<QByteArray>{"request-verification.php"} : QList<QByteArray>{}) << c.message;
    EXPECT_FALSE(home().working);
  }
  // Cancelling the code prompt ends quietly.
  const qsizetype shown = messages().size();
  // An empty answer cancels the code prompt.
  questions.codeAnswers = {std::nullopt};
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(messages().size(), shown);
}

// The screen's copy is rebuilt with an empty third field, which the feature reports as having no
// permanent library ID, before any request is made.
TEST_F(QuonSitesTest, ALibraryWithoutAPermanentIdCannotBePublished) {
  const Library added = library("Old", {{QuonContentBlock::textBlock("x")}});
  home().state().libraries[libraryIndex("Old")] = Library(added.id(), added.name(), QString());
  questions.library = libraryIndex("Old");
  run(sites().createWebsiteFromLibrary());
  EXPECT_EQ(S(messages().last()), "Could not create QuonSite: This library has no permanent library ID.");
  EXPECT_TRUE(service.requests.empty());
}

// Each case gives one file a failing reply while the rest answer normally. The messages shown are:
// the service's "message" text, a refused or too-short authorization, or, for a body that is not
// JSON, its status and first 300 of its 400 characters. The same text goes to the debug output
// with the e-mail and the code replaced by [hidden].
TEST_F(QuonSitesTest, ServiceFailuresEndThePublishingAndStoreNothing) {
  const Library recipes = library("My Recipes", {{QuonContentBlock::textBlock("Soup")}});
  questions.library = libraryIndex("My Recipes");
  const std::string html(400, 'h');
  struct Case {
    const char* file;
    FakePublishingService::Reply reply;
    std::string message;
  };
  auto with = [](int status, QByteArray body) {
    FakePublishingService::Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  const Case cases[] = {
      {"request-verification.php", with(429, R"({"message":"Too many requests"})"), "Too many requests"},
      {"confirm-verification.php", with(200, R"({"success":true})"), "Server did not return publishing authorization."},
      {"confirm-verification.php", with(200, R"({"success":true,"authorization":"abc"})"),
       "Server did not return publishing authorization."},
      {"publish.php", with(502, QByteArray::fromStdString(html)),
       "QuonSites returned HTTP 502 instead of JSON. Response: " + html.substr(0, 300)},
      // A server's text that repeats the secrets reaches the user, not the debug output.
      {"publish.php", with(403, R"({"message":"No right for me@example.org with 123456"})"),
       "No right for me@example.org with 123456"},
  };
  for (const Case& c : cases) {
    // Captures the loop's case by reference; the case outlives the awaited run.
    service.answer = [&](const FakePublishingService::Request& request) {
      return request.file() == c.file ? c.reply : reply(request);
    };
    questions.codeAnswers = {QStringLiteral("123456")};
    test::CapturedMessages debug;
    run(sites().createWebsiteFromLibrary());
    EXPECT_EQ(S(messages().last()), "Could not publish QuonSite: " + c.message);
    QString logged = Q(("QUONSITES PUBLISH ERROR: " + c.message).c_str());
    logged.replace("me@example.org", "[hidden]").replace("123456", "[hidden]");
    EXPECT_TRUE(debug.all().contains(logged)) << S(debug.all());
    EXPECT_FALSE(debug.all().contains("me@example.org"));
    EXPECT_FALSE(home().working);
    // If the verification request fails, the code is never asked for, so the last question is the
    // directory one.
    EXPECT_EQ(questions.asked.back(), c.file == std::string("request-verification.php") ? "List Your QuonSite?" : "Verify Email");
  }
  // No failing run stores an address slug.
  EXPECT_FALSE(setting(QLatin1String(("quonsites_slug_" + S(quon_sites::siteIdForLibrary(recipes))).c_str())));
}

// The reply to confirm-verification.php is marked hold, and the screen is destroyed on the next
// event-loop turn while that request is outstanding. The run must still return, and it must log no
// publish error.
TEST_F(QuonSitesTest, TheScreenGoingAwayMidRequestEndsQuietly) {
  library("My Recipes", {{QuonContentBlock::textBlock("Soup")}});
  questions.library = libraryIndex("My Recipes");
  questions.codeAnswers = {QStringLiteral("123456")};
  service.answer = [this](const FakePublishingService::Request& request) {
    FakePublishingService::Reply r = reply(request);
    if (request.file() == "confirm-verification.php") {
      r.hold = true;
      QTimer::singleShot(0, [this] { home_.reset(); });
    }
    return r;
  };
  test::CapturedMessages debug;
  run(sites().createWebsiteFromLibrary());
  EXPECT_FALSE(home_);
  EXPECT_FALSE(debug.all().contains("QUONSITES PUBLISH ERROR"));
}

// The flow is: find the site by owner number and typed name, confirm it, request a code, then
// confirm permanent deletion. The bare string in the find reply is left out of the list. Deletion
// never shows the working overlay.
TEST_F(QuonSitesTest, DeletingAPublishedWebsite) {
  questions.codeAnswers = {QStringLiteral("123456")};
  run(sites().openQuonSites());
  EXPECT_EQ(questions.asked, (std::vector<std::string>{"manage", "name", "sites", "Is This the Website?", "Email Verification",
                                                       "Permanently Delete Website?"}));
  ASSERT_EQ(questions.siteLists.size(), 1u);
  ASSERT_EQ(questions.siteLists[0].size(), 1);  // the text entry is left out
  EXPECT_EQ(S(questions.siteLists[0][0].name), "My Recipes");
  EXPECT_EQ(S(questions.siteLists[0][0].url), "https://sites.example/myrecipes");
  EXPECT_EQ(S(questions.choices[0].text),
            "My Recipes\nhttps://sites.example/myrecipes\n\nDo you want to request deletion of this website?");
  EXPECT_EQ(questions.choices[0].buttons, (QStringList{"No", "Yes"}));
  EXPECT_EQ(S(questions.codes[0].text), "A 6-digit code was sent to the email registered for My Recipes.");
  EXPECT_EQ(S(questions.codes[0].label), "6-digit code");
  EXPECT_EQ(S(questions.codes[0].acceptText), "Continue");
  EXPECT_EQ(S(questions.choices[1].text),
            "Permanently delete My Recipes\nhttps://sites.example/myrecipes\n\nThis cannot be undone. Your original QUON "
            "library will not be deleted.");
  EXPECT_EQ(questions.choices[1].buttons, (QStringList{"Cancel", "Delete Website"}));

  ASSERT_EQ(service.files(), (QList<QByteArray>{"find-website.php", "request-delete-code.php", "delete-website.php"}));
  EXPECT_EQ(service.requests[0].body, R"({"owner_user_number":"0123456789012345","site_name":"My Recipes"})");
  // site_id comes from the found entry, not from any library.
  EXPECT_EQ(service.requests[1].body, R"({"site_id":"site-9","owner_user_number":"0123456789012345"})");
  EXPECT_EQ(service.requests[2].body,
            R"({"site_id":"site-9","owner_user_number":"0123456789012345","code":"123456","confirm_delete":true})");
  EXPECT_EQ(messages(), QStringList{"Website deleted."});
  EXPECT_TRUE(home().workingShown.empty());  // no overlay for deletions
}

// Each case stops the deletion at one step. `sent` lists the requests made before it stopped, and
// `messages` lists what the user saw; some stops are silent.
TEST_F(QuonSitesTest, DeletionStopsAtEachRefusal) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QList<QByteArray> sent;
    QStringList messages;
  };
  const Case cases[] = {
      {"no user number", [this] { set(app_settings::kQuonUserNumber, "12345"); }, {}, {"Your QUON User Number is missing."}},
      {"no name", [this] { questions.websiteName.reset(); }, {}, {}},
      {"nothing found",
       [this] { service.answer = [](const auto&) { return FakePublishingService::with(200, R"({"success":true})"); }; },
       {"find-website.php"},
       {"Website not found."}},
      {"only texts found",
       [this] {
         // A "sites" array with no objects in it counts as nothing found.
         service.answer = [](const auto&) { return FakePublishingService::with(200, R"({"success":true,"sites":["a",1]})"); };
       },
       {"find-website.php"},
       {"Website not found."}},
      {"no site chosen", [this] { questions.site.reset(); }, {"find-website.php"}, {}},
      {"not this one", [this] { questions.answers["Is This the Website?"] = 0; }, {"find-website.php"}, {}},
      {"no code", [] {}, {"find-website.php", "request-delete-code.php"}, {}},
      {"a five-digit code", [this] { questions.codeAnswers = {QStringLiteral("12345")}; },
       {"find-website.php", "request-delete-code.php"}, {"Enter the 6-digit code."}},
      {"not permanently",
       [this] {
         questions.codeAnswers = {QStringLiteral("123456")};
         questions.answers["Permanently Delete Website?"] = 0;
       },
       {"find-website.php", "request-delete-code.php"},
       {}},
      {"the service refuses",
       [this] {
         questions.codeAnswers = {QStringLiteral("123456")};
         service.answer = [this](const FakePublishingService::Request& request) {
           if (request.file() == "delete-website.php") return FakePublishingService::with(403, R"({"message":"Wrong code"})");
           return reply(request);
         };
       },
       {"find-website.php", "request-delete-code.php", "delete-website.php"},
       {"Website deletion: Wrong code"}},
      {"the service says what it did",
       [this] {
         questions.codeAnswers = {QStringLiteral("654321")};
         service.answer = [this](const FakePublishingService::Request& request) {
           if (request.file() == "delete-website.php")
             return FakePublishingService::with(200, R"({"success":true,"message":"Gone for good."})");
           return reply(request);
         };
       },
       {"find-website.php", "request-delete-code.php", "delete-website.php"},
       {"Gone for good."}},
  };
  // Every case starts from a valid number, a fresh fake, the normal replies and no requests or
  // messages, then applies its own change.
  for (const Case& c : cases) {
    set(app_settings::kQuonUserNumber, "0123456789012345");
    // Replacing the whole fake clears the answers, queued codes and records left by the previous
    // case.
    questions = FakeQuonSitesQuestions();
    service.answer = [this](const FakePublishingService::Request& request) { return reply(request); };
    service.requests.clear();
    home().messages.clear();
    c.arrange();
    run(sites().deletePublishedWebsite());
    EXPECT_EQ(service.files(), c.sent) << c.name;
    EXPECT_EQ(messages(), c.messages) << c.name;
  }
}

// The service lists one site per address, and the test tries to open each of them from the list.
// Only the one on the service's own scheme, host and port reaches openUrl. Changing the scheme, a
// look-alike host, user-info, other schemes, text and empty all fail.
TEST_F(QuonSitesTest, OnlyAddressesOfThePublishingServiceOpen) {
  const QString base = service.base().toString();  // http://127.0.0.1:PORT/
  const QString port = QString::number(service.base().port());
  const QStringList urls = {base + "mine",
                            "https://127.0.0.1:" + port + "/mine",
                            "http://evil.example/mine",
                            "http://127.0.0.1.evil.example/mine",
                            "http://127.0.0.1@evil.example/mine",
                            "javascript:alert(1)",
                            "not an address",
                            ""};
  QByteArray body = R"({"success":true,"sites":[)";
  // Commas go before every entry but the first, so the body stays valid JSON.
  for (int i = 0; i < urls.size(); ++i)
    body += (i ? "," : "") + QByteArray(R"({"site_id":"s","site_name":"n","url":")") + urls[i].toUtf8() + "\"}";
  body += "]}";
  service.answer = [&](const auto&) { return FakePublishingService::with(200, body); };
  questions.onSites = [&](const std::function<void(int)>& open) {
    for (int i = 0; i < urls.size(); ++i) open(i);
  };
  // With no site chosen, the run ends after the list, so only the opening is exercised.
  questions.site.reset();
  run(sites().deletePublishedWebsite());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), base + "mine");

  // Against an HTTPS base: its host only, and only over HTTPS.
  QuonSites::Options options;
  options.publishingBase = QUrl("https://sites.example/");
  // Built with only a base, never attached; isPublishingAddress() needs nothing else here.
  const QuonSites real(options);
  EXPECT_TRUE(real.isPublishingAddress(QUrl("https://sites.example/myrecipes")));
  // The host matches without regard to case, and a different port is still accepted for an HTTPS
  // base.
  EXPECT_TRUE(real.isPublishingAddress(QUrl("https://SITES.example:8443/x")));
  for (const char* bad : {"http://sites.example/x", "https://sites.example.evil/x", "https://evil.example/#@sites.example",
                          "https://sites.example@evil.example/", "ftp://sites.example/", "file:///etc/passwd"})
    EXPECT_FALSE(real.isPublishingAddress(QUrl(bad))) << bad;
}

// The real dialogs: plain text and the answers they give.
class QuonSitesDialogsTest : public ::testing::Test {
 protected:
  // Runs |act| on the dialog once it is shown.
  static void whenShown(std::function<void(QDialog*)> act) {
    // Deferred to the event loop because the dialog only appears inside the awaited call that
    // follows, so whenShown() must be called before that Await. It waits until a modal dialog is
    // active, then hands that dialog to `act`.
    QTimer::singleShot(0, [act] {
      ASSERT_TRUE(test::RunUntil([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()) != nullptr; }));
      act(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
    });
  }
  // Parent for every dialog; tests show it first so the dialogs have a visible window.
  QWidget window;
  DialogQuonSitesQuestions dialogs;
};

// Markup in the text must show as plain characters in every label. The emphasised index makes
// "choice2" the default button, clicking "choice1" returns 1, and rejecting returns nothing.
TEST_F(QuonSitesDialogsTest, AChoiceGivesItsButtonAndShowsTextPlainly) {
  window.show();
  QuonSitesQuestions::Choice choice{"Publish Your QuonSite?", "\"<b>Lib</b>\" is ready.", {"Cancel", "Save HTML", "Publish"}, 2};
  QString shownText;
  whenShown([&](QDialog* dialog) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      if (label->objectName() != QStringLiteral("dialogTitle")) shownText += label->text();
    }
    EXPECT_TRUE(dialog->findChild<QPushButton*>("choice2")->isDefault());
    dialog->findChild<QPushButton*>("choice1")->click();
  });
  EXPECT_EQ(Await(dialogs.choose(&window, choice)), std::optional<int>(1));
  EXPECT_EQ(S(shownText), "\"<b>Lib</b>\" is ready.");

  whenShown([](QDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(Await(dialogs.choose(&window, choice)), std::nullopt);
}

// maxLength 6 cuts " 1234567" to " 12345", and trimming then gives "12345".
TEST_F(QuonSitesDialogsTest, ACodeFieldTakesSixCharactersTrimmed) {
  window.show();
  whenShown([](QDialog* dialog) {
    auto* field = dialog->findChild<QLineEdit*>("codeField");
    EXPECT_EQ(field->maxLength(), 6);
    field->setText(" 1234567");
    emit field->returnPressed();
  });
  QuonSitesQuestions::CodePrompt prompt{"Verify Email", "Enter the code.", "Verification code", "Verify"};
  EXPECT_EQ(Await(dialogs.askCode(&window, prompt)), std::optional<QString>("12345"));
}

// The label shows the address as given, markup included, and Copy Address puts that same text on
// the clipboard.
TEST_F(QuonSitesDialogsTest, CopyAddressPutsItOnTheClipboard) {
  window.show();
  whenShown([](QDialog* dialog) {
    EXPECT_EQ(dialog->findChild<QLabel*>("address")->text(), "https://sites.example/<i>x</i>");
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "Copy Address") button->click();
  });
  Await(dialogs.showPublished(&window, "https://sites.example/<i>x</i>"));
  EXPECT_EQ(QApplication::clipboard()->text(), "https://sites.example/<i>x</i>");
}

// By hand, under Xvfb: each dialog as a user sees it, then closed.
TEST_F(QuonSitesDialogsTest, Screenshots) {
  // Skipped unless the folder is set, since it needs a display and writes image files.
  const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "screenshots on request";
  window.resize(900, 700);
  window.show();
  // Arms capture of the next dialog: it waits 200 ms so the dialog can paint, saves the dialog's
  // own grab and a capture of the whole screen made with ImageMagick's import, and then closes it
  // with `close`.
  auto shoot = [&](const char* name, std::function<void(QDialog*)> close) {
    whenShown([=](QDialog* dialog) {
      test::RunFor(std::chrono::milliseconds(200));
      dialog->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
      QProcess::execute("import", {"-window", "root", QString::fromUtf8(folder) + "/" + name + "_screen.png"});
      close(dialog);
    });
  };
  const auto reject = [](QDialog* dialog) { dialog->reject(); };
  // Each shoot() comes before its Await, so the capture is armed before the dialog opens.
  shoot("choose_library", reject);
  Await(dialogs.chooseLibrary(&window, {"Family Recipes", "Work notes", "<b>Markup</b> stays text",
                                        "A Library with a rather long name that has to wrap or elide somewhere"}));
  shoot("publish_question", reject);
  Await(dialogs.choose(&window, {"Publish Your QuonSite?",
                                 "\"Family Recipes\" is ready.\n\nWould you like to publish your QuonSite on QuonSites or save "
                                 "the HTML file?",
                                 {"Cancel", "Save HTML", "Publish"},
                                 2}));
  shoot("verify_email", reject);
  Await(dialogs.askCode(&window, {"Verify Email", "Enter the verification code sent to me@example.org.", "Verification code",
                                  "Verify"}));
  shoot("published", reject);
  Await(dialogs.showPublished(&window, "https://sites.example/familyrecipes"));
  shoot("manage_websites", reject);
  Await(dialogs.manageWebsites(&window));
  shoot("find_website", reject);
  Await(dialogs.askWebsiteName(&window));
  shoot("choose_site", reject);
  Await(dialogs.chooseSite(&window,
                           {{"Family Recipes", "https://sites.example/familyrecipes"},
                            {"Family Recipes (old)", "https://sites.example/familyrecipes-old"}},
                           [](int) {}));
}

}  // namespace
}  // namespace marrowvane
