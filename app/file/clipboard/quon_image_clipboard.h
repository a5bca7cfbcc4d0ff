#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>

namespace marrowvane {

// The image could not be put on the clipboard; the text says why, for the caller.
class ImageClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Puts the picture in the image file at |path| on the system clipboard, as a picture
// that other applications paste (the File viewer's "Copy" on an image). The file is
// read and decoded off the GUI thread; the picture is offered upright, a PNG file also
// as its own bytes. Catches nothing: an unreadable file, a file that holds no
// picture and a clipboard that cannot be taken over throw ImageClipboardError.
//
// GUI thread only.
QCoro::Task<> copyQuonImageToClipboard(QString path);

}  // namespace marrowvane
