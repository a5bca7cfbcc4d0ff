// The transfer service client against a fake service on 127.0.0.1: every outcome of
// the three requests, their headers, redirects, time-outs, and the expiry sentence.
#include <QBuffer>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/exchange/transfer/transfer_service_client.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/exchange/fake_transfer_service.h"
#include "test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FailureOf;
using test::FakeTransferService;
using test::S;
using Reply = FakeTransferService::Reply;

// Every client is built fresh from a config pointing at the fake. upload awaits a success, while
// uploadFailure returns the failure text for a fixed small payload.
class TransferService : public ::testing::Test {
 protected:
  TransferServiceConfig config() const {
    TransferServiceConfig config;
    config.base = fake.base();
    config.displayName = QStringLiteral("Test Transfer");
    config.accessKey = fake.accessKey;
    return config;
  }
  TransferServiceClient client() const { return TransferServiceClient(config()); }
  TransferUploadResult upload(QByteArray bytes, QString name = QStringLiteral("Notes.quon")) {
    TransferUpload upload;
    upload.bytes = std::move(bytes);
    upload.fileName = std::move(name);
    return Await(client().upload(std::move(upload)));
  }
  std::string uploadFailure() {
    TransferUpload upload;
    upload.bytes = "payload";
    upload.fileName = QStringLiteral("Notes.quon");
    return FailureOf(client().upload(std::move(upload)));
  }
  // Answers every request with |reply|.
  void answerAll(Reply reply) {
    // The lambda keeps its own copy of |reply|, so it stays valid after answerAll returns.
    fake.answer = [reply](const FakeTransferService::Request&) { return std::optional(reply); };
  }

  FakeTransferService fake;
};

TEST_F(TransferService, UploadDownloadConfirmRoundTrip) {
  const TransferUploadResult sent = upload("the payload bytes", QStringLiteral("My Notes.quon"));
  EXPECT_EQ(sent.code.size(), 6);
  // This expiry comes from the fake's own upload reply, since no answer is set in this test.
  EXPECT_EQ(S(sent.expiresUtc), "2030-01-01T12:00:00.000Z");

  const TransferDownload got = Await(client().download(sent.code));
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.bytes, "the payload bytes");
  EXPECT_EQ(S(got.fileName), "My Notes.quon");
  // The receipt handed back by the download is what confirmReceipt must present.
  EXPECT_FALSE(got.receipt.isEmpty());

  Await(client().confirmReceipt(sent.code, got.receipt));
  // A confirmed receipt makes the fake drop the stored payload.
  EXPECT_TRUE(fake.payloads.empty());
  // Confirmed: the code now answers 404 with the service's own sentence.
  const TransferDownload again = Await(client().download(sent.code));
  EXPECT_FALSE(again.found);
  EXPECT_EQ(S(again.notFoundMessage), "That code is not known here.");
  // A wrong receipt is refused by the service and reported with its status.
  const QString other = fake.put("more", QStringLiteral("b.quon"));
  // The code is downloaded first, so the forged receipt is tried against a code that has been
  // fetched.
  Await(client().download(other));
  EXPECT_EQ(FailureOf(client().confirmReceipt(other, QStringLiteral("forged"))),
            R"(Server returned 403: {"ok":false,"error":"Unknown receipt."})");
}

TEST_F(TransferService, HeadersOfEveryRequest) {
  QTemporaryDir folder;
  const QString path = folder.filePath("report.pdf");
  // A file of 70,001 bytes is streamed from a device rather than held in memory.
  test::WriteAll(path, QByteArray(70'001, 'x'));

  upload("in memory", QStringLiteral("Line\r\nX-Injected: 1\t.quon"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TransferUpload streamed;
  streamed.device = &file;
  streamed.fileName = QStringLiteral("report.pdf");
  // Marked external, this upload must carry X-QUON-Transfer-Type: external, which the in-memory
  // one lacks.
  streamed.external = true;
  std::vector<std::pair<qint64, qint64>> progress;
  streamed.progress = [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); };
  const TransferUploadResult sent = Await(client().upload(std::move(streamed)));
  const TransferDownload got = Await(client().download(sent.code));
  Await(client().confirmReceipt(sent.code, got.receipt));

  // Four requests in order: the in-memory upload, the streamed upload, the download, and the
  // confirm.
  ASSERT_EQ(fake.requests.size(), 4u);
  for (const auto& request : fake.requests) EXPECT_EQ(request.header("X-QUON-Test-Key"), fake.accessKey);

  const auto& memory = fake.requests[0];
  EXPECT_EQ(memory.method, "POST");
  EXPECT_EQ(memory.path, "/api/upload.php");
  EXPECT_EQ(memory.header("Content-Type"), "application/octet-stream");
  // "in memory" is nine bytes.
  EXPECT_EQ(memory.header("Content-Length"), "9");
  EXPECT_EQ(memory.body, "in memory");
  EXPECT_FALSE(memory.hasHeader("X-QUON-Transfer-Type"));
  EXPECT_FALSE(memory.hasHeader("X-Injected"));
  EXPECT_EQ(memory.header("X-QUON-Filename"), "Line__X-Injected: 1_.quon");

  const auto& external = fake.requests[1];
  EXPECT_EQ(external.header("X-QUON-Transfer-Type"), "external");
  EXPECT_EQ(external.header("X-QUON-Filename"), "report.pdf");
  EXPECT_EQ(external.header("Content-Length"), "70001");
  EXPECT_EQ(external.body, QByteArray(70'001, 'x'));
  ASSERT_FALSE(progress.empty());
  // The last progress report has sent bytes equal to the total, both 70,001.
  EXPECT_EQ(progress.back(), std::make_pair(qint64(70'001), qint64(70'001)));

  const auto& download = fake.requests[2];
  EXPECT_EQ(download.method, "GET");
  EXPECT_EQ(download.target, "/api/receive.php?code=" + sent.code.toUtf8());
  EXPECT_EQ(download.header("cache-control"), "no-cache");

  const auto& confirm = fake.requests[3];
  EXPECT_EQ(confirm.method, "POST");
  EXPECT_EQ(confirm.path, "/api/confirm_receive.php");
  EXPECT_EQ(confirm.header("X-QUON-Code"), sent.code.toUtf8());
  EXPECT_EQ(confirm.header("X-QUON-Receipt"), got.receipt.toUtf8());
  // The confirm sends its code and receipt only in headers, with an empty body.
  EXPECT_EQ(confirm.header("Content-Length"), "0");
  EXPECT_TRUE(confirm.body.isEmpty());
}

// Only a 200 reply whose JSON object has ok set to the boolean true and a six-character code
// (string or number) succeeds. Anything else yields one of the failure sentences; for a non-200
// status that is "Server returned <status>: " followed by the whole body.
TEST_F(TransferService, UploadOutcomes) {
  const struct {
    const char* name;
    Reply reply;
    // The same table holds both successes and failures, told apart by this field.
    std::string failure;  // empty: success
    const char* code;
    const char* expiry;
  } cases[] = {
      {"success", FakeTransferService::json(200, R"({"ok":true,"code":"654321","expiresUtc":"2031-02-03T04:05:06Z"})"), "",
       "654321", "2031-02-03T04:05:06Z"},
      {"a numeric code, no expiry", FakeTransferService::json(200, R"({"ok":true,"code":123456})"), "", "123456", ""},
      {"201 is no success", FakeTransferService::json(201, "created it"), "Server returned 201: created it", "", ""},
      {"a server error, its body whole", FakeTransferService::json(500, "<h1>Down</h1>\nfor maintenance"),
       "Server returned 500: <h1>Down</h1>\nfor maintenance", "", ""},
      {"forbidden", FakeTransferService::json(403, R"({"error":"Forbidden"})"), R"(Server returned 403: {"error":"Forbidden"})", "", ""},
      {"ok as text", FakeTransferService::json(200, R"({"ok":"true","code":"123456"})"),
       "The server did not confirm the upload.", "", ""},
      {"ok false", FakeTransferService::json(200, R"({"ok":false,"code":"123456"})"), "The server did not confirm the upload.", "", ""},
      {"not an object", FakeTransferService::json(200, R"([true])"), "The server did not confirm the upload.", "", ""},
      {"a five-character code", FakeTransferService::json(200, R"({"ok":true,"code":"12345"})"),
       "The server did not return a transfer code.", "", ""},
      {"no code", FakeTransferService::json(200, R"({"ok":true})"), "The server did not return a transfer code.", "", ""},
      {"a null code", FakeTransferService::json(200, R"({"ok":true,"code":null})"), "The server did not return a transfer code.", "", ""},
      {"not UTF-8", FakeTransferService::json(200, "{\"ok\":true,\"code\":\"12\xff\xfe\"}"),
       "The server's reply is not valid UTF-8 text.", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerAll(c.reply);
    if (c.failure.empty()) {
      const TransferUploadResult result = upload("x");
      EXPECT_EQ(S(result.code), c.code);
      EXPECT_EQ(S(result.expiresUtc), c.expiry);
    } else {
      EXPECT_EQ(uploadFailure(), c.failure);
    }
  }
  // Not JSON: the parser's own message.
  answerAll(FakeTransferService::json(200, "<html>ok</html>"));
  const std::string parser = uploadFailure();
  EXPECT_NE(parser.find("parse error"), std::string::npos) << parser;
}

// A 200 needs a non-empty body and a non-empty receipt header. A 404 or 410 is not a failure but a
// not-found result, whose message is the JSON "error" string when there is one and a fixed
// sentence otherwise. Other statuses fail with the status and the body.
TEST_F(TransferService, DownloadOutcomes) {
  const struct {
    const char* name;
    Reply reply;
    std::string failure;
    // When null, the case expects a failure instead.
    const char* notFound;  // set: 404/410 with this message
  } cases[] = {
      {"an empty body", Reply{200, {{"x-quon-receipt", "r1"}}, "", false}, "The server transfer file is empty.", nullptr},
      {"no receipt", Reply{200, {}, "bytes", false}, "The server did not provide a receipt.", nullptr},
      {"an empty receipt", Reply{200, {{"x-quon-receipt", ""}}, "bytes", false}, "The server did not provide a receipt.", nullptr},
      {"410 with the service's sentence", FakeTransferService::json(410, R"({"error":"This code expired an hour ago."})"), "",
       "This code expired an hour ago."},
      {"404 as a web page", Reply{404, {{"Content-Type", "text/html"}}, "<html><body>Not Found</body></html>", false}, "",
       "That transfer code was not found or has expired."},
      {"404 empty", Reply{404, {}, "", false}, "", "That transfer code was not found or has expired."},
      {"410 a list", FakeTransferService::json(410, "[1,2]"), "", "That transfer code was not found or has expired."},
      {"404 error null", FakeTransferService::json(404, R"({"error":null})"), "",
       "That transfer code was not found or has expired."},
      {"404 without error", FakeTransferService::json(404, R"({"ok":false})"), "",
       "That transfer code was not found or has expired."},
      {"404 not UTF-8", FakeTransferService::json(404, "{\"error\":\"\xff\"}"), "",
       "That transfer code was not found or has expired."},
      {"a server error", FakeTransferService::json(503, "busy"), "Server returned 503: busy", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerAll(c.reply);
    if (c.notFound) {
      const TransferDownload got = Await(client().download(QStringLiteral("123456")));
      EXPECT_FALSE(got.found);
      EXPECT_EQ(S(got.notFoundMessage), c.notFound);
    } else {
      EXPECT_EQ(FailureOf(client().download(QStringLiteral("123456"))), c.failure);
    }
  }
  // The name comes from "content-disposition"; none counts as a portable file.
  answerAll(Reply{200, {{"X-Quon-Receipt", "r2"}}, "bytes", false});
  const TransferDownload unnamed = Await(client().download(QStringLiteral("123456")));
  EXPECT_EQ(S(unnamed.fileName), "file.quon");
  EXPECT_EQ(S(unnamed.receipt), "r2");
}

// A reply whose connection ends before its body does is no reply, whatever its
// status: the payload is not taken in and its receipt not handed out.
TEST_F(TransferService, AReplyCutShortIsAFailure) {
  const QByteArray payload(20000, 'p');
  // A non-portable file name and a receipt, so only the cut in the body can make the download
  // fail.
  const QList<std::pair<QByteArray, QByteArray>> named{{"Content-Disposition", "attachment; filename=\"a.pdf\""},
                                                       {"x-quon-receipt", "r1"}};
  // The last argument of cutShort is how many body bytes go out before the connection closes. The
  // full size, used at the end, is a whole reply.
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"a 200 cut in its body", FakeTransferService::cutShort(200, named, payload, 7000)},
      {"a 200 cut after its headers", FakeTransferService::cutShort(200, named, payload, 0)},
      {"a 404 cut in its body", FakeTransferService::cutShort(404, {}, R"({"error":"That code is not known here."})", 5)},
      // Not here: a chunked body cut mid-chunk. Qt's HTTP reader then finishes the reply
      // with an error or without one, by how the close and the last bytes meet.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerAll(c.reply);
    const std::string failure = FailureOf(client().download(QStringLiteral("123456")));
    // rfind from position 0 checks that the failure begins with this sentence, whatever detail
    // follows it.
    EXPECT_EQ(failure.rfind("The connection ended before the whole reply arrived", 0), 0u) << failure;
  }
  // Every request: an upload's reply cut short is no code either.
  answerAll(FakeTransferService::cutShort(200, {}, R"({"ok":true,"code":"123456","expiresUtc":""})", 10));
  EXPECT_EQ(uploadFailure().rfind("The connection ended before the whole reply arrived", 0), 0u);
  // The whole body is a reply as before.
  answerAll(FakeTransferService::cutShort(200, named, payload, payload.size()));
  // With every byte of the body sent, the download returns the whole 20,000-byte payload.
  EXPECT_EQ(Await(client().download(QStringLiteral("123456"))).bytes.size(), payload.size());
}

// A confirm succeeds only on a 200 whose JSON has ok set to the boolean true; 1, false or a bare
// string fail with the same sentence.
TEST_F(TransferService, ConfirmOutcomes) {
  const struct {
    const char* name;
    Reply reply;
    std::string failure;
  } cases[] = {
      {"confirmed", FakeTransferService::json(200, R"({"ok":true})"), ""},
      {"ok false", FakeTransferService::json(200, R"({"ok":false})"), "The server did not confirm deletion."},
      {"ok as number", FakeTransferService::json(200, R"({"ok":1})"), "The server did not confirm deletion."},
      {"not an object", FakeTransferService::json(200, R"("ok")"), "The server did not confirm deletion."},
      {"other status", FakeTransferService::json(400, "bad receipt"), "Server returned 400: bad receipt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerAll(c.reply);
    EXPECT_EQ(FailureOf(client().confirmReceipt(QStringLiteral("123456"), QStringLiteral("r"))), c.failure);
  }
  // A body that is not JSON fails with the parser's message, as for uploads.
  answerAll(FakeTransferService::json(200, "deleted"));
  EXPECT_NE(FailureOf(client().confirmReceipt(QStringLiteral("123456"), QStringLiteral("r"))).find("parse error"),
            std::string::npos);
}

TEST_F(TransferService, ARedirectIsNotFollowedAndTheKeyStaysHome) {
  FakeTransferService elsewhere;
  // The Location points at a second fake service, so a followed redirect would show up in its
  // requests.
  const QByteArray target = elsewhere.url(QStringLiteral("/api/upload.php")).toEncoded();
  answerAll(Reply{302, {{"Location", target}}, "moved", false});
  // A 302 is reported as a failed status with its body, not followed.
  EXPECT_EQ(uploadFailure(), "Server returned 302: moved");
  answerAll(Reply{307, {{"Location", target}}, "", false});
  EXPECT_EQ(FailureOf(client().download(QStringLiteral("123456"))), "Server returned 307: ");
  EXPECT_EQ(FailureOf(client().confirmReceipt(QStringLiteral("123456"), QStringLiteral("receipt"))), "Server returned 307: ");
  // The short wait gives any stray request to the second service time to arrive before it is
  // checked.
  test::RunFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(elsewhere.requests.empty());
  // One request each from the upload, the download and the confirm, all at the first fake.
  EXPECT_EQ(fake.requests.size(), 3u);
}

// A listener whose queue is full: a new connection is never accepted, so a connect
// only ends by its time-out.
class FullListener {
 public:
  // The socket binds to loopback with port zero, so the kernel picks a free port, which
  // getsockname then reads back. A backlog of 0 is used and nothing is ever accepted.
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Four non-blocking connects take up the accept queue ahead of the client's connect.
    for (int i = 0; i < 4; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
  }
  // The filler sockets are closed before the listener they are connected to.
  ~FullListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port_)); }

 private:
  int listener_ = -1;
  quint16 port_ = 0;
  std::vector<int> fillers_;
};

TEST_F(TransferService, ConnectionFailuresNameNoAddress) {
  FullListener full;
  TransferServiceConfig hanging = config();
  hanging.base = full.base();
  TransferServiceClient::Options quick;
  // A short connect time-out keeps the hanging case to about 300 ms.
  quick.connectTimeout = std::chrono::milliseconds(300);
  // A safety net: should the connect go through after all, the owner ends the wait.
  QObject owner;
  auto* guard = new QObject(&owner);
  // The guard is deleted after five seconds and is handed to the client as its third argument.
  QTimer::singleShot(5000, guard, &QObject::deleteLater);
  TransferServiceClient slow(hanging, quick, guard);
  const std::string timedOut = FailureOf(slow.download(QStringLiteral("123456")));
  // The time-out is reported as a plain sentence.
  EXPECT_EQ(timedOut, "The service did not answer in time.");

  // Nothing listens: refused, named only by its kind.
  quint16 closedPort = 0;
  {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    closedPort = server.serverPort();
  }
  TransferServiceConfig closed = config();
  closed.base = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
  const std::string refused = FailureOf(TransferServiceClient(closed).download(QStringLiteral("987654")));
  // 1 is QNetworkReply::ConnectionRefusedError.
  EXPECT_EQ(refused, "Could not reach the service (network error 1).");
  // Neither message includes the host address or the transfer code that was asked for.
  for (const std::string& text : {timedOut, refused}) {
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(text.find("987654"), std::string::npos);
  }
}

// A default config has no service. Both requests fail with kTransferUnavailable, and no request
// reaches the network.
TEST_F(TransferService, ABuildWithoutAServiceSaysSo) {
  TransferServiceConfig none;
  EXPECT_FALSE(none.available());
  EXPECT_EQ(S(none.shownName()), "the transfer service");
  TransferUpload upload;
  upload.bytes = "x";
  EXPECT_EQ(FailureOf(TransferServiceClient(none).upload(std::move(upload))), kTransferUnavailable);
  EXPECT_EQ(FailureOf(TransferServiceClient(none).download(QStringLiteral("123456"))), kTransferUnavailable);
  EXPECT_TRUE(fake.requests.empty());

  // A base without its closing slash still reaches the service's folder.
  TransferServiceConfig bare = config();
  bare.base = QUrl(fake.base().toString() + "transfer");
  const TransferServiceClient client(bare);
  EXPECT_EQ(client.uploadUri().path(), "/transfer/api/upload.php");
  EXPECT_EQ(client.confirmUri().path(), "/transfer/api/confirm_receive.php");
}

// The filename parameter is matched in any case and may be quoted or bare. Quotes and surrounding
// spaces are dropped, and the value ends at ";". With no parameter the name is "file.quon". A name
// is portable when it ends in ".quon" in any case.
TEST(TransferNames, FileNameFromDisposition) {
  const struct {
    const char* header;
    const char* name;
    bool portable;
  } cases[] = {
      {"attachment; filename=\"Notes.QUON\"", "Notes.QUON", true},
      {"FILENAME=report.pdf;size=3", "report.pdf", false},
      {"attachment", "file.quon", true},
      {"", "file.quon", true},
      {"  ", "file.quon", true},
      {"attachment; filename=\"  Photo.JPG \"", "Photo.JPG", false},
      {"inline; FileName=\"Backup.quon\"; size=10", "Backup.quon", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const QString name = transfer_service::fileNameFromDisposition(QString::fromUtf8(c.header));
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(transfer_service::isPortableName(name), c.portable);
  }
}

// Times are measured from 10:00:00Z. Leftover seconds are dropped, as 11:59:59 gives "1 hour 59
// min". Anything from now up to a minute ahead reads "about 1 minute". Offsets are converted, so
// 11:59:59+02:00 is 09:59:59Z, which has passed. A time without an offset is read as UTC, and
// empty or unreadable text gets the fallback sentence.
TEST(TransferNames, ExpirySentences) {
  const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
  const struct {
    const char* expires;
    const char* sentence;
  } cases[] = {
      {"2024-05-01T11:30:30Z", "The code expires in about 1 hour 30 min."},
      {"2024-05-01T10:00:30Z", "The code expires in about 1 minute."},
      {"2024-05-01T10:00:00Z", "The code expires in about 1 minute."},
      {"2024-05-01T12:00:30Z", "The code expires in about 2 hours."},
      {"2024-05-01T11:59:59Z", "The code expires in about 1 hour 59 min."},
      {"2024-05-01T10:59:59.999Z", "The code expires in about 59 minutes."},
      {"2024-05-01T11:00:00.000Z", "The code expires in about 1 hour."},
      {"2024-05-01T11:59:59+02:00", "The code has already expired."},
      {"2024-05-01T12:30:00+02:00", "The code expires in about 30 minutes."},
      {"2024-05-01T09:59:59Z", "The code has already expired."},
      {"2024-05-01T10:05:00", "The code expires in about 5 minutes."},  // no offset: UTC
      {"", "The code will expire automatically."},
      {"soon", "The code will expire automatically."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    EXPECT_EQ(S(transfer_service::formatExpiryMessage(QString::fromUtf8(c.expires), now)), c.sentence);
  }
}

}  // namespace
}  // namespace marrowvane
