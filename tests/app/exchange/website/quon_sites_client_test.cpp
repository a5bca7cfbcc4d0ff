// The publishing client against a fake service on 127.0.0.1: identity values, the
// JSON API's replies, the chunk plan and the retries with their pauses.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/core/services/service_request.h"
#include "app/exchange/website/quon_sites_client.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "captured_messages.h"
#include "fake_publishing_service.h"
#include "test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::Await;
using test::FailureOf;
using test::FakePublishingService;
using test::Q;
using test::S;

// One mebibyte (1,048,576 bytes), held as qint64 so that products such as 5 * MiB or 32 * MiB are
// computed in 64 bits before they are compared with the plan's lengths and the bodies the service
// saw.
constexpr qint64 MiB = 1024 * 1024;

// Both expected ids have 5 as the first digit of their third group and 8 or a as the first digit
// of their fourth, which are the UUID version and variant marks the name asks for. A library whose
// permanent id is empty must throw instead of producing an id.
TEST(QuonSiteIdentity, SiteIdIsAVersion5ShapedDigest) {
  // Worked out independently from SHA-256 of "quonsites:v1:" and the id.
  EXPECT_EQ(S(quon_sites::siteIdForLibrary(Library(1, "A", "quonlib_1700000000000000_0123abcd_89efcdab"))),
            "e9642b2a-0b04-5fbc-88be-d005d7a94613");
  EXPECT_EQ(S(quon_sites::siteIdForLibrary(Library(2, "B", "quonlib_x"))), "d105e601-4884-5d2b-a938-800180229b2a");
  // If no exception is thrown, ADD_FAILURE records the failure and the test goes on. If one is
  // thrown, the catch checks its exact text.
  try {
    quon_sites::siteIdForLibrary(Library(3, "C", ""));
    ADD_FAILURE() << "an id without a permanent library id";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "This library has no permanent library ID.");
  }
}

TEST(QuonSiteIdentity, Slugs) {
  struct Case {
    const char* name;
    const char* slug;
    bool valid;
  };
  // A slug of 100 characters is still valid and one of 101 is not. The strings live outside the
  // table so the c_str() pointers stored in it stay valid through the loop.
  const std::string hundred(100, 'a');
  const std::string hundredOne(101, 'a');
  // slugForName lower-cases the name and drops all white space, including the tab and the spaces
  // around the hyphen, while keeping underscores and hyphens. It leaves characters such as é and
  // the dot in place, so isValidSlug is a separate check that rejects them. A blank name becomes
  // an empty, invalid slug.
  const Case cases[] = {
      {"My Recipes", "myrecipes", true},
      {"  Team_Notes - 2024\t", "team_notes-2024", true},
      {"Café", "café", false},
      {"a.b", "a.b", false},
      {"   ", "", false},
      {hundred.c_str(), hundred.c_str(), true},
      {hundredOne.c_str(), hundredOne.c_str(), false},
  };
  // Each name is checked twice: for the slug it turns into and for whether that slug passes
  // isValidSlug.
  for (const Case& c : cases) {
    const QString slug = quon_sites::slugForName(Q(c.name));
    EXPECT_EQ(S(slug), c.slug) << c.name;
    EXPECT_EQ(quon_sites::isValidSlug(slug), c.valid) << c.name;
  }
}

TEST(QuonSiteIdentity, LocalValuesAreCheckedStrictly) {
  // An address is rejected if the domain has no dot, there is a doubled @, there is a space on
  // either side, the local part is empty, or the whole address is empty.
  EXPECT_TRUE(quon_sites::isValidEmail("me@example.org"));
  for (const char* bad : {"me@example", "me@@example.org", "m e@example.org", "@example.org", "me@ex ample.org", ""})
    EXPECT_FALSE(quon_sites::isValidEmail(Q(bad))) << bad;
  EXPECT_FALSE(quon_sites::isValidEmail(Q("me\u00a0x@example.org")));  // a no-break space is white space too
  // A user number must be exactly 16 ASCII digits. Fifteen, seventeen, a trailing letter, or
  // digits of another script all fail.
  EXPECT_TRUE(quon_sites::isValidUserNumber("0123456789012345"));
  for (const char* bad : {"012345678901234", "01234567890123456", "012345678901234a", "٠١٢٣٤٥٦٧٨٩٠١٢٣٤٥"})
    EXPECT_FALSE(quon_sites::isValidUserNumber(Q(bad))) << bad;
  // A code must be exactly six ASCII digits, with no trimming: a leading space fails, and so do
  // fullwidth digits.
  EXPECT_TRUE(quon_sites::isSixDigitCode("012345"));
  for (const char* bad : {"12345", "12a456", "1234567", " 12345", "１２３４５６"})
    EXPECT_FALSE(quon_sites::isSixDigitCode(Q(bad))) << bad;
  // An authorization is 64 hexadecimal characters, in either case. Sixty-three characters fail,
  // and so does a 64th character outside 0-9 and a-f.
  EXPECT_TRUE(quon_sites::isAuthorization(QString(32, 'a') + QString(32, 'F')));
  EXPECT_FALSE(quon_sites::isAuthorization(QString(63, 'a')));
  EXPECT_FALSE(quon_sites::isAuthorization(QString(63, 'a') + 'g'));
}

// Chunks are 2 MiB each, and the last one is shorter. Five MiB makes 3 chunks (2 + 2 + 1). Exactly
// 2 MiB makes one chunk, and a single byte more makes two.
TEST(QuonSiteChunks, PlanCutsTwoMebibyteChunks) {
  const quon_sites::MediaChunkPlan five = quon_sites::planMediaChunks(5 * MiB, "video/0001_a.mp4");
  EXPECT_EQ(five.chunks, 3);
  EXPECT_EQ(five.chunkLength(0), 2 * MiB);
  EXPECT_EQ(five.chunkLength(2), 1 * MiB);
  EXPECT_EQ(quon_sites::planMediaChunks(2 * MiB, "a").chunks, 1);
  EXPECT_EQ(quon_sites::planMediaChunks(2 * MiB + 1, "a").chunks, 2);
  EXPECT_EQ(quon_sites::planMediaChunks(1, "a").chunks, 1);
  // 5LL << 30 is 5 GiB. That is 5,120 MiB, which at 2 MiB per chunk gives 2,560 chunks. It is the
  // largest size the plan accepts.
  EXPECT_EQ(quon_sites::planMediaChunks(5LL << 30, "a").chunks, 2560);
  // A size of zero and a size one byte over 5 GiB fail with the same text, which names the media
  // file.
  const std::pair<qint64, const char*> invalid[] = {{0, "Invalid media file size: audio/x.mp3"},
                                                     {(5LL << 30) + 1, "Invalid media file size: audio/x.mp3"}};
  for (const auto& [size, text] : invalid) {
    try {
      quon_sites::planMediaChunks(size, "audio/x.mp3");
      ADD_FAILURE() << size;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  // With a third argument of 1, each of the 10,000 bytes becomes its own chunk. That is the
  // largest count allowed, and 10,001 throws.
  EXPECT_EQ(quon_sites::planMediaChunks(10000, "a", 1).chunks, 10000);
  try {
    quon_sites::planMediaChunks(10001, "audio/x.mp3", 1);
    ADD_FAILURE() << "more than 10,000 chunks";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Too many chunks: audio/x.mp3");
  }
}

class QuonSitesClientTest : public ::testing::Test {
 protected:
  // The client points at the fake service. Its wait option only records the pause and returns at
  // once, so retry tests run without sleeping and can compare the exact pauses. All five time
  // limits get the same value.
  QuonSitesClient client(std::chrono::milliseconds limit = 5000ms) {
    QuonSitesClient::Options options;
    options.base = service.base();
    options.wait = [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
      waits.push_back(pause);
      co_return;
    };
    options.connectTimeout = options.replyTimeout = options.deleteReplyTimeout = limit;
    options.mediaConnectTimeout = options.chunkTimeout = limit;
    return QuonSitesClient(options);
  }
  // A reply with the given status and body. It has no extra headers, and hold and drop stay false,
  // so the service answers at once.
  static FakePublishingService::Reply reply(int status, const char* body) {
    FakePublishingService::Reply r;
    r.status = status;
    r.body = body;
    return r;
  }
  // The file gets the pattern (i * 7 + i / 4096) & 0xff, so chunks sent out of order or twice
  // would not match. For example, byte 4096 is (28672 + 1) & 0xff = 1, while byte 0 is 0.
  QString media(const char* name, qint64 size) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4096) & 0xff);
    file.write(bytes);
    return path;
  }
  // Posts a minimal body and returns the failure text FailureOf gets from the call. The default
  // API file is request-verification.php.
  std::string postFailure(QuonSitesClient& c, const char* file = "request-verification.php") {
    ordered_json body{{"site_id", "s"}};
    return FailureOf(c.post(QLatin1String(file), std::move(body)));
  }
  // The same for deletePost on find-website.php, whose failures have their own texts.
  std::string deleteFailure(QuonSitesClient& c) {
    ordered_json body{{"site_id", "s"}};
    return FailureOf(c.deletePost(QLatin1String("find-website.php"), std::move(body)));
  }

  // The service is declared first, so it is already listening when client() asks for its base
  // address. waits collects the pauses in the order the client asked for them.
  FakePublishingService service;
  QTemporaryDir folder;
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(QuonSitesClientTest, PostSendsCompactJsonAndTakesOnlyASuccessfulObject) {
  QuonSitesClient c = client();
  service.answer = [](const auto&) { return reply(200, R"({"success":true,"authorization":"ab"})"); };
  ordered_json body{{"site_id", "s1"}, {"email", "me@example.org"}, {"code", "123456"}};
  // Await runs the call to its end, so by the next lines the service has recorded exactly the
  // request it was sent.
  const ordered_json answer = Await(c.post(QLatin1String("confirm-verification.php"), std::move(body)));
  EXPECT_EQ(answer["authorization"], "ab");
  ASSERT_EQ(service.requests.size(), 1u);
  const auto& sent = service.requests[0];
  EXPECT_EQ(sent.method, "POST");
  // The API file name is placed under /api/ on the service's base address.
  EXPECT_EQ(sent.path, "/api/confirm-verification.php");
  EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
  // The JSON is sent without spaces, and the keys keep the order they were written in.
  EXPECT_EQ(sent.body, R"({"site_id":"s1","email":"me@example.org","code":"123456"})");

  // The page is 413 characters long, and the expected failure quotes only its first 300.
  const std::string html502 = "<html>" + std::string(400, 'x') + "</html>";
  struct Case {
    int status;
    std::string body;
    std::string failure;
  };
  // A body that is not a JSON object gives the "instead of JSON" text with the body quoted, and
  // invalid bytes become U+FFFD replacement characters (EF BF BD). success:false gives the
  // message, with a number printed as is. A success body with status 500, a success given as a
  // string, or status 201 without success all give "Server error" and the status.
  const Case cases[] = {
      {502, html502, "QuonSites returned HTTP 502 instead of JSON. Response: " + html502.substr(0, 300)},
      {200, "[1,2]", "QuonSites returned HTTP 200 instead of JSON. Response: [1,2]"},
      {200, "\xff\xfe{}", "QuonSites returned HTTP 200 instead of JSON. Response: \xef\xbf\xbd\xef\xbf\xbd{}"},
      {400, R"({"success":false,"message":"Bad code"})", "Bad code"},
      {200, R"({"success":false,"message":42})", "42"},
      {500, R"({"success":true})", "Server error 500"},
      {200, R"({"success":"true","message":null})", "Server error 200"},
      {201, R"({"ok":1})", "Server error 201"},
  };
  for (const Case& k : cases) {
    // The lambda holds k by reference. That works because the post is awaited before the loop
    // moves to the next case.
    service.answer = [&](const auto&) { return reply(k.status, k.body.c_str()); };
    EXPECT_EQ(postFailure(c), k.failure) << k.body;
  }
}

TEST_F(QuonSitesClientTest, RedirectsAreNeverFollowed) {
  QuonSitesClient c = client();
  service.answer = [this](const FakePublishingService::Request& request) {
    // Any other file succeeds. So if the client followed the Location header, the request to
    // elsewhere.php would be recorded and show up in files().
    if (request.file() != "request-verification.php") return reply(200, R"({"success":true})");
    FakePublishingService::Reply moved = reply(307, "moved");
    moved.headers.append({"Location", service.base().resolved(QUrl("api/elsewhere.php")).toEncoded()});
    return moved;
  };
  EXPECT_EQ(postFailure(c), "QuonSites returned HTTP 307 instead of JSON. Response: moved");
  EXPECT_EQ(service.files(), QList<QByteArray>{"request-verification.php"});
}

TEST_F(QuonSitesClientTest, OnlyTheStatusReachesTheDebugOutput) {
  QuonSitesClient c = client();
  service.answer = [](const auto&) { return reply(403, R"({"success":false,"message":"Denied"})"); };
  // Collects the debug output while the post runs. It must contain neither the e-mail address nor
  // the code from the body.
  test::CapturedMessages captured;
  ordered_json body{{"site_id", "s1"}, {"email", "secret.person@example.org"}, {"code", "987654"}};
  EXPECT_EQ(FailureOf(c.post(QLatin1String("confirm-verification.php"), std::move(body))), "Denied");
  EXPECT_EQ(captured.lines(), QStringList{"QUONSITES HTTP STATUS: 403"});
}

TEST_F(QuonSitesClientTest, DeletionRequestsHaveTheirOwnTexts) {
  QuonSitesClient c = client();
  service.answer = [](const auto&) { return reply(200, R"({"success":true,"sites":[]})"); };
  ordered_json body{{"owner_user_number", "0123456789012345"}, {"site_name", "My Recipes"}};
  // deletePost sends the body the same compact way and returns the whole object, here with its
  // empty sites array.
  EXPECT_EQ(Await(c.deletePost(QLatin1String("find-website.php"), std::move(body)))["sites"].dump(), "[]");
  EXPECT_EQ(service.requests[0].body, R"({"owner_user_number":"0123456789012345","site_name":"My Recipes"})");

  struct Case {
    int status;
    const char* body;
    const char* failure;  // a prefix of the failure text
  };
  // Unlike post, a non-object gives "Invalid server response.", unparsable text gives the JSON
  // library's parse error, and invalid UTF-8 gives its own text. A message is shown even when
  // status is 404 and success is true. Without a message, any failure reads "Website server
  // error".
  const Case cases[] = {
      {200, "[true]", "Invalid server response."},
      {200, "<html>", "[json.exception.parse_error.101]"},
      {200, "\xc3\x28", "The server's reply is not valid UTF-8."},
      {404, R"({"success":true,"message":"No such site"})", "No such site"},
      {200, R"({"success":false})", "Website server error"},
      {500, R"({"message":null})", "Website server error"},
  };
  for (const Case& k : cases) {
    service.answer = [&](const auto&) { return reply(k.status, k.body); };
    const std::string failure = deleteFailure(c);
    // Only a prefix is compared, because the parse error text goes on with details from the
    // library.
    EXPECT_EQ(failure.substr(0, std::string(k.failure).size()), k.failure) << k.body << " gave " << failure;
  }
}

TEST_F(QuonSitesClientTest, AReplyThatNeverComesTimesOut) {
  // Every limit is 300 ms, so the held reply ends the post through the reply limit and the
  // deletion through the deletion reply limit.
  QuonSitesClient c = client(300ms);
  service.answer = [](const auto&) {
    FakePublishingService::Reply held;
    held.hold = true;
    return held;
  };
  EXPECT_EQ(postFailure(c), "The service did not answer in time.");
  EXPECT_EQ(deleteFailure(c), "The service did not answer in time.");
}

TEST_F(QuonSitesClientTest, MediaGoesInChunksWithItsHeaders) {
  QuonSitesClient c = client();
  // 5 MiB makes three chunks, and the 1,000-byte song makes one.
  const QString video = media("clip.mp4", 5 * MiB);
  const QString song = media("song.wav", 1000);
  const WebsiteMediaFiles files = {{{"source", video}, {"relative", "video/0001_clip.mp4"}},
                                   {{"source", song}, {"relative", "audio/0002_song.wav.mp3"}}};
  std::vector<QuonSitesClient::MediaProgress> progress;
  auto heard = [&](const QuonSitesClient::MediaProgress& p) { progress.push_back(p); };
  Await(c.uploadMedia("site-1", "me@example.org", QString(64, 'a'), files, heard));

  ASSERT_EQ(service.requests.size(), 4u);
  QByteArray sentVideo;
  for (int j = 0; j < 3; ++j) {
    const auto& chunk = service.requests[j];
    EXPECT_EQ(chunk.path, "/api/upload-media.php");
    EXPECT_EQ(chunk.header("x-quon-site-id"), "site-1");
    EXPECT_EQ(chunk.header("x-quon-email"), "me@example.org");
    EXPECT_EQ(chunk.header("x-quon-authorization"), QByteArray(64, 'a'));
    EXPECT_EQ(chunk.header("x-quon-media-name"), "video/0001_clip.mp4");
    // The chunk header counts from zero, while x-quon-chunks gives the total.
    EXPECT_EQ(chunk.header("x-quon-chunk"), QByteArray::number(j));
    EXPECT_EQ(chunk.header("x-quon-chunks"), "3");
    EXPECT_EQ(chunk.header("x-quon-file-size"), QByteArray::number(5 * MiB));
    EXPECT_EQ(chunk.header("content-type"), "application/octet-stream");
    EXPECT_EQ(chunk.body.size(), j < 2 ? 2 * MiB : 1 * MiB);
    sentVideo += chunk.body;
  }
  // Putting the three bodies together in the order they arrived gives back the whole file, so the
  // chunks were sent in order and none was repeated.
  EXPECT_EQ(sentVideo, test::ReadAll(video));
  EXPECT_EQ(service.requests[3].header("x-quon-media-name"), "audio/0002_song.wav.mp3");
  EXPECT_EQ(service.requests[3].body, test::ReadAll(song));

  ASSERT_EQ(progress.size(), 4u);
  // There is one report per chunk sent. Each row gives the file number (counted from one) of 2
  // files, then the chunk number (counted from one) of that file's chunk count.
  const int expected[4][4] = {{1, 2, 1, 3}, {1, 2, 2, 3}, {1, 2, 3, 3}, {2, 2, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(progress[k].file, expected[k][0]);
    EXPECT_EQ(progress[k].files, expected[k][1]);
    EXPECT_EQ(progress[k].chunk, expected[k][2]);
    EXPECT_EQ(progress[k].chunks, expected[k][3]);
    // bytesTotal covers both files from the first report on, and bytesSent reaches it with the
    // song's only chunk.
    EXPECT_EQ(progress[k].bytesTotal, 5 * MiB + 1000);
  }
  EXPECT_EQ(progress.back().bytesSent, 5 * MiB + 1000);
  // No request failed, so the client never paused.
  EXPECT_TRUE(waits.empty());
}

TEST_F(QuonSitesClientTest, AChunkIsTriedThreeTimesWithPausesOfOneAndTwoSeconds) {
  QuonSitesClient c = client();
  const QString song = media("song.mp3", 3 * MiB);
  const WebsiteMediaFiles files = {{{"source", song}, {"relative", "audio/0001_song.mp3"}}};
  int tries = 0;
  service.answer = [&](const FakePublishingService::Request& request) {
    // The second chunk fails twice, then goes through.
    if (request.header("x-quon-chunk") == "1" && ++tries <= 2) return reply(500, R"({"message":"busy"})");
    return reply(200, R"({"success":true})");
  };
  Await(c.uploadMedia("s", "me@example.org", QString(64, 'b'), files));
  // After the first and second failures the client pauses for 1 s and then 2 s, and the third try
  // succeeds.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
  // 3 MiB makes two chunks. The requests are chunk 0, then chunk 1 three times, so the second and
  // fourth requests are the first and last tries of chunk 1.
  ASSERT_EQ(service.requests.size(), 4u);
  EXPECT_EQ(service.requests[1].body, service.requests[3].body);  // the same bytes again
  EXPECT_EQ(service.requests[3].header("x-quon-chunk"), "1");

  // Three failures end the upload with the last one's text.
  struct Case {
    FakePublishingService::Reply reply;
    std::string text;
  };
  FakePublishingService::Reply dropped;
  dropped.drop = true;
  // Each answer is given to every request, so the first chunk fails three times and the text names
  // it as chunk 1 of 2. Unlike post, a page that is not JSON is quoted raw, and status 201 fails
  // even with success true. A dropped connection gives a network error text.
  const Case cases[] = {
      {reply(200, R"({"success":false,"message":"Quota exceeded"})"), "Quota exceeded"},
      {reply(502, "<html>Bad gateway</html>"), "<html>Bad gateway</html>"},
      {reply(201, R"({"success":true})"), "Server error 201"},  // only a 200 is a success here
      {dropped, "Could not reach the service (network error 2)."},
  };
  for (const Case& k : cases) {
    waits.clear();
    // The recorded requests and pauses are cleared for each case, so the counts and pauses below
    // belong to this upload only.
    service.requests.clear();
    service.answer = [&](const auto&) { return k.reply; };
    EXPECT_EQ(FailureOf(c.uploadMedia("s", "me@example.org", QString(64, 'b'), files)),
              "Media upload failed (audio/0001_song.mp3, chunk 1/2): " + k.text);
    // Qt itself sends a request again once when the connection closes before any reply.
    if (k.reply.drop)
      EXPECT_GE(service.requests.size(), 3u);
    else
      EXPECT_EQ(service.requests.size(), 3u);
    // Every kind of failure gets the same two pauses, and none follows the third try.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
  }
}

// The pauses themselves, with the client's own timer: the service sees the second try a
// second after the first, and the third two seconds after the second.
TEST_F(QuonSitesClientTest, TheServiceSeesTheTriesAfterTheirPauses) {
  // The wait option is left at its default, so the pauses are real and come from the client's own
  // timer.
  QuonSitesClient::Options options;
  options.base = service.base();
  QuonSitesClient c(options);
  const WebsiteMediaFiles files = {{{"source", media("a.mp3", 10)}, {"relative", "audio/0001_a.mp3"}}};
  service.answer = [&](const auto&) {
    // The request is recorded before answer is called, so size() counts the current one. The first
    // and second tries get 503, and the third gets 200.
    return service.requests.size() <= 2 ? reply(503, R"({"message":"busy"})") : reply(200, R"({"success":true})");
  };
  Await(c.uploadMedia("s", "e@x.org", QString(64, 'c'), files));
  ASSERT_EQ(service.requests.size(), 3u);
  const qint64 first = service.requests[1].receivedMs - service.requests[0].receivedMs;
  const qint64 second = service.requests[2].receivedMs - service.requests[1].receivedMs;
  // Qt's coarse timers may fire up to 5% early.
  EXPECT_GE(first, 950);
  EXPECT_GE(second, 1900);
  // The second pause must be clearly longer than the first, not just both over their minimums.
  EXPECT_GE(second - first, 700);
}

TEST_F(QuonSitesClientTest, AChunkWithoutAnswerIsRetriedAfterItsTimeOut) {
  // With a 300 ms limit, the held first try ends through the time limit and counts as a failed
  // try.
  QuonSitesClient c = client(300ms);
  const WebsiteMediaFiles files = {{{"source", media("a.mp3", 10)}, {"relative", "audio/0001_a.mp3"}}};
  int tries = 0;
  service.answer = [&](const auto&) {
    FakePublishingService::Reply r = reply(200, R"({"success":true})");
    r.hold = ++tries == 1;
    return r;
  };
  Await(c.uploadMedia("s", "e@x.org", QString(64, 'c'), files));
  EXPECT_EQ(service.requests.size(), 2u);
  // A try that timed out is followed by the same 1 s pause as a refused one, and then the second
  // try succeeds.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{1000ms});
}

TEST_F(QuonSitesClientTest, BadMediaStopsBeforeItIsSent) {
  QuonSitesClient c = client();
  WebsiteMediaFiles many;
  const QString one = media("one.mp3", 10);
  // All 101 entries share one source file. The count alone goes over the limit of 100 media files.
  for (int i = 0; i < 101; ++i) many.append({{"source", one}, {"relative", QString("audio/%1.mp3").arg(i)}});
  EXPECT_EQ(FailureOf(c.uploadMedia("s", "e@x.org", QString(64, 'c'), many)), "A QuonSite can contain at most 100 media files.");
  const WebsiteMediaFiles empty = {{{"source", media("empty.mp3", 0)}, {"relative", "audio/0001_empty.mp3"}}};
  EXPECT_EQ(FailureOf(c.uploadMedia("s", "e@x.org", QString(64, 'c'), empty)), "Invalid media file size: audio/0001_empty.mp3");
  // Both checks fail before the first chunk is sent, so the service saw nothing.
  EXPECT_TRUE(service.requests.empty());
}

// A chunk on a slow link is no connection that failed: the connect limit ends once the
// request's headers are out, and the reply's limit covers sending the body.
TEST_F(QuonSitesClientTest, ASlowLinkIsNoConnectTimeOut) {
  QuonSitesClient c = client(400ms);  // every limit 400 ms
  // The service reads nothing for 900 ms, and its read buffer is only 64 KiB, so most of the 32
  // MiB body waits on the link for longer than the 400 ms connect limit.
  service.stallMs = 900;
  ServiceRequest request;
  request.url = service.base().resolved(QUrl("api/upload-media.php"));
  request.method = "POST";
  request.body = QByteArray(32 * MiB, 'x');
  request.connectTimeout = 400ms;
  request.responseTimeout = 5000ms;
  // Status 200 with the whole body received shows the stall was charged to the 5 s reply limit,
  // not to the connect limit.
  EXPECT_EQ(Await(sendServiceRequest(request)).status, 200);
  EXPECT_EQ(service.requests.back().body.size(), 32 * MiB);
}

}  // namespace
}  // namespace marrowvane
