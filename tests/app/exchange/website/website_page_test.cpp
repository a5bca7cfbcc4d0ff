// The generated website in a real browser engine (Qt WebEngine, offscreen): hostile
// names and texts show literally and never run, links open only as the page allows,
// and the folder selects, the File list and the back button behave. With
// MARROWVANE_SCREENSHOT_DIR set (and a real X server), the page with a few Files and
// its players is saved there as website.png and website-file.png.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/exchange/website/website_builder.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "test_support.h"

namespace marrowvane {
namespace {

using nlohmann::json;
using test::Q;
using test::S;

// Before the application exists: WebEngine wants shared GL contexts, and it refuses to
// start as root (as the tests run) unless its sandbox is off. Tests only.
const bool kWebEnginePrepared = [] {
  // This runs as a static initialiser, so it precedes the application object. Its true result is
  // asserted in SetUpTestSuite.
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}();

// Every request the page makes; anything but local files and data stays blocked.
class RecordingInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  // Every request is recorded before any blocking, so blocked remote fetches still appear in
  // requests(). The mutex guards the list between the engine's calls and the test's reads.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    QMutexLocker lock(&mutex_);
    requests_.push_back(url);
    const QString scheme = url.scheme();
    // blob stays allowed because the page opens PDFs through blob addresses.
    if (scheme != "file" && scheme != "data" && scheme != "blob") info.block(true);
  }
  // Returns a copy taken under the lock, so callers iterate without holding it.
  std::vector<QUrl> requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
  }
  void clear() {
    QMutexLocker lock(&mutex_);
    requests_.clear();
  }

 private:
  mutable QMutex mutex_;
  std::vector<QUrl> requests_;
};

// Records what a script of the page would do to the user: dialogs, new windows,
// navigations away from the page (which it refuses).
class RecordingPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  // The only address the page may load, set by open() to the saved page.
  QUrl home;
  std::vector<QUrl> navigations;
  QStringList dialogs;
  int windows = 0;

 protected:
  // Refusing keeps the page on the site, while the refused address is recorded for the link
  // checks.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (url == home) return true;
    navigations.push_back(url);
    return false;
  }
  void javaScriptAlert(const QUrl&, const QString& text) override { dialogs.append("alert:" + text); }
  bool javaScriptConfirm(const QUrl&, const QString& text) override {
    dialogs.append("confirm:" + text);
    // Declining means a script that asks always takes its refusal branch; the text is still
    // recorded.
    return false;
  }
  bool javaScriptPrompt(const QUrl&, const QString& text, const QString&, QString*) override {
    dialogs.append("prompt:" + text);
    return false;
  }
  // Returning null denies the new window, and the count lets checks see that one was attempted.
  QWebEnginePage* createWindow(WebWindowType) override {
    ++windows;
    return nullptr;
  }
};

class WebsitePageInBrowser : public ::testing::Test {
 public:
  // One engine for every case: starting it costs seconds.
  static void SetUpTestSuite() {
    ASSERT_TRUE(kWebEnginePrepared);
    profile_ = new QWebEngineProfile;  // off the record: nothing stored
    interceptor_ = new RecordingInterceptor;
    profile_->setUrlRequestInterceptor(interceptor_);
    // A single page and profile are shared across every case, so each case must reset what they
    // recorded.
    page_ = new RecordingPage(profile_);
  }
  static void TearDownTestSuite() {
    // The page goes first since it uses the profile. The interceptor goes last since the profile
    // holds it until then.
    delete page_;
    delete profile_;
    delete interceptor_;
  }

 protected:
  // The page's records persist between cases and are cleared here. The interceptor's list is
  // cleared later, in open().
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    page_->navigations.clear();
    page_->dialogs.clear();
    page_->windows = 0;
  }

  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    test::WriteAll(path, bytes);
    return path;
  }
  // Builds the site, writes it as the save does, and opens it.
  void open(const Library& library, const QList<SavedText>& files, const WebsiteHomeLink& homeLink = {}) {
    const WebsitePage site = buildLibraryWebsiteHtml(library, files, homeLink);
    media = site.mediaFiles;
    // The page goes into its own subfolder, so the media folders land beside it exactly as the
    // save places them.
    const QString path = folder.filePath("site/" + websiteFileName(library.name()));
    QDir().mkpath(folder.filePath("site"));
    saveWebsite(path, site.html, site.mediaFiles);
    // Cleared after the save and just before the load, so only this load's requests are recorded.
    interceptor_->clear();
    page_->home = QUrl::fromLocalFile(path);
    QEventLoop loop;
    bool loaded = false;
    // The lambda's context is loop, so the connection ends when loop is destroyed and a later load
    // never reaches these locals.
    QObject::connect(page_, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
      loaded = ok;
      loop.quit();
    });
    // A 20-second cap; on timeout loaded stays false and the assertion fails.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    page_->load(page_->home);
    loop.exec();
    ASSERT_TRUE(loaded);
  }
  // The value of |script|'s last expression, passed through JSON.
  static json js(const QString& script) {
    QEventLoop loop;
    QString result;
    bool done = false;
    // The body is wrapped in a function so it can use return. It is stringified so any value comes
    // back as plain text.
    page_->runJavaScript("JSON.stringify((function(){ " + script + " })())", [&](const QVariant& value) {
      result = value.toString();
      done = true;
      loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // If the callback already ran, exec would only wait out the timeout, so it is skipped.
    if (!done) loop.exec();
    EXPECT_TRUE(done) << S(script);
    // An undefined result or a timeout leaves the text empty, which becomes JSON null.
    if (result.isEmpty()) return nullptr;
    return json::parse(result.toStdString());
  }
  static std::string text(const char* selector) {
    const json value = js(QStringLiteral("var e = document.querySelector('%1'); return e ? e.textContent : null;").arg(selector));
    return value.is_string() ? value.get<std::string>() : "<none>";
  }
  // Clicks the File button whose text is |name|.
  static void click(const std::string& name) {
    // The name is dumped as JSON, so quotes and markup in it form a valid JavaScript string
    // literal. The match is on exact textContent.
    const json found = js("var name = " + Q(json(name).dump().c_str()) +
                          "; var b = Array.from(document.querySelectorAll('.file-button')).find(x => x.textContent === name);"
                          " if (b) b.click(); return !!b;");
    EXPECT_EQ(found, true) << name;
  }
  static json options(const char* select) {
    return js(QStringLiteral("return Array.from(document.getElementById('%1').options).map(o => o.textContent);").arg(select));
  }
  static json buttons() { return js("return Array.from(document.querySelectorAll('.file-button')).map(b => b.textContent);"); }
  // Nothing of the corpus ran: no marker, no dialog, no request for its images.
  void expectNothingRan() {
    EXPECT_TRUE(js("return typeof window.__pwned === 'undefined';").get<bool>()) << js("return window.__pwned;").dump();
    EXPECT_TRUE(page_->dialogs.isEmpty()) << S(page_->dialogs.join(" | "));
    EXPECT_EQ(page_->windows, 0);
    for (const QUrl& url : interceptor_->requests())
      EXPECT_FALSE(url.path().endsWith("/x")) << S(url.toString());
    // Exactly one script element, the page's own.
    EXPECT_EQ(js("return document.querySelectorAll('script').length;"), 1);
    EXPECT_EQ(js("return document.querySelectorAll('svg, iframe, object, embed').length;"), 0);
  }

  static inline QWebEngineProfile* profile_ = nullptr;
  static inline RecordingInterceptor* interceptor_ = nullptr;
  static inline RecordingPage* page_ = nullptr;
  QTemporaryDir folder;
  WebsiteMediaFiles media;
};

SavedText item(const std::string& name, const std::string& folder1, const std::string& folder2, QList<QuonContentBlock> blocks) {
  return SavedText(SavedText::Fields{
      .name = Q(name.c_str()), .folder = Q(folder1.c_str()), .folder2 = Q(folder2.c_str()), .blocks = std::move(blocks)});
}

// These strings reach every place user text enters the page: the library name, both folder levels,
// File names, text, a javascript: address and a PDF title.
const std::string kLibraryName = R"(<script>window.__pwned='lib'</script>"><img src=x onerror="window.__pwned='libimg'"> &amp; 'q')";
const std::string kFolder1 = R"("><img src=x onerror=window.__pwned='f1'>)";
const std::string kFolder2 = R"(</script><script>window.__pwned='f2'</script>)";
const std::string kScriptName = R"(<script>window.__pwned='name'</script>)";
const std::string kImgName = R"(<img src=x onerror=alert('E')>)";
const std::string kJsName = R"(javascript:window.__pwned='jsname')";
const std::string kText = "</script><script>window.__pwned='t'</script><img src=x onerror=alert('t')>\n<b>bold</b> &amp; <!-- end";
const std::string kJsText = "javascript:window.__pwned='js'";
const std::string kPdfTitle = R"("><img src=x onerror=alert('pdf')>)";

TEST_F(WebsitePageInBrowser, HostileNamesAndTextsShowLiterally) {
  // A real 6 by 4 image, so decoding can be checked later through naturalWidth.
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString png = folder.filePath("pic.png");
  ASSERT_TRUE(image.save(png));
  const QString pdf = file("doc.pdf", "%PDF-1.4\n%%EOF\n");
  // The quote and angle brackets in the file name test how the audio address and title are built.
  const QString song = file(R"(store/a"><svg onload=alert(1)>.wav)", "RIFF");
  const QString clip = file("store/clip.mp4", "MP4");
  const Library library(1, Q(kLibraryName.c_str()), Q(R"(quonlib_1"><script>window.__pwned='id'</script>)"));
  const std::string unicode = "Ünïcödé & 'quotes' \"dq\"";
  open(library, {
                    item(kScriptName, kFolder1, kFolder2,
                         {QuonContentBlock::textBlock(Q(kText.c_str())), QuonContentBlock::pdfBlock(pdf, Q(kPdfTitle.c_str())),
                          QuonContentBlock::audioBlock(song)}),
                    item(kImgName, kFolder1, "", {QuonContentBlock::videoBlock(clip)}),
                    item(kJsName, "", "", {QuonContentBlock::textBlock(Q(kJsText.c_str()))}),
                    item(unicode, "", "", {QuonContentBlock::imageBlock(png), QuonContentBlock::textBlock("x")}),
                });

  expectNothingRan();
  EXPECT_EQ(js("return document.title;"), kLibraryName);
  EXPECT_EQ(text("h1"), kLibraryName);
  // The footer holds the raw name between curly quotes, as text.
  EXPECT_EQ(text("footer"), "This website was created from the QUON \u201c" + kLibraryName + "\u201d library.");
  EXPECT_EQ(js("return document.querySelector('meta[name=\"quon-library-id\"]').content;"),
            R"(quonlib_1"><script>window.__pwned='id'</script>)");
  EXPECT_EQ(js("return libraryName;"), kLibraryName);
  // Unfiled always comes first. The second select lists only kFolder2, because an empty second
  // folder adds nothing beyond Unfiled.
  EXPECT_EQ(options("folder1"), json({"Unfiled", kFolder1}));
  EXPECT_EQ(options("folder2"), json({"Unfiled", kFolder2}));
  const json names = buttons();
  // Compared as a set, since the order depends on sorting these names.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{kScriptName, kImgName, kJsName, unicode}));
  // Before any click, the title and content show the placeholder texts.
  EXPECT_EQ(text("#fileTitle"), "Choose a file");
  EXPECT_EQ(text("#fileContent"), "Choose a file from the list to view its contents.");

  click(kScriptName);
  EXPECT_EQ(text("#fileTitle"), kScriptName);
  EXPECT_EQ(js("return Array.from(document.querySelectorAll('.text-block')).map(b => b.textContent);"), json({kText}));
  EXPECT_EQ(text(".pdf-link"), kPdfTitle);
  EXPECT_EQ(js("return document.querySelector('.pdf-link').href.startsWith('data:application/pdf;base64,');"), true);
  // The audio is numbered 2 because kImgName sorts first: it shares the first folder but has an
  // empty second one, so its video takes 1. The quote and brackets became underscores, and the
  // space is percent-encoded only in src.
  EXPECT_EQ(js("var a = document.querySelector('audio'); return [a.controls, a.preload, a.getAttribute('src')];"),
            json({true, "metadata", "audio/0002_a___svg%20onload=alert(1)_.wav.mp3"}));
  EXPECT_EQ(text(".audio-block .media-title"), "0002_a___svg onload=alert(1)_.wav.mp3");
  // No img element inside the content: the markup in the text stayed text.
  EXPECT_EQ(js("return document.querySelectorAll('#fileContent img').length;"), 0);
  EXPECT_EQ(js("return Array.from(document.querySelectorAll('.file-button.active')).map(b => b.textContent);"),
            json({kScriptName}));
  // The PDF opens as a blob in a new tab: browsers refuse a data address there.
  EXPECT_EQ(js("var opened = null; window.open = function (u, t, f) { opened = [String(u).slice(0, 5), t, f]; return null; };"
               " document.querySelector('.pdf-link').click(); return opened;"),
            json({"blob:", "_blank", "noopener"}));

  click(kImgName);
  EXPECT_EQ(text("#fileTitle"), kImgName);
  EXPECT_EQ(js("var v = document.querySelector('video'); return [v.controls, v.getAttribute('src')];"),
            json({true, "video/0001_clip.mp4"}));
  EXPECT_EQ(text(".video-block .media-title"), "0001_clip.mp4");

  click(kJsName);  // a javascript: text is no link
  EXPECT_EQ(text("#fileTitle"), kJsName);
  EXPECT_EQ(text(".text-block"), kJsText);

  click(unicode);
  EXPECT_EQ(text("#fileTitle"), unicode);
  // The image's alt text is the File name, and only the data-address prefix is compared.
  EXPECT_EQ(js("var i = document.querySelector('.image-block img'); return [i.alt, i.src.slice(0, 22)];"),
            json({unicode, "data:image/png;base64,"}));
  // Waits until the image has decoded to its real width of 6.
  EXPECT_TRUE(test::RunUntil([] { return js("return document.querySelector('.image-block img').naturalWidth;") == 6; }));

  // A short pause lets any delayed handler run before the final check.
  test::RunFor(std::chrono::milliseconds(100));
  expectNothingRan();
  EXPECT_TRUE(page_->navigations.empty());
}

TEST_F(WebsitePageInBrowser, FoldersListsLinksAndTheBackButton) {
  const Library library(1, "Recipes", "quonlib_2");
  open(library, {
                    item("Soup", "Dinner", "Winter", {QuonContentBlock::textBlock("Hot")}),
                    item("Salad", "Dinner", "Summer", {QuonContentBlock::textBlock("Cold")}),
                    item("Toast", "Breakfast", "", {QuonContentBlock::textBlock("Crisp")}),
                    item("Site", "Breakfast", "", {QuonContentBlock::textBlock("  https://example.invalid/landing  ")}),
                    item("Site words", "Breakfast", "", {QuonContentBlock::textBlock("https://example.invalid/ and more")}),
                });
  // Folder options are sorted, and each name appears once, whatever the order of the Files.
  EXPECT_EQ(options("folder1"), json({"Unfiled", "Breakfast", "Dinner"}));
  EXPECT_EQ(options("folder2"), json({"Unfiled", "Summer", "Winter"}));
  // With no folder chosen, every File is listed, sorted by name.
  EXPECT_EQ(buttons(), json({"Salad", "Site", "Site words", "Soup", "Toast"}));

  js("var s = document.getElementById('folder1'); s.value = 'Dinner'; s.dispatchEvent(new Event('change')); return 0;");
  // Dinner's Files use both Summer and Winter, so the second list stays the same.
  EXPECT_EQ(options("folder2"), json({"Unfiled", "Summer", "Winter"}));
  EXPECT_EQ(buttons(), json({"Salad", "Soup"}));
  js("var s = document.getElementById('folder2'); s.value = 'Winter'; s.dispatchEvent(new Event('change')); return 0;");
  EXPECT_EQ(buttons(), json({"Soup"}));
  js("var s = document.getElementById('folder1'); s.value = 'Breakfast'; s.dispatchEvent(new Event('change')); return 0;");
  // No Breakfast File has a second folder, so only Unfiled remains.
  EXPECT_EQ(options("folder2"), json({"Unfiled"}));
  EXPECT_EQ(buttons(), json({"Site", "Site words", "Toast"}));

  // A File that is one web address opens it; one with more words is shown.
  click("Site words");
  EXPECT_EQ(text(".text-block"), "https://example.invalid/ and more");
  EXPECT_TRUE(page_->navigations.empty());
  // Spaces around a lone address do not stop it counting as a link.
  click("Site");
  // The navigation arrives asynchronously, so the test waits for the refused request.
  ASSERT_TRUE(test::RunUntil([&] { return !page_->navigations.empty(); }));
  EXPECT_EQ(S(page_->navigations[0].toString()), "https://example.invalid/landing");
  // The refusal leaves the page at its home address.
  EXPECT_EQ(page_->url(), page_->home);

  click("Toast");
  // Opening a File reveals the back button.
  EXPECT_EQ(js("return document.getElementById('websiteBackButton').hidden;"), false);
  EXPECT_EQ(text("#websiteBackButton"), "\u2190 Back");
  // Going back hides the button, restores the placeholders and clears the active File.
  js("document.getElementById('websiteBackButton').click(); return 0;");
  EXPECT_EQ(js("return document.getElementById('websiteBackButton').hidden;"), true);
  EXPECT_EQ(text("#fileTitle"), "Choose a file");
  EXPECT_EQ(text("#fileContent"), "Choose a file from the list to view its contents.");
  EXPECT_EQ(js("return document.getElementById('fileContent').className;"), "empty-message");
  EXPECT_EQ(js("return document.querySelectorAll('.file-button.active').length;"), 0);
}

TEST_F(WebsitePageInBrowser, ALibraryWithoutFoldersListsEveryFile) {
  const Library library(1, "Plain", "quonlib_3");
  open(library, {
                    item("beta", "", "", {QuonContentBlock::textBlock("b")}),
                    item("Émile", " ", "", {QuonContentBlock::textBlock("e")}),
                    item("Alpha", "", "  ", {QuonContentBlock::textBlock("a")}),
                    item("delta", "", "", {QuonContentBlock::imageBlock(folder.filePath("missing.png"))}),
                });
  // Empty and whitespace-only folders all count as Unfiled, so each select holds one option.
  EXPECT_EQ(options("folder1"), json({"Unfiled"}));
  EXPECT_EQ(options("folder2"), json({"Unfiled"}));
  EXPECT_EQ(buttons(), json({"Alpha", "beta", "delta", "Émile"}));  // case and accents ignored
  click("delta");
  // delta's only block was a missing image and was dropped, so the page shows the no-content
  // message.
  EXPECT_EQ(text("#fileContent"), "This file has no website content.");
  EXPECT_EQ(js("return document.getElementById('fileContent').className;"), "empty-message");
}

// A short clip and tone, so the players show a frame and a length; plain bytes when
// ffmpeg is missing.
QByteArray makeMedia(const QString& path, const QStringList& input) {
  // If ffmpeg is missing or fails, placeholder bytes are returned so the page still builds.
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (!ffmpeg.isEmpty()) {
    QStringList args{"-v", "error", "-y"};
    // The output is webm even though the targets end in .mp4 and .mp3. Only the bytes are copied.
    args << input << "-f" << "webm" << path;
    if (QProcess::execute(ffmpeg, args) == 0) return test::ReadAll(path);
  }
  return "media";
}

TEST_F(WebsitePageInBrowser, Screenshot) {
  const char* shots = std::getenv("MARROWVANE_SCREENSHOT_DIR");
  // Grabbing the window needs a real display, so the case runs only with both the variable set and
  // a non-offscreen platform.
  if (!shots || QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "screenshots on request, on a real X server";
  QImage image(320, 180, QImage::Format_RGB32);
  image.fill(QColor(0x2d, 0x52, 0x86));
  const QString png = folder.filePath("store/sunset.png");
  QDir().mkpath(folder.filePath("store"));
  ASSERT_TRUE(image.save(png));
  const QString clip = folder.filePath("store/clip.mp4");
  const QString song = folder.filePath("store/song.mp3");
  test::WriteAll(clip, makeMedia(folder.filePath("clip.webm"),
                                 {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10:duration=2", "-c:v", "libvpx"}));
  test::WriteAll(song, makeMedia(folder.filePath("song.webm"),
                                 {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "libopus"}));
  const QString pdf = file("store/menu.pdf", "%PDF-1.4\n%%EOF\n");
  const Library library(1, "Family Recipes", "quonlib_shot");
  open(library, {
                    item("Tomato soup", "Dinner", "Winter",
                         {QuonContentBlock::textBlock("Simmer the tomatoes for 20 minutes.\nBlend, season, serve hot."),
                          QuonContentBlock::imageBlock(png), QuonContentBlock::audioBlock(song),
                          QuonContentBlock::videoBlock(clip), QuonContentBlock::pdfBlock(pdf, "Printable menu")}),
                    item("Green salad", "Dinner", "Summer", {QuonContentBlock::textBlock("Lettuce, cucumber, lemon.")}),
                    item("Pancakes", "Breakfast", "", {QuonContentBlock::textBlock("Flour, milk, eggs.")}),
                    item("Porridge", "Breakfast", "", {QuonContentBlock::textBlock("Oats and water.")}),
                    item("Shopping list", "", "", {QuonContentBlock::textBlock("Bread\nButter")}),
                },
       WebsiteHomeLink::fromWebHost("maker.example"));
  QWebEngineView view;
  // The shared page is shown in a real view so the grab has something painted.
  view.setPage(page_);
  view.resize(1200, 820);
  view.move(0, 0);
  view.show();
  const auto save = [&](const char* name) {
    test::RunFor(std::chrono::milliseconds(800));  // painted
    const QImage shot = view.screen()->grabWindow(0, 0, 0, view.width(), view.height()).toImage();
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(shots) + "/" + name));
  };
  save("website.png");
  click("Tomato soup");
  // Waits up to 5 seconds for a video frame, meaning readyState of at least 2. The result is
  // ignored, because placeholder bytes never load.
  test::RunUntil([] { return js("return document.querySelector('video').readyState;") >= 2; }, std::chrono::seconds(5));
  save("website-file.png");
  js("window.scrollTo(0, document.body.scrollHeight); return 0;");
  save("website-file-end.png");
  view.resize(560, 820);  // one column; the side column hides while a File is shown
  js("window.scrollTo(0, 0); return 0;");
  save("website-narrow-file.png");
  js("document.getElementById('websiteBackButton').click(); return 0;");
  save("website-narrow.png");
  // Shot-taking and resizing must not have triggered any script, dialog or request either.
  expectNothingRan();
}

}  // namespace
}  // namespace marrowvane
