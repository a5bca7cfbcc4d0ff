// The clipboard file service on a real X display, with another application (the
// clipboard peer) on the other end of the clipboard.
#include "runner/services/quon_clipboard.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <map>

#include "app/core/store/start_action.h"
#include "app/file/clipboard/quon_clipboard.h"
#include "app/file/clipboard/quon_image_clipboard.h"
#include "engine/binary_messenger.h"
#include "test_support.h"

using namespace marrowvane;
using marrowvane::test::RunUntil;

namespace {

using Formats = std::map<QString, QByteArray>;

// Another application on the display: it takes the clipboard with the formats it is
// given, or reads what the clipboard holds as a file manager would.
class ClipboardPeer {
 public:
  // Ends the peer before its QProcess member is destroyed, so a clipboard it held has no owner
  // once the test is over.
  ~ClipboardPeer() { stop(); }

  // Stops any earlier peer first, then writes each format's bytes to its own file and passes the
  // peer pairs of type and path; it returns only once the peer has said it is ready and this
  // process has seen the clipboard change.
  void offer(const Formats& formats) {
    stop();
    QStringList arguments{QStringLiteral("offer")};
    for (const auto& [type, bytes] : formats) {
      // count_ keeps rising across offers, so names never repeat: an offer of two formats writes
      // "1" and "2", and the next offer starts at "3".
      const QString path = files_.filePath(QString::number(++count_));
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
      arguments << type << path;
    }
    bool changed = false;
    // The connection's context is process_, so the disconnect below can remove exactly this
    // connection; it must go before returning, because the lambda holds a reference to the local
    // changed.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &process_, [&changed] { changed = true; });
    process_.start(CLIPBOARD_PEER, arguments);
    // Also stops waiting when the peer has ended, so a peer that fails at once reaches the
    // assertion below, which reports its exit code.
    ASSERT_TRUE(RunUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }));
    // Being an ASSERT in a void function, a failure here returns from offer early and the
    // connection above is left in place.
    ASSERT_EQ(process_.readLine(), "ready\n") << "peer ended with " << process_.exitCode();
    // This process hears of the new owner before it asks.
    EXPECT_TRUE(RunUntil([&] { return changed; }));
    QObject::disconnect(QGuiApplication::clipboard(), nullptr, &process_, nullptr);
  }

  // Ends the peer; a clipboard it still held is left with no owner.
  void stop() {
    // Closing the peer's input is the only signal it gets; the wait then expects it to exit by
    // itself.
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    EXPECT_TRUE(RunUntil([&] { return process_.state() == QProcess::NotRunning; }));
  }

  // The clipboard's MIME formats as another application reads them (the display's own
  // targets, such as TARGETS, left out).
  static Formats read() {
    // Each read starts a new peer process in the "read" role.
    QProcess reader;
    reader.start(CLIPBOARD_PEER, {QStringLiteral("read")});
    // This process may own the clipboard: its event loop answers the peer.
    EXPECT_TRUE(RunUntil([&] { return reader.state() == QProcess::NotRunning; }));
    Formats formats;
    // Each output line is a type, a blank and the bytes in base64; lines without a blank are
    // skipped, and types without a '/' are dropped, which leaves out targets such as TARGETS.
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
      const qsizetype blank = line.indexOf(' ');
      if (blank < 0) continue;
      const QString type = QString::fromLatin1(line.left(blank));
      if (type.contains(u'/')) formats[type] = QByteArray::fromBase64(line.mid(blank + 1));
    }
    return formats;
  }

 private:
  QProcess process_;
  QTemporaryDir files_;
  int count_ = 0;
};

// Drives the clipboard service through a method channel, as the app would, with a peer process on
// the other end of the clipboard.
class QuonClipboardChannel : public ::testing::Test {
 protected:
  // Listen runs before each test, so every call below reaches the service.
  void SetUp() override { service_.Listen(); }

  // Spins the event loop until the reply arrives; if it never does, a default MethodReply is
  // returned after the failed expectation.
  MethodReply call(const std::string& method, EncodableValue arguments = {}) {
    std::optional<MethodReply> reply;
    app_.InvokeMethod(method, std::move(arguments), [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(RunUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  }

  EncodableValue content() {
    const MethodReply reply = call("getClipboardContent");
    EXPECT_TRUE(reply.ok()) << reply.code << ": " << reply.message;
    return reply.value;
  }

  static EncodableValue fileContent(const std::string& path) { return EncodableMap{{"type", "file"}, {"path", path}}; }
  static EncodableValue empty() { return EncodableMap{{"type", "empty"}}; }

  // A small blue PNG, encoded in memory, used both as clipboard bytes and as an image file's
  // contents.
  static QByteArray png() {
    QImage image(24, 12, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  // link_ comes first so it exists before service_ and app_ are built on its two ends; peer_ comes
  // last, so it is destroyed first and stops before the service goes.
  MessengerLink link_;
  QuonClipboardService service_{&link_.host()};
  MethodChannel app_{&link_.app(), QuonClipboardService::kChannel};
  ClipboardPeer peer_;
};

const char kUriList[] = "text/uri-list";

// Each case is offered by a fresh peer, and every one must read as empty.
TEST_F(QuonClipboardChannel, AnythingButOneLocalFileReadsAsEmpty) {
  const struct {
    const char* name;
    Formats formats;
  } cases[] = {
      {"text", {{"text/plain", "/tmp/notes.txt"}}},
      {"a picture", {{"image/png", png()}}},
      {"two files", {{kUriList, "file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n"}}},
      {"the same file twice", {{kUriList, "file:///tmp/a.txt\r\nfile:///tmp/a.txt\r\n"}}},
      {"a web address", {{kUriList, "https://example.com/a.txt\r\n"}}},
      {"a file on another machine", {{kUriList, "file://fileserver/share/a.txt\r\n"}}},
      {"a file and a web address", {{kUriList, "file:///tmp/a.txt\r\nhttps://example.com/\r\n"}}},
      {"comments only", {{kUriList, "# nothing copied\r\n"}}},
      {"GNOME's form without a file list", {{"x-special/gnome-copied-files", "copy\nfile:///tmp/a.txt"}}},
  };
  // Nobody holds the clipboard yet.
  EXPECT_EQ(content(), empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.offer(c.formats);
    EXPECT_EQ(content(), empty());
  }
  // The owner went: nothing is there.
  peer_.offer({{kUriList, "file:///tmp/a.txt\r\n"}});
  EXPECT_EQ(content(), fileContent("/tmp/a.txt"));
  peer_.stop();
  // Polled, because the peer's ending reaches this process only later through the display.
  EXPECT_TRUE(RunUntil([&] { return content() == empty(); }));
}

TEST_F(QuonClipboardChannel, OneFileGivesItsFullPath) {
  const struct {
    const char* name;
    QByteArray uriList;
    std::string path;
  } cases[] = {
      {"plain", "file:///tmp/notes.txt\r\n", "/tmp/notes.txt"},
      {"blanks and characters beyond ASCII",
       QUrl::fromLocalFile(QStringLiteral("/tmp/Über Ordner/naïve 文件 😀.txt")).toEncoded() + "\r\n",
       "/tmp/Über Ordner/naïve 文件 😀.txt"},
      {"written by hand, with a comment and bare line feeds",
       "# copied by a file manager\nfile:///home/user/My%20Report%20(2).pdf\n", "/home/user/My Report (2).pdf"},
      {"on localhost", "file://localhost/srv/a%20b.txt", "/srv/a b.txt"},
      {"a file that does not exist", "file:///nonexistent/gone.txt\r\n", "/nonexistent/gone.txt"},
  };
  // Each list comes with plain text and GNOME's form naming another file, so the result shows the
  // URI list is the one that is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file manager offers GNOME's form and text as well.
    peer_.offer({{kUriList, c.uriList}, {"text/plain", "something else"},
                 {"x-special/gnome-copied-files", "copy\nfile:///tmp/other.txt"}});
    EXPECT_EQ(content(), fileContent(c.path));
  }
}

TEST_F(QuonClipboardChannel, CopyFileToClipboardReplacesEveryFormatWithThatFile) {
  peer_.offer({{"text/plain", "earlier text"}, {"image/png", png()}});
  // The path is built from UTF-8 text and a blank, so it checks how it is encoded on the
  // clipboard.
  const std::string path = "/tmp/QUON_Clipboard/Über Ordner/naïve 文件 😀 (1).txt";  // need not exist
  const MethodReply reply = call("copyFileToClipboard", EncodableMap{{"path", path}});
  ASSERT_TRUE(reply.ok()) << reply.code << ": " << reply.message;
  EXPECT_TRUE(reply.value.IsNull());

  // Another application sees that one file, as a file list and in GNOME's form (and,
  // as Qt offers every file list, as the text of its URI), and nothing else.
  const Formats seen = ClipboardPeer::read();
  // std::map keeps its keys sorted, so the list is compared against the sorted names.
  std::vector<QString> types;
  for (const auto& [type, bytes] : seen) types.push_back(type);
  EXPECT_EQ(types, (std::vector<QString>{"text/plain", "text/uri-list", "x-special/gnome-copied-files"}));
  // One line ended by CR LF, split at '\n', gives the line with its '\r' and an empty tail, hence
  // two entries.
  const QList<QByteArray> uris = seen.count(kUriList) ? seen.at(kUriList).split('\n') : QList<QByteArray>{};
  ASSERT_EQ(uris.size(), 2);  // one line, ended by CR LF
  EXPECT_TRUE(uris[0].endsWith('\r'));
  const QUrl uri = QUrl::fromEncoded(uris[0].trimmed(), QUrl::StrictMode);
  EXPECT_TRUE(uri.isLocalFile());
  EXPECT_EQ(uri.toLocalFile().toStdString(), path);
  // GNOME's form is "copy", a line feed and the same URI as the list.
  EXPECT_EQ(seen.count("x-special/gnome-copied-files") ? seen.at("x-special/gnome-copied-files") : QByteArray(),
            "copy\n" + uris[0].trimmed());
  EXPECT_EQ(seen.count("text/plain") ? QUrl(QString::fromUtf8(seen.at("text/plain"))).toLocalFile().toStdString() : "",
            path);

  // And it reads back as it went in.
  EXPECT_EQ(content(), fileContent(path));

  // A path given relative to the program's folder names the file there.
  ASSERT_TRUE(call("copyFileToClipboard", EncodableMap{{"path", "notes.txt"}}).ok());
  // The relative path is resolved against the current directory.
  EXPECT_EQ(content(), fileContent(QDir::current().absoluteFilePath(QStringLiteral("notes.txt")).toStdString()));

  // Another application copying text replaces it again.
  peer_.offer({{"text/plain", "later text"}});
  EXPECT_EQ(content(), empty());
}

TEST_F(QuonClipboardChannel, TheAppsClientSpeaksToTheService) {
  QuonClipboard clipboard(&link_.app());
  const QString path = QStringLiteral("/tmp/QUON_Clipboard/Photo 1 é.jpg");
  std::optional<QuonClipboard::Content> content;
  // The coroutine's inputs are passed as parameters rather than captured, because a coroutine
  // lambda's captures live in the lambda object, which is a temporary here.
  startAction(
      [](QuonClipboard& clipboard, QString path, std::optional<QuonClipboard::Content>& content) -> QCoro::Task<> {
        co_await clipboard.copyFile(path);
        content = co_await clipboard.getContent();
      }(clipboard, path, content),
      ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return content.has_value(); }));
  EXPECT_EQ(content->value(QStringLiteral("type")), EncodableValue("file"));
  EXPECT_EQ(content->value(QStringLiteral("path")), EncodableValue(path.toStdString()));

  std::string failure;
  bool done = false;
  startAction(
      [](QuonClipboard& clipboard, std::string& failure, bool& done) -> QCoro::Task<> {
        // The empty path must surface as a QuonClipboardError whose code and message match the
        // service's reply.
        try {
          co_await clipboard.copyFile(QString());
        } catch (const QuonClipboardError& e) {
          failure = e.code() + " / " + e.what();
        }
        done = true;
      }(clipboard, failure, done),
      ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(failure, "bad_arguments / Invalid file path.");
}

// A file is put on the clipboard first, so the check after the loop shows that no rejected call
// changed it.
TEST_F(QuonClipboardChannel, BadArgumentsAreAnsweredAndLeaveTheClipboard) {
  peer_.offer({{kUriList, "file:///tmp/kept.txt\r\n"}});
  const struct {
    const char* name;
    EncodableValue arguments;
    const char* message;
  } cases[] = {
      {"no arguments", EncodableValue(), "Missing arguments."},
      {"a text", EncodableValue("/tmp/a.txt"), "Missing arguments."},
      {"a list", EncodableList{EncodableValue("/tmp/a.txt")}, "Missing arguments."},
      {"no path entry", EncodableMap{{"file", "/tmp/a.txt"}}, "Missing file path."},
      {"an empty map", EncodableMap{}, "Missing file path."},
      {"an empty path", EncodableMap{{"path", ""}}, "Invalid file path."},
      {"a number", EncodableMap{{"path", int32_t{42}}}, "Invalid file path."},
      {"null", EncodableMap{{"path", EncodableValue()}}, "Invalid file path."},
      {"a list of paths", EncodableMap{{"path", EncodableList{EncodableValue("/tmp/a.txt")}}}, "Invalid file path."},
      {"not UTF-8", EncodableMap{{"path", std::string("/tmp/\xff\xfe.txt")}}, "Invalid file path."},
      {"a zero inside", EncodableMap{{"path", std::string("/tmp/a\0b.txt", 12)}}, "Invalid file path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must be answered with an error, never left unanswered.
    const MethodReply reply = call("copyFileToClipboard", c.arguments);
    EXPECT_EQ(reply.kind, MethodReply::Kind::kError);
    EXPECT_EQ(reply.code, "bad_arguments");
    EXPECT_EQ(reply.message, c.message);
  }
  EXPECT_EQ(content(), fileContent("/tmp/kept.txt"));

  // Names that differ only in case, other names and an empty name must all get no handler.
  for (const char* other : {"GetClipboardContent", "copyFile", "getClipboardText", ""})
    EXPECT_EQ(call(other, EncodableMap{{"path", "/tmp/a.txt"}}).kind, MethodReply::Kind::kNotImplemented) << other;
  // Arguments to a read are ignored.
  EXPECT_EQ(call("getClipboardContent", EncodableList{1, 2}).value, fileContent("/tmp/kept.txt"));
}

// The image goes in through the viewer's helper and is read back by another process.
TEST_F(QuonClipboardChannel, AnImageCopiedByTheViewerReachesAnotherApplication) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("quon_1_2.png"));
  const QByteArray bytes = png();
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  bool done = false;
  startAction(
      [](QString path, bool& done) -> QCoro::Task<> {
        // Completes only once the helper has finished; done then lets the wait below end.
        co_await copyQuonImageToClipboard(path);
        done = true;
      }(path, done),
      ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return done; }));
  const Formats seen = ClipboardPeer::read();
  ASSERT_TRUE(seen.count("image/png"));
  EXPECT_EQ(seen.at("image/png"), bytes);
  EXPECT_TRUE(seen.count("image/bmp"));  // converted for applications that ask for others
  // It holds no file.
  EXPECT_EQ(content(), empty());
}

// Uses the global ServiceSlots, so the slot is reset at the end to leave no service behind.
TEST(RegisterQuonClipboard, FillsTheSlotAndReplacesItsService) {
  MessengerLink link;
  MethodChannel app(&link.app(), QuonClipboardService::kChannel);
  const auto call = [&] {
    std::optional<MethodReply> reply;
    app.InvokeMethod("copyFileToClipboard", EncodableValue(), [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(RunUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  };
  // Before registration nothing listens on the channel.
  EXPECT_EQ(call().kind, MethodReply::Kind::kNotImplemented);
  RegisterQuonClipboard(&link.host());
  ASSERT_NE(ServiceSlots().clipboard, nullptr);
  // The first service is kept to show that a second registration puts another object in the slot.
  NativeService* first = ServiceSlots().clipboard.get();
  EXPECT_EQ(call().message, "Missing arguments.");
  // The replaced channel going away leaves the new one listening.
  RegisterQuonClipboard(&link.host());
  EXPECT_NE(ServiceSlots().clipboard.get(), first);
  EXPECT_EQ(call().message, "Missing arguments.");
  // Resetting the slot destroys the service, after which the channel goes unanswered again.
  ServiceSlots().clipboard.reset();
  EXPECT_EQ(call().kind, MethodReply::Kind::kNotImplemented);
}

}  // namespace
