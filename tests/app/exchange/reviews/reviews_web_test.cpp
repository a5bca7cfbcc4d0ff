// The reviews launch page and window in the real web engine, under an X server of
// their own: the page as the browser's HTML parser sees it, and the window posting its
// form to a fake reviews page on 127.0.0.1. The engine starts once for the binary.
//
// With MARROWVANE_SCREENSHOT_DIR set, the window showing the fake page is saved there
// as reviews_window.png.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/core/widgets/app_theme.h"
#include "app/exchange/reviews/quon_reviews_window.h"
#include "app/exchange/reviews/reviews_launch.h"
#include "app/exchange/reviews/reviews_launch_server.h"
#include "fake_reviews_page.h"
#include "test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;

// Tests run as root; the engine's sandbox refuses that. Tests only: the program never
// turns it off itself.
const bool kSandboxOff = [] {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return true;
}();

std::string S(const QString& text) { return text.toStdString(); }

// Runs |script| in |page|'s own world and waits for its value.
QVariant Evaluate(QWebEnginePage& page, const QString& script) {
  std::optional<QVariant> result;
  page.runJavaScript(script, QWebEngineScript::MainWorld, [&result](const QVariant& value) { result = value; });
  EXPECT_TRUE(RunUntil([&] { return result.has_value(); }, 10s)) << S(script);
  return result.value_or(QVariant());
}

class ReviewsWeb : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kSandboxOff);
    applyAppTheme(*qApp);
  }
  static void TearDownTestSuite() {
    delete view_;
    delete profile_;
  }

 protected:
  // One view for the page checks: its form's submit() only counts, so the parsed page
  // stays to be looked at.
  static QWebEnginePage& inspector() {
    if (!view_) {
      profile_ = new QWebEngineProfile;
      view_ = new QWebEngineView;
      view_->setPage(new QWebEnginePage(profile_, view_));
      QWebEngineScript hold;
      hold.setName(QStringLiteral("hold the form"));
      hold.setInjectionPoint(QWebEngineScript::DocumentCreation);
      hold.setWorldId(QWebEngineScript::MainWorld);
      hold.setSourceCode(QStringLiteral(
          "HTMLFormElement.prototype.submit = function() { window.__submitted = (window.__submitted || 0) + 1; };"));
      view_->page()->scripts().insert(hold);
    }
    return *view_->page();
  }

  // Serves |values| through a real launch server and loads it; true when it loaded.
  static bool loadLaunchPage(const ReviewsLaunchValues& values) {
    ReviewsLaunchServer server(makeLaunchToken(), buildReviewsLaunchPage(QUrl("https://reviews.example/reviews/index.php"), values));
    if (!server.start()) return false;
    QWebEnginePage& page = inspector();
    std::optional<bool> loaded;
    const QMetaObject::Connection done =
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    page.load(server.pageAddress());
    RunUntil([&] { return loaded.has_value(); }, 15s);
    QObject::disconnect(done);
    return loaded.value_or(false) && server.served();
  }

  static QJsonObject describePage() {
    const QVariant json = Evaluate(inspector(), QStringLiteral(R"((() => {
      const form = document.getElementById('f');
      return JSON.stringify({
        head: Array.from(document.head.children).map(e => e.outerHTML),
        body: Array.from(document.body.children).map(e => e.tagName),
        forms: document.forms.length,
        scripts: document.scripts.length,
        // Attributes: the field named "action" hides the form's own property.
        method: form.getAttribute('method'),
        action: form.getAttribute('action'),
        inputs: Array.from(form.elements).map(e => [e.name, e.type, e.id, e.value]),
        paragraph: document.querySelector('p').textContent,
        submitted: window.__submitted || 0,
        hostile: window.pwned || 0,
      });
    })())"));
    return QJsonDocument::fromJson(json.toString().toUtf8()).object();
  }

  static inline QWebEngineProfile* profile_ = nullptr;
  static inline QWebEngineView* view_ = nullptr;
};

QJsonArray Input(const char* name, const char* id, const QString& value) {
  return QJsonArray{QString::fromLatin1(name), QStringLiteral("hidden"), QString::fromLatin1(id), value};
}

TEST_F(ReviewsWeb, TheLaunchPageAsTheBrowserParsesIt) {
  struct Case {
    const char* what;
    ReviewsLaunchValues values;
  };
  const Case cases[] = {
      {"plain", {"quon_1_00000000aaaaaaaa", "quonlib_2_00000000bbbbbbbb", "1234567890123456", "ada@example.com"}},
      {"hostile",
       {QStringLiteral("\"><img src=x onerror=\"window.pwned=1\"><input type=\"hidden\" name=\"file_id\" value=\"evil"),
        QStringLiteral("</form><script>window.pwned=3</script>'&amp;"), "1234567890123456",
        QStringLiteral("x\"</script><script>window.pwned=2</script><!--@evil.example")}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(loadLaunchPage(c.values)) << c.what;
    const QJsonObject page = describePage();
    EXPECT_EQ(page["head"].toArray(), QJsonArray{QStringLiteral("<meta name=\"referrer\" content=\"no-referrer\">")})
        << c.what;
    EXPECT_EQ(page["body"].toArray(), (QJsonArray{QStringLiteral("FORM"), QStringLiteral("P"), QStringLiteral("SCRIPT")}))
        << c.what;
    EXPECT_EQ(page["forms"].toInt(), 1) << c.what;
    EXPECT_EQ(page["scripts"].toInt(), 1) << c.what;
    EXPECT_EQ(S(page["method"].toString()), "post") << c.what;
    EXPECT_EQ(S(page["action"].toString()), "https://reviews.example/reviews/index.php") << c.what;
    // The fields in order, each holding its value exactly; the e-mail set by the script.
    const QJsonArray expected{Input("action", "", QStringLiteral("launch")), Input("file_id", "", c.values.fileId),
                              Input("library_id", "", c.values.libraryId),
                              Input("author_quon_number", "", c.values.userNumber),
                              Input("author_email", "quon_review_email", c.values.email)};
    EXPECT_EQ(page["inputs"].toArray(), expected)
        << c.what << ": " << QJsonDocument(page["inputs"].toArray()).toJson().toStdString();
    EXPECT_EQ(S(page["paragraph"].toString()), "Opening QUON Reviews...") << c.what;
    EXPECT_EQ(page["submitted"].toInt(), 1) << c.what;
    EXPECT_EQ(page["hostile"].toInt(), 0) << c.what;
  }
}

TEST_F(ReviewsWeb, TheWindowPostsTheFormToTheReviewsPage) {
  // Somewhere the page must not reach: another origin on the loopback address.
  test::FakeReviewsPage elsewhere;
  test::FakeReviewsPage reviews;
  const QUrl reviewsPage = reviewsPageUrl(reviews.base());
  const QString shown = QStringLiteral(
      "<!DOCTYPE html><html><head><title>QUON Reviews</title>"
      "<link rel=\"stylesheet\" href=\"/reviews/site.css\"></head><body>"
      "<h1>Reviews of Notes</h1><p class=\"who\">Reviewer ada@example.com</p>"
      "<p>No reviews yet. Be the first to write one.</p>"
      "<form><textarea name=\"review\" rows=\"4\" cols=\"60\">A clear, useful File.</textarea><br>"
      "<button type=\"button\">Post review</button></form>"
      "<img src=\"%1/tracker.png\" alt=\"\"></body></html>");
  reviews.answer = [&](const test::FakeReviewsPage::Request& request) {
    test::FakeReviewsPage::Reply reply;
    if (request.target == "/reviews/site.css") {
      reply.contentType = "text/css";
      reply.body = "body { font-family: sans-serif; margin: 32px; background: #f4f7fb; color: #1b2a3a; }"
                   "h1 { color: #315c8c; } .who { font-weight: bold; }";
    } else if (request.method == "POST") {
      reply.body = shown.arg(elsewhere.base().toString()).toUtf8();
    } else {
      reply.body = "<!DOCTYPE html><p>Reviews</p>";
    }
    return reply;
  };

  const ReviewsLaunchValues values{"quon_1_00000000aaaaaaaa", "quonlib_2_00000000bbbbbbbb", "1234567890123456",
                                   "ada@example.com"};
  ReviewsLaunchServer server(makeLaunchToken(), buildReviewsLaunchPage(reviewsPage, values));
  ASSERT_TRUE(server.start());
  QuonReviewsWindow window(server.pageAddress(), {reviewsPage});
  window.resize(1100, 720);
  window.show();

  // First the reachability test, then the launch page's form.
  ASSERT_TRUE(RunUntil([&] { return reviews.count("POST", "/reviews/index.php") == 1; }, 20s));
  EXPECT_EQ(reviews.requests[0].method, "GET");
  EXPECT_EQ(reviews.requests[0].target, "/reviews/index.php");
  EXPECT_TRUE(window.webReady());
  EXPECT_TRUE(server.served());
  const test::FakeReviewsPage::Request* post = nullptr;
  for (const auto& request : reviews.requests)
    if (request.method == "POST") post = &request;
  EXPECT_EQ(post->formFields(), (QList<std::pair<QString, QString>>{{"action", "launch"},
                                                                    {"file_id", values.fileId},
                                                                    {"library_id", values.libraryId},
                                                                    {"author_quon_number", values.userNumber},
                                                                    {"author_email", values.email}}));
  EXPECT_TRUE(post->header("referer").isEmpty());  // the launch address is not passed on
  EXPECT_FALSE(post->target.contains(values.userNumber.toLatin1()));

  // The reviews page shows, with its own stylesheet; the other origin is never asked.
  QWebEngineView* view = window.webView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(RunUntil([&] { return view->url() == reviewsPage && !view->page()->isLoading(); }, 15s));
  EXPECT_TRUE(RunUntil([&] { return reviews.count("GET", "/reviews/site.css") == 1; }, 5s));
  EXPECT_TRUE(Evaluate(*view->page(), QStringLiteral("document.body.innerText")).toString().contains("Reviews of Notes"));
  RunFor(300ms);
  EXPECT_TRUE(elsewhere.requests.empty());
  EXPECT_TRUE(view->isVisible());

  if (const QByteArray folder = qgetenv("MARROWVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
    RunFor(700ms);  // the compositor's first frames
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(folder)).filePath("reviews_window.png")));
  }

  // Started again after the page was served: nothing listens at the launch address any
  // more, and the web view shows its own error page; the form is not sent twice.
  std::optional<bool> loaded;
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
  server.close();
  test::Await(window._start());
  ASSERT_TRUE(RunUntil([&] { return loaded.has_value(); }, 15s));
  EXPECT_FALSE(*loaded);
  EXPECT_FALSE(window.failed());
  EXPECT_EQ(reviews.count("POST", "/reviews/index.php"), 1);

  window.finish();
  EXPECT_FALSE(window.webView());  // disposed as the window closed
}

}  // namespace
}  // namespace marrowvane
