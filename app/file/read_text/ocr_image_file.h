#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace marrowvane {

// The temporary picture that "Read Text" hands to the program's OCR service: a JPEG
// named "quon_ocr_", the clock in microseconds since 1970 and ".jpg" in the temporary
// folder. It exists only while one recognition runs.
//
// The temporary folder is shared between the users of the machine, so the file is
// made new (an existing file or link of that name is refused, never followed) and
// readable by this user only.
namespace ocr_image_file {

enum class Outcome {
  Written,     // the JPEG is at |path|
  NotAnImage,  // no decoder takes the picture
  Failed,      // reading the source, encoding or writing failed; nothing was left behind
};

struct Result {
  Outcome outcome = Outcome::Failed;
  QString path;  // the file written (Written only)
};

// "quon_ocr_<micros>.jpg".
QString fileName(qint64 micros);

// Decodes |picture| with format detection and its EXIF orientation applied, encodes it
// as JPEG of quality 95 and writes it, flushed, as fileName(|micros|) into |folder|.
// May take long on a large picture: call it off the GUI thread.
Result write(const QByteArray& picture, const QString& folder, qint64 micros);
// The same with the picture read from the file at |imagePath|.
Result writeFromFile(const QString& imagePath, const QString& folder, qint64 micros);

// Deletes the file at |path| when it exists; failures are ignored.
void remove(const QString& path) noexcept;

}  // namespace ocr_image_file

}  // namespace marrowvane
