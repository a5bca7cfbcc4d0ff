#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace marrowvane {

// What a clipboard transfer carries: an image, one file or a text. Read from the
// clipboard for "Send Clipboard", and taken from a received payload.
struct ClipboardContent {
  enum class Kind { Image, File, Text };
  Kind kind = Kind::Text;
  QByteArray bytes;   // Image, File
  QString extension;  // Image: ".jpg", ".jpeg", ".png", ".webp", ".gif" or ".bmp"
  QString fileName;   // File: a bare name
  QString text;       // Text
};

// The clipboard payload (a "QUON_TRANSFER" document of transfer type "clipboard") and
// the texts around sending and receiving one. No widgets, no clipboard: the feature
// reads and writes the clipboard and asks the questions.
namespace clipboard_transfer {

// The extension of an image at |path|: its ending from the last "." in lower case when
// that is one of the six image extensions, else ".jpg".
QString imageExtensionOfPath(const QString& path);
// One of the six, compared as given.
bool isImageExtension(const QString& extension);

// The part of |name| after its last "/" or "\"; |fallback| when that is empty, "." or
// "..", or holds a control character.
QString bareFileName(const QString& name, const QString& fallback);

// The payload of |content|, compact JSON in UTF-8 with its members in order;
// |createdUtc| empty: now.
QByteArray payload(const ClipboardContent& content, const QString& createdUtc = {});

// "Clipboard Image.quon", "Clipboard File.quon", "Clipboard Text.quon".
QString uploadName(ClipboardContent::Kind kind);
// The name the "Transfer Ready" dialog gives: "Clipboard image", the file's name,
// "Clipboard text".
QString readyName(const ClipboardContent& content);
// The "Send Clipboard?" question for |content| sent to |serviceName|.
QString sendQuestion(const ClipboardContent& content, const QString& serviceName);

// " character" or " characters" after |count|.
QString characters(qsizetype count);

// A received payload's content. Throws TransferFormatError with the text shown after
// "Could not receive transfer: " when the payload is not one this receiver takes.
ClipboardContent readPayload(const nlohmann::ordered_json& payload);
// The question before the content replaces the clipboard: title and text.
QString receiveTitle(const ClipboardContent& content);
QString receiveQuestion(const ClipboardContent& content);
// "Received image copied to clipboard." and its kin.
QString receivedMessage(const ClipboardContent& content);

// The received image as it goes on the clipboard: a JPEG whose EXIF data turns it,
// turned and encoded as PNG; anything else as received. Blocking.
QByteArray uprightImage(const QByteArray& bytes, const QString& extension);

// The private folder of received clipboard files, "QUON_Clipboard-<user id>" in
// |temporaryRoot|: made owner-only on first use, and refused when what stands there
// is a link, not a folder, not the user's own or open to others. Returns its path;
// throws std::runtime_error with the text to show. Blocking.
QString privateFolder(const QString& temporaryRoot);
// Writes |bytes| as |name| (a bare name) into |folder|, replacing a file of that name,
// flushed to disk; its path. Throws with the text to show. Blocking.
QString writeReceivedFile(const QString& folder, const QString& name, const QByteArray& bytes);

}  // namespace clipboard_transfer

}  // namespace marrowvane
