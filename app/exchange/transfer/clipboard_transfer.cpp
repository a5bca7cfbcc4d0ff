/*
 * Builds and reads the JSON payload of a clipboard transfer, supplies the texts shown around
 * sending and receiving it, and does the file-system steps for received content. payload writes a
 * ClipboardContent as an ordered JSON document: shared header members first, then the members of
 * its kind. readPayload reverses this, checking "data" through dataOf, extensions through
 * isImageExtension and names through bareFileName, and refuses through refuse with a
 * TransferFormatError. The text helpers switch on the kind and answer Text after the switch. For a
 * receipt, uprightImage may re-encode a turned JPEG, privateFolder checks the per-user folder, and
 * writeReceivedFile puts a bare name into a folder.
 */
#include "app/exchange/transfer/clipboard_transfer.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "app/exchange/portable/quon_transfer.h"

namespace marrowvane {

namespace clipboard_transfer_internal {

using Json = nlohmann::ordered_json;
using Kind = ClipboardContent::Kind;

// Used both when a sent file has no name and when a received "fileName" is missing or rejected.
const QString kDefaultFileName = QStringLiteral("Clipboard File");

// nlohmann's json holds std::string and expects UTF-8, which toStdString produces.
std::string utf8(const QString& text) { return text.toStdString(); }

// Every refusal in readPayload and dataOf goes through here, so its text is what the receiver is
// shown.
[[noreturn]] void refuse(const char* text) { throw TransferFormatError(text); }

// "data" decoded strictly; |missing| when it is missing or empty, |invalid| when it is
// not Base64.
QByteArray dataOf(const Json& payload, const char* missing, const char* invalid) {
  const auto found = payload.find("data");
  // A missing or null member counts as missing; a number, array or other non-string counts as
  // invalid.
  if (found == payload.end() || found->is_null()) refuse(missing);
  if (!found->is_string()) refuse(invalid);
  const std::string& text = found->get_ref<const std::string&>();
  // An empty string is refused before any decoding is tried.
  if (text.empty()) refuse(missing);
  // Any TransferFormatError thrown inside this block ends as the |invalid| text.
  try {
    QByteArray bytes = decodeTransferBase64(text);
    if (bytes.isEmpty()) refuse(missing);
    return bytes;
  } catch (const TransferFormatError&) {
    refuse(invalid);
  }
}

// Rejects C0 controls (below 0x20, so a tab or newline too), DEL, and anything Unicode classes as
// a control, which takes in the C1 range 0x80 to 0x9f.
bool hasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control) return true;
  return false;
}

}  // namespace clipboard_transfer_internal

namespace clipboard_transfer {

using namespace clipboard_transfer_internal;

// No lower-casing here, so ".PNG" fails; imageExtensionOfPath and readPayload lower-case before
// asking.
bool isImageExtension(const QString& extension) {
  static const QStringList extensions{".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp"};
  return extensions.contains(extension);
}

// "Shot.PNG" gives ".png", "photo.tiff" and "archive" give ".jpg"; a dot in a folder name, as in
// "a.b/file", gives ".b/file", which is not in the list, so ".jpg".
QString imageExtensionOfPath(const QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  if (dot < 0) return QStringLiteral(".jpg");
  const QString extension = path.mid(dot).toLower();
  return isImageExtension(extension) ? extension : QStringLiteral(".jpg");
}

QString bareFileName(const QString& name, const QString& fallback) {
  // lastIndexOf returns -1 when a separator is absent, so with neither the cut is -1 and mid(0)
  // keeps the whole name; "dir\\sub/a.txt" gives "a.txt", "dir/" gives "" and so |fallback|.
  const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
  const QString bare = name.mid(cut + 1);
  if (bare.trimmed().isEmpty() || bare == u"." || bare == u".." || hasControlCharacter(bare)) return fallback;
  return bare;
}

QByteArray payload(const ClipboardContent& content, const QString& createdUtc) {
  // ordered_json keeps insertion order, so the dump lists format, version, createdUtc and
  // transferType before the members of the kind.
  Json document = Json::object();
  document["format"] = quon_transfer::kFormat;
  document["version"] = 1;
  // A given |createdUtc| is written as is; an empty one becomes the current UTC time in ISO 8601
  // with milliseconds.
  document["createdUtc"] =
      utf8(createdUtc.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) : createdUtc);
  document["transferType"] = "clipboard";
  switch (content.kind) {
    case Kind::Image:
      document["clipboardType"] = "image";
      document["label"] = "Clipboard Image";
      // Only an empty extension is replaced here; readPayload applies the same ".jpg" default and
      // also checks the list.
      document["extension"] = utf8(content.extension.isEmpty() ? QStringLiteral(".jpg") : content.extension);
      document["data"] = content.bytes.toBase64().toStdString();
      break;
    case Kind::File: {
      // The same name goes into both "label" and "fileName".
      const QString name = content.fileName.isEmpty() ? kDefaultFileName : content.fileName;
      document["clipboardType"] = "file";
      document["label"] = utf8(name);
      document["fileName"] = utf8(name);
      document["data"] = content.bytes.toBase64().toStdString();
      break;
    }
    case Kind::Text:
      // Text carries no "data" member; its content travels in "text" unencoded.
      document["clipboardType"] = "text";
      document["label"] = "Clipboard Text";
      document["text"] = utf8(content.text);
      break;
  }
  // Indent -1 gives one line with no whitespace between tokens, ensure_ascii false keeps non-ASCII
  // as raw UTF-8, and replace writes U+FFFD for any invalid UTF-8 instead of throwing.
  const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

QString uploadName(Kind kind) {
  switch (kind) {
    case Kind::Image: return QStringLiteral("Clipboard Image.quon");
    case Kind::File: return QStringLiteral("Clipboard File.quon");
    // Text breaks out so the return below also answers any value outside the three enumerators;
    // the other switches here do the same.
    case Kind::Text: break;
  }
  return QStringLiteral("Clipboard Text.quon");
}

QString readyName(const ClipboardContent& content) {
  switch (content.kind) {
    case Kind::Image: return QStringLiteral("Clipboard image");
    case Kind::File: return content.fileName.isEmpty() ? kDefaultFileName : content.fileName;
    case Kind::Text: break;
  }
  return QStringLiteral("Clipboard text");
}

QString characters(qsizetype count) {
  // 1 gives " character"; 0, 2 or more give " characters".
  return count == 1 ? QStringLiteral(" character") : QStringLiteral(" characters");
}

QString sendQuestion(const ClipboardContent& content, const QString& serviceName) {
  switch (content.kind) {
    case Kind::Image:
      return QStringLiteral("Send the current clipboard image to ") + serviceName +
             QStringLiteral("?\n\nThe image will be available for two hours.");
    case Kind::File:
      return QStringLiteral("Send \"") + readyName(content) + QStringLiteral("\" from the clipboard to ") + serviceName +
             QStringLiteral("?\n\nThe file will be available for two hours.");
    case Kind::Text: break;
  }
  // The count is QString::size, UTF-16 units: "hi" reads "2 characters", and one emoji outside the
  // Basic Multilingual Plane counts as 2.
  return QStringLiteral("Send the current clipboard text to ") + serviceName + QStringLiteral("?\n\n") +
         QString::number(content.text.size()) + characters(content.text.size()) +
         QStringLiteral(" will be available for two hours.");
}

ClipboardContent readPayload(const nlohmann::ordered_json& payload) {
  // Any "clipboardType" other than the three below ends in the "not supported" refusal.
  const QString type = transferText(payload, "clipboardType");
  ClipboardContent content;
  if (type == u"image") {
    content.kind = Kind::Image;
    content.bytes =
        dataOf(payload, "This clipboard transfer contains no image.", "This clipboard transfer contains an invalid image.");
    // Lower-cased before the check, so ".PNG" is kept as ".png" while ".tiff" becomes ".jpg".
    const QString extension = transferText(payload, "extension", QStringLiteral(".jpg")).toLower();
    content.extension = isImageExtension(extension) ? extension : QStringLiteral(".jpg");
  } else if (type == u"file") {
    content.kind = Kind::File;
    content.bytes =
        dataOf(payload, "This clipboard transfer contains no file.", "This clipboard transfer contains an invalid file.");
    // "../../x.txt" becomes "x.txt"; "", ".." or a name with a newline becomes "Clipboard File".
    content.fileName = bareFileName(transferText(payload, "fileName", kDefaultFileName), kDefaultFileName);
  } else if (type == u"text") {
    content.kind = Kind::Text;
    content.text = transferText(payload, "text");
    // Unlike the send side, a received text must not be empty.
    if (content.text.isEmpty()) refuse("This clipboard transfer contains no text.");
  } else {
    refuse("This clipboard transfer type is not supported.");
  }
  return content;
}

QString receiveTitle(const ClipboardContent& content) {
  switch (content.kind) {
    case Kind::Image: return QStringLiteral("Receive Clipboard Image?");
    case Kind::File: return QStringLiteral("Receive Clipboard File?");
    case Kind::Text: break;
  }
  return QStringLiteral("Receive Clipboard?");
}

QString receiveQuestion(const ClipboardContent& content) {
  // The shared ending of all three questions.
  const QString replace = QStringLiteral(" to this device clipboard?\n\nThis will replace whatever is currently on the clipboard.");
  switch (content.kind) {
    case Kind::Image: return QStringLiteral("Copy the received image") + replace;
    case Kind::File: return QStringLiteral("Copy \"") + content.fileName + u'"' + replace;
    case Kind::Text: break;
  }
  return QStringLiteral("Copy ") + QString::number(content.text.size()) + characters(content.text.size()) + replace;
}

QString receivedMessage(const ClipboardContent& content) {
  switch (content.kind) {
    case Kind::Image: return QStringLiteral("Received image copied to clipboard.");
    case Kind::File: return QStringLiteral("Received file copied to clipboard.");
    case Kind::Text: break;
  }
  return QStringLiteral("Received text copied to clipboard.");
}

QByteArray uprightImage(const QByteArray& bytes, const QString& extension) {
  // Only the two JPEG spellings, compared as given; readPayload has already lower-cased received
  // extensions.
  if (extension != u".jpg" && extension != u".jpeg") return bytes;
  // QBuffer needs a non-const QByteArray pointer, hence the local copy of |bytes|.
  QByteArray input = bytes;
  QBuffer buffer(&input);
  if (!buffer.open(QIODevice::ReadOnly)) return bytes;
  QImageReader reader(&buffer);
  // Applies the orientation stored in the image's metadata while reading.
  reader.setAutoTransform(true);
  const QImage upright = reader.read();
  // Known once the header was read: only a picture that says how to turn it changes.
  if (upright.isNull() || reader.transformation() == QImageIOHandler::TransformationNone) return bytes;
  QByteArray png;
  QBuffer output(&png);
  // Any failure to encode keeps the bytes as received rather than failing the receipt.
  if (!output.open(QIODevice::WriteOnly) || !upright.save(&output, "PNG")) return bytes;
  return png;
}

QString privateFolder(const QString& temporaryRoot) {
  const QString root = temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot;
  // The user id in the name gives each user a folder of their own, e.g. uid 1000 gives
  // "QUON_Clipboard-1000".
  const QString path = QDir(root).filePath(QStringLiteral("QUON_Clipboard-%1").arg(::getuid()));
  const QByteArray native = QFile::encodeName(path);
  // EEXIST is accepted because the folder is made on first use only; what already stands there is
  // checked below.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("The folder for received clipboard files could not be made: " + std::string(std::strerror(errno)));
  struct stat info {};
  // lstat, not stat, so a link reports itself and fails S_ISDIR instead of its target being
  // judged.
  if (::lstat(native.constData(), &info) != 0)
    throw std::runtime_error("The folder for received clipboard files could not be read: " + std::string(std::strerror(errno)));
  // An existing folder with any group or other permission bit is refused, not changed.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    throw std::runtime_error("The folder for received clipboard files is not private to this user.");
  return path;
}

QString writeReceivedFile(const QString& folder, const QString& name, const QByteArray& bytes) {
  const QString path = QDir(folder).filePath(name);
  // A save file writes through a link at its target: a link there goes first. The
  // folder is the user's own, so nothing can be put back in between.
  if (QFileInfo(path).isSymLink() && !QFile::remove(path))
    throw std::runtime_error(QStringLiteral("Cannot replace \"%1\".").arg(name).toStdString());
  // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
  // earlier file of that name as it was.
  QSaveFile file(path);
  // A short write counts as a failure as well.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
  return path;
}

}  // namespace clipboard_transfer

}  // namespace marrowvane
