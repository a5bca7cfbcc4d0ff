// Clipboard payloads: their bytes, what a receiver takes from them, the upright image,
// and the private folder of received files.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/exchange/transfer/clipboard_transfer.h"
#include "app/exchange/portable/quon_transfer.h"
#include "tests/app/exchange/exchange_test_support.h"

namespace marrowvane {
namespace {

using test::Q;
using test::S;
using Kind = ClipboardContent::Kind;
using Json = nlohmann::ordered_json;

// Runs readPayload on the parsed JSON and gives back the TransferFormatError's message, or an
// empty string when readPayload returns without throwing; exceptions of any other type are not
// caught here.
std::string readFailure(const char* payload) {
  try {
    clipboard_transfer::readPayload(Json::parse(payload));
  } catch (const TransferFormatError& error) {
    return error.what();
  }
  return {};
}

// Each payload's text is compared whole, so the member order, the base64 in data and the members
// that depend on the kind (extension for an image, fileName for a file, text for text) are all
// fixed by these strings.
TEST(ClipboardPayload, MembersInOrder) {
  const QString when = QStringLiteral("2026-01-02T03:04:05.678Z");
  ClipboardContent image{Kind::Image, "PNG!", ".png", {}, {}};
  EXPECT_EQ(clipboard_transfer::payload(image, when).toStdString(),
            R"({"format":"QUON_TRANSFER","version":1,"createdUtc":"2026-01-02T03:04:05.678Z","transferType":"clipboard",)"
            R"("clipboardType":"image","label":"Clipboard Image","extension":".png","data":"UE5HIQ=="})");
  // The label repeats the file name, and the name's accented letters are written as raw UTF-8
  // bytes while its quotes are backslash-escaped.
  ClipboardContent file{Kind::File, "abc", {}, Q("Été \"1\".txt"), {}};
  EXPECT_EQ(clipboard_transfer::payload(file, when).toStdString(),
            R"({"format":"QUON_TRANSFER","version":1,"createdUtc":"2026-01-02T03:04:05.678Z","transferType":"clipboard",)"
            "\"clipboardType\":\"file\",\"label\":\"\xc3\x89t\xc3\xa9 \\\"1\\\".txt\",\"fileName\":\"\xc3\x89t\xc3\xa9 "
            "\\\"1\\\".txt\",\"data\":\"YWJj\"}");
  // Text carries no data member; its newline is written as the JSON escape and the angle brackets
  // are left as they are.
  ClipboardContent text{Kind::Text, {}, {}, {}, Q("line\n<b>")};
  EXPECT_EQ(clipboard_transfer::payload(text, when).toStdString(),
            R"({"format":"QUON_TRANSFER","version":1,"createdUtc":"2026-01-02T03:04:05.678Z","transferType":"clipboard",)"
            R"("clipboardType":"text","label":"Clipboard Text","text":"line\n<b>"})");
  // What is written reads back.
  for (const ClipboardContent& content : {image, file, text}) {
    // payload is called here without a time, and after the round trip only kind, bytes, text and
    // fileName are compared.
    const ClipboardContent back = clipboard_transfer::readPayload(Json::parse(clipboard_transfer::payload(content).toStdString()));
    EXPECT_EQ(back.kind, content.kind);
    EXPECT_EQ(back.bytes, content.bytes);
    EXPECT_EQ(back.text, content.text);
    EXPECT_EQ(back.fileName, content.fileName);
  }
}

// Missing, empty and null members all fail as "no" content, while a member that is present but not
// decodable, or of the wrong JSON type such as a number, fails as "invalid". An unknown or absent
// clipboardType is "not supported". An empty expected failure means the payload was accepted.
TEST(ClipboardPayload, WhatAReceiverRefuses) {
  const struct {
    const char* payload;
    const char* failure;
  } cases[] = {
      {R"({"clipboardType":"image"})", "This clipboard transfer contains no image."},
      {R"({"clipboardType":"image","data":""})", "This clipboard transfer contains no image."},
      {R"({"clipboardType":"image","data":"not base64!"})", "This clipboard transfer contains an invalid image."},
      {R"({"clipboardType":"image","data":"UE5H"})", ""},
      {R"({"clipboardType":"file","data":null})", "This clipboard transfer contains no file."},
      {R"({"clipboardType":"file","data":"YWJ"})", "This clipboard transfer contains an invalid file."},
      {R"({"clipboardType":"file","data":12})", "This clipboard transfer contains an invalid file."},
      {R"({"clipboardType":"text"})", "This clipboard transfer contains no text."},
      {R"({"clipboardType":"text","text":""})", "This clipboard transfer contains no text."},
      {R"({"clipboardType":"html","text":"<b>x</b>"})", "This clipboard transfer type is not supported."},
      {R"({"text":"x"})", "This clipboard transfer type is not supported."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(readFailure(c.payload), c.failure);
  }
}

// A received file name keeps only its last path component, split at both / and \, and falls back
// to "Clipboard File" when that is "..", empty after a trailing separator, holds a newline or is
// absent. An image extension is lower-cased and kept only when accepted, otherwise it becomes
// ".jpg".
TEST(ClipboardPayload, NamesAndExtensionsOfReceivedContent) {
  const struct {
    const char* payload;
    const char* fileName;
    const char* extension;
  } cases[] = {
      {R"({"clipboardType":"file","data":"YQ==","fileName":"reports/summary.txt"})", "summary.txt", ""},
      {R"({"clipboardType":"file","data":"YQ==","fileName":"..\\..\\Windows\\evil.dll"})", "evil.dll", ""},
      {R"({"clipboardType":"file","data":"YQ==","fileName":".."})", "Clipboard File", ""},
      {R"({"clipboardType":"file","data":"YQ==","fileName":"dir/"})", "Clipboard File", ""},
      {R"({"clipboardType":"file","data":"YQ==","fileName":"a\nb.txt"})", "Clipboard File", ""},
      {R"({"clipboardType":"file","data":"YQ=="})", "Clipboard File", ""},
      {R"({"clipboardType":"image","data":"YQ==","extension":".PNG"})", "", ".png"},
      {R"({"clipboardType":"image","data":"YQ==","extension":".tiff"})", "", ".jpg"},
      {R"({"clipboardType":"image","data":"YQ==","extension":"/../x.png"})", "", ".jpg"},
      {R"({"clipboardType":"image","data":"YQ=="})", "", ".jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const ClipboardContent content = clipboard_transfer::readPayload(Json::parse(c.payload));
    EXPECT_EQ(S(content.fileName), c.fileName);
    EXPECT_EQ(S(content.extension), c.extension);
  }
  // The same rule applied to a local path: Windows separators work, only the file's own suffix
  // counts, upper case is lowered, and no suffix or a bare trailing dot gives ".jpg".
  EXPECT_EQ(S(clipboard_transfer::imageExtensionOfPath("C:\\Pictures\\scan.TIFF")), ".jpg");
  EXPECT_EQ(S(clipboard_transfer::imageExtensionOfPath("/home/a/photo.JPEG")), ".jpeg");
  EXPECT_EQ(S(clipboard_transfer::imageExtensionOfPath("/home/a/noext")), ".jpg");
  EXPECT_EQ(S(clipboard_transfer::imageExtensionOfPath("/home/a/ends.")), ".jpg");
  EXPECT_EQ(S(clipboard_transfer::imageExtensionOfPath("/home/a.b/picture.webp")), ".webp");
}

// The counts in the questions are the text's UTF-16 length, so the single emoji reads as 2, and
// "character" becomes plural only above 1.
TEST(ClipboardPayload, QuestionsCountCharacters) {
  const ClipboardContent one{Kind::Text, {}, {}, {}, Q("x")};
  const ClipboardContent emoji{Kind::Text, {}, {}, {}, Q("😀")};  // two UTF-16 units
  EXPECT_EQ(S(clipboard_transfer::sendQuestion(one, "Relay")),
            "Send the current clipboard text to Relay?\n\n1 character will be available for two hours.");
  EXPECT_EQ(S(clipboard_transfer::receiveQuestion(emoji)),
            "Copy 2 characters to this device clipboard?\n\nThis will replace whatever is currently on the clipboard.");
  EXPECT_EQ(S(clipboard_transfer::receiveQuestion(one)),
            "Copy 1 character to this device clipboard?\n\nThis will replace whatever is currently on the clipboard.");
  // A file question names the file in quotes instead of counting; none of the titles and names
  // checked below repeats the file name.
  const ClipboardContent file{Kind::File, "a", {}, Q("notes.txt"), {}};
  EXPECT_EQ(S(clipboard_transfer::sendQuestion(file, "Relay")),
            "Send \"notes.txt\" from the clipboard to Relay?\n\nThe file will be available for two hours.");
  EXPECT_EQ(S(clipboard_transfer::receiveTitle(file)), "Receive Clipboard File?");
  EXPECT_EQ(S(clipboard_transfer::uploadName(Kind::Image)), "Clipboard Image.quon");
  EXPECT_EQ(S(clipboard_transfer::readyName(ClipboardContent{Kind::Image, "a", ".png", {}, {}})), "Clipboard image");
}

// Left half red, right half blue, 40x20, as a JPEG; with |orientation| an EXIF block
// that says how to turn it (6: a quarter clockwise). Qt's writer turns the pixels
// instead of writing the entry, so the entry is put in by hand.
QByteArray stripesJpeg(int orientation = 0) {
  QImage image(QSize(40, 20), QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(95);
  // A failed write is recorded as a test failure, but the bytes are still returned.
  EXPECT_TRUE(writer.write(image));
  // With no orientation the writer's bytes are returned as written, and they serve as the plain
  // image in the test below.
  if (orientation == 0) return bytes;
  QByteArray exif("\xff\xe1\x00\x22" "Exif\0\0" "MM\x00\x2a\x00\x00\x00\x08" "\x00\x01"
                  "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00" "\x00\x00\x00\x00", 36);
  exif[29] = char(orientation);  // the SHORT value of tag 0x0112
  // The block goes right after the first two bytes, the JPEG start-of-image marker, ahead of every
  // segment the writer made.
  return bytes.left(2) + exif + bytes.mid(2);
}

// Orientation 6 turns the 40x20 stripes a quarter clockwise into 20x40, which carries the red left
// columns to the top rows, so (10, 5) falls in red and (10, 35) in blue. The checks use thresholds
// because JPEG is lossy.
TEST(ClipboardPayload, AReceivedJpegGoesUprightAsPng) {
  const QByteArray turned = stripesJpeg(6);
  const QByteArray upright = clipboard_transfer::uprightImage(turned, ".jpg");
  // The result is PNG whatever came in, checked by the first four bytes of the PNG signature.
  ASSERT_TRUE(upright.startsWith("\x89PNG"));
  const QImage shown = QImage::fromData(upright);
  ASSERT_EQ(shown.size(), QSize(20, 40));
  EXPECT_GT(shown.pixelColor(10, 5).red(), 200);   // the left half is on top now
  EXPECT_GT(shown.pixelColor(10, 35).blue(), 200);
  // ".jpeg" is taken as JPEG too.
  EXPECT_EQ(clipboard_transfer::uprightImage(turned, ".jpeg").left(4), QByteArray("\x89PNG"));

  // Without a turn, as another kind, or not a picture at all: byte for byte.
  const QByteArray plain = stripesJpeg();
  EXPECT_EQ(clipboard_transfer::uprightImage(plain, ".jpg"), plain);
  // The extension decides, not the content: the turned JPEG named ".png" is left alone.
  EXPECT_EQ(clipboard_transfer::uprightImage(turned, ".png"), turned);
  EXPECT_EQ(clipboard_transfer::uprightImage("not a picture", ".jpg"), QByteArray("not a picture"));
}

// privateFolder makes root/QUON_Clipboard-<uid> with mode 0700; lstat is used so that a link in
// its place would be seen as a link and not followed.
TEST(ClipboardPayload, ReceivedFilesGoIntoAPrivateFolder) {
  QTemporaryDir root;
  const QString folder = clipboard_transfer::privateFolder(root.path());
  EXPECT_TRUE(folder.startsWith(root.path() + "/QUON_Clipboard-"));
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(clipboard_transfer::privateFolder(root.path()), folder);  // the same folder again

  // writeReceivedFile returns the path it wrote; a second write under the same name replaces the
  // content instead of choosing a new name.
  const QString path = clipboard_transfer::writeReceivedFile(folder, "summary.txt", "first");
  EXPECT_EQ(path, folder + "/summary.txt");
  clipboard_transfer::writeReceivedFile(folder, "summary.txt", "second");
  EXPECT_EQ(test::ReadAll(path), "second");
  // A link under the name is replaced, never written through.
  const QString outside = root.filePath("outside.txt");
  test::WriteAll(outside, "keep me");
  // The link is made inside the private folder and points at a file outside it.
  ASSERT_TRUE(QFile::link(outside, folder + "/linked.txt"));
  clipboard_transfer::writeReceivedFile(folder, "linked.txt", "received");
  EXPECT_EQ(test::ReadAll(outside), "keep me");
  EXPECT_FALSE(QFileInfo(folder + "/linked.txt").isSymLink());
}

// Each block puts something else at the folder's name, built the way privateFolder names it, and
// each must be refused with the same message: a link, a directory open to everyone, and a plain
// file.
TEST(ClipboardPayload, AFolderThatIsNotPrivateIsRefused) {
  // Catches any std::exception and gives its message, or an empty string when privateFolder
  // returns.
  const auto failureIn = [](const QString& root) {
    try {
      clipboard_transfer::privateFolder(root);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  const std::string notPrivate = "The folder for received clipboard files is not private to this user.";
  {
    // A link planted at the folder's name, pointing at a folder of the planter's.
    QTemporaryDir root, planted;
    const QString name = QStringLiteral("%1/QUON_Clipboard-%2").arg(root.path()).arg(::getuid());
    ASSERT_TRUE(QFile::link(planted.path(), name));
    ::chmod(QFile::encodeName(planted.path()).constData(), 0700);
    EXPECT_EQ(failureIn(root.path()), notPrivate);
  }
  {
    QTemporaryDir root;
    const QString name = QStringLiteral("%1/QUON_Clipboard-%2").arg(root.path()).arg(::getuid());
    ASSERT_TRUE(QDir().mkdir(name));
    ::chmod(QFile::encodeName(name).constData(), 0777);
    EXPECT_EQ(failureIn(root.path()), notPrivate);
  }
  {
    QTemporaryDir root;
    test::WriteAll(QStringLiteral("%1/QUON_Clipboard-%2").arg(root.path()).arg(::getuid()), "a file");
    EXPECT_EQ(failureIn(root.path()), notPrivate);
  }
}

}  // namespace
}  // namespace marrowvane
