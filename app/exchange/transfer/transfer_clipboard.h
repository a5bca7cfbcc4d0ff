#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/exchange/transfer/clipboard_transfer.h"
#include "app/file/clipboard/quon_clipboard.h"

namespace marrowvane {

class BinaryMessenger;
class ClipboardImageSource;

// The three ways clipboard transfers reach the clipboard: the program's clipboard file
// service (a file copied in a file manager), the image clipboard, and the system
// clipboard's text. SystemTransferClipboard is the real one; tests and quon-tool hand
// in their own. GUI thread only.
class TransferClipboard {
 public:
  virtual ~TransferClipboard() = default;

  // "getClipboardContent" of the clipboard file service; throws when the call fails
  // or nothing serves it.
  virtual QCoro::Task<QuonClipboard::Content> serviceContent() = 0;
  // The image on the clipboard as encoded bytes; none when it holds none; may throw.
  virtual QCoro::Task<std::optional<QByteArray>> image() = 0;
  virtual QString text() = 0;

  virtual QCoro::Task<> putText(QString text) = 0;
  // The picture in the image file at |path|.
  virtual QCoro::Task<> putImageFile(QString path) = 0;
  // The one file at |path|, for pasting in a file manager ("copyFileToClipboard").
  virtual QCoro::Task<> putFile(QString path) = 0;
};

class SystemTransferClipboard : public TransferClipboard {
 public:
  // |images| null: the system clipboard's images.
  explicit SystemTransferClipboard(BinaryMessenger* messenger, ClipboardImageSource* images = nullptr);

  QCoro::Task<QuonClipboard::Content> serviceContent() override;
  QCoro::Task<std::optional<QByteArray>> image() override;
  QString text() override;
  QCoro::Task<> putText(QString text) override;
  QCoro::Task<> putImageFile(QString path) override;
  QCoro::Task<> putFile(QString path) override;

 private:
  std::shared_ptr<QuonClipboard> service_;
  ClipboardImageSource& images_;
};

// What _readClipboardForTransfer found: the content, or none. |failed| is set when a
// file that the clipboard file service named could not be read: the send then ends
// without a message.
struct ClipboardRead {
  std::optional<ClipboardContent> content;
  bool failed = false;
};

// _readClipboardForTransfer: the clipboard file service's image, file or text (a
// named file read off the GUI thread), else the image clipboard as PNG, else the
// system clipboard's text; the first that gives something wins.
QCoro::Task<ClipboardRead> readClipboardForTransfer(TransferClipboard& clipboard);

}  // namespace marrowvane
