// Receiving by code, the clipboard receiver, and Download Library.
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/core/store/app_settings.h"
#include "app/core/store/message_text.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/start_action.h"
#include "app/core/store/background.h"
#include "app/exchange/transfer/clipboard_transfer.h"
#include "app/exchange/transfer/transfer_exchange.h"
#include "app/exchange/transfer/transfer_exchange_settings.h"

namespace marrowvane {

namespace transfer_receive_internal {

// Writes |bytes| to |path| through a new file renamed over any old one, flushed to
// disk, so that a receipt is confirmed only for a file that is really there.
void writeWhole(const QString& path, const QByteArray& bytes) {
  // Only the file name goes into the error text, so a failure does not show the folder that was
  // chosen.
  const QString name = QFileInfo(path).fileName();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
  // A short write or a failed commit both throw. Until commit() succeeds, any old file at |path|
  // stays as it was.
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
}

}  // namespace transfer_receive_internal

using namespace transfer_receive_internal;

// Asks for a code, then downloads under a cancellable overlay. A portable file name goes to
// importTransferBytes and any other name to saveReceivedExternalFile. Only when one of them
// reports the payload as taken is receipt confirmed with the code and download.receipt, so a
// declined transfer stays on the service.
QCoro::Task<> TransferExchange::receiveLatestLibraryFromServer() {
  // Becomes null once the home screen is destroyed, which is why home is checked again after every
  // co_await.
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  const std::optional<QString> code = co_await settings->questions->askTransferCode(home->window());
  if (!home || !code) co_return;

  home->showWorking();
  // Declared outside the try because its receipt is still needed for the confirmation after it.
  TransferDownload download;
  bool taken = false;
  // A download may stall for as long as the service holds it: the person can end it.
  auto cancellable = std::make_unique<transfer_exchange::CancellableDownload>(home);
  try {
    // The client's requests belong to the cancellable owner, so pressing Cancel aborts the
    // download at once.
    const TransferServiceClient client = settings->clientFor(cancellable->owner());
    auto progress = transfer_exchange::downloadProgressOn(home);
    download = co_await client.download(*code, std::move(progress));
    if (!home) co_return;
    // Cancelled as it ended: nothing is taken in, nothing confirmed.
    if (cancellable->cancelled()) {
      home->hideWorking();
      co_return;
    }
    // Dropping it here removes the Cancel offer before any import or save dialog. It also makes
    // later failures reach the message line, since the catch reports whenever cancellable is null.
    cancellable.reset();
    if (!download.found) {
      home->hideWorking();
      home->showMessage(download.notFoundMessage);
      co_return;
    }
    home->hideWorking();
    // The bytes are moved out, not copied, while download, with its receipt, lives on through the
    // import or save.
    QByteArray bytes = std::exchange(download.bytes, QByteArray());
    if (transfer_service::isPortableName(download.fileName)) {
      TransferImportFlags received;
      taken = co_await importTransferBytes(std::move(bytes), download.fileName, received);
    } else {
      taken = co_await saveReceivedExternalFile(std::move(bytes), download.fileName);
    }
    if (!home) co_return;
  } catch (...) {
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      // The person's own Cancel is no failure to report.
      if (!cancellable || !cancellable->cancelled()) home->showMessage(QStringLiteral("Could not receive transfer: ") + error);
    }
    co_return;
  }
  // Declined or cancelled: the payload stays on the service until it expires.
  if (!taken) co_return;
  try {
    // Owned by home rather than by the cancellable download, which no longer exists at this point.
    const TransferServiceClient client = settings->clientFor(home);
    co_await client.confirmReceipt(*code, download.receipt);
  } catch (...) {
    const QString error = currentErrorText();
    if (home)
      home->showMessage(
          QStringLiteral("The transfer was received, but the server could not delete it yet. It will expire "
                         "automatically. ") +
          error);
  }
  if (home) home->hideWorking();
}

QCoro::Task<bool> TransferExchange::saveReceivedExternalFile(QByteArray bytes, QString fileName) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return false;
  const std::shared_ptr<const Settings> settings = settings_;
  // Only a bare name is proposed: a name from the sender never picks the folder.
  const QString proposed = clipboard_transfer::bareFileName(fileName.trimmed(), QStringLiteral("received-file"));
  const std::optional<QString> path = co_await settings->questions->chooseSavePath(home->window(), proposed);
  // An empty path counts as a cancel: nothing is written and the receipt is not confirmed.
  if (!home || !path || path->isEmpty()) co_return false;
  home->showWorking();
  // The job captures its own copies of the path and the bytes, so it needs nothing from the
  // feature or the screen while it runs.
  auto write = [target = *path, content = std::move(bytes)] { writeWhole(target, content); };
  try {
    co_await runInBackground(std::move(write));
  } catch (...) {
    if (home) home->hideWorking();
    // Rethrown so the caller reports it under its own prefix ("Could not receive transfer: ").
    throw;
  }
  // The file is already written, so it counts as taken even though no message can be shown.
  if (!home) co_return true;
  home->hideWorking();
  // The message uses the proposed bare name, not the path picked in the dialog.
  home->showMessage(u'"' + nameInMessage(proposed) + QStringLiteral("\" received successfully."));
  co_return true;
}

QCoro::Task<bool> TransferExchange::receiveClipboardTransfer(std::shared_ptr<nlohmann::ordered_json> payload) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return false;
  const std::shared_ptr<const Settings> settings = settings_;
  // Its Base64 may be large: decoded off the GUI thread.
  auto read = [held = std::move(payload)] { return std::make_shared<ClipboardContent>(clipboard_transfer::readPayload(*held)); };
  const std::shared_ptr<ClipboardContent> decoded = co_await runInBackground(std::move(read));
  if (!home) co_return false;
  ClipboardContent content = std::move(*decoded);
  const bool yes = co_await settings->questions->confirm(home->window(), clipboard_transfer::receiveTitle(content),
                                                        clipboard_transfer::receiveQuestion(content),
                                                        QStringLiteral("Copy to Clipboard"));
  if (!home || !yes) co_return false;
  // One clipboard per action, held by shared_ptr across the awaits below.
  const std::shared_ptr<TransferClipboard> clipboard = settings->clipboardFor(home);
  using Kind = ClipboardContent::Kind;
  if (content.kind == Kind::Text) {
    co_await clipboard->putText(content.text);
  } else if (content.kind == Kind::Image) {
    // The image clipboard takes a file: a short-lived one in the private folder.
    auto write = [temporary = settings->temporaryFolder, bytes = std::move(content.bytes),
                  extension = content.extension] {
      const QString folder = clipboard_transfer::privateFolder(temporary);
      return clipboard_transfer::writeReceivedFile(folder, QStringLiteral("received_image") + extension,
                                                   clipboard_transfer::uprightImage(bytes, extension));
    };
    const QString path = co_await runInBackground(std::move(write));
    // Once the screen is gone, nothing will put the image on the clipboard, so the temporary file
    // is deleted now.
    if (!home) {
      QFile::remove(path);
      co_return false;
    }
    // The failure is held so the temporary image is removed whether or not putImageFile throws,
    // and only then rethrown.
    std::exception_ptr failure;
    try {
      co_await clipboard->putImageFile(path);
    } catch (...) {
      failure = std::current_exception();
    }
    QFile::remove(path);
    if (failure) std::rethrow_exception(failure);
  } else {
    // The clipboard refers to the file, so it stays in the private folder.
    auto write = [temporary = settings->temporaryFolder, bytes = std::move(content.bytes), name = content.fileName] {
      return clipboard_transfer::writeReceivedFile(clipboard_transfer::privateFolder(temporary), name, bytes);
    };
    const QString path = co_await runInBackground(std::move(write));
    // The file is left in the private folder even here, unlike the image path.
    if (!home) co_return false;
    co_await clipboard->putFile(path);
  }
  if (!home) co_return true;
  home->showMessage(clipboard_transfer::receivedMessage(content));
  co_return true;
}

// Reads the configured download address, falling back to webHost, and fetches that page. It lists
// the links found there, lets the person choose one, downloads it with a Cancel offer and imports
// it as a local import.
QCoro::Task<> TransferExchange::downloadLibrary() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  // Null until the file download starts, so failures while the page is resolved or fetched are
  // always reported.
  std::unique_ptr<transfer_exchange::CancellableDownload> cancellable;
  try {
    PlovexDatabase& store = home->store();
    const std::optional<QString> setting = co_await store.getSetting(app_settings::kDownloadUrl);
    if (!home) co_return;
    // An unset setting is passed as an empty string, so pageAddress and noPageReason decide from
    // webHost alone.
    const std::optional<QUrl> page = library_download::pageAddress(setting.value_or(QString()), settings->webHost);
    if (!page) {
      home->showMessage(QString::fromUtf8(library_download::noPageReason(setting.value_or(QString()), settings->webHost)));
      co_return;
    }
    const library_download::DownloadPage found = co_await library_download::fetchPage(*page, home, settings->downloadTimeouts);
    if (!home) co_return;
    const QList<QUrl> links = library_download::links(found.text, found.address);
    if (links.isEmpty()) {
      home->showMessage(QString::fromUtf8(library_download::kNoneFound));
      co_return;
    }
    QStringList titles;
    for (const QUrl& link : links) titles.append(library_download::title(link));
    const std::optional<int> chosen = co_await settings->questions->chooseDownload(home->window(), titles);
    // A position outside the list is treated like no choice.
    if (!home || !chosen || *chosen < 0 || *chosen >= links.size()) co_return;
    const QUrl link = links[*chosen];

    home->showWorking();
    cancellable = std::make_unique<transfer_exchange::CancellableDownload>(home);
    auto progress = transfer_exchange::downloadProgressOn(home);
    QByteArray bytes = co_await library_download::fetchFile(link, std::move(progress), cancellable->owner(),
                                                            settings->downloadTimeouts);
    if (!home) co_return;
    home->hideWorking();
    // The overlay is hidden first, so a cancelled download leaves nothing on screen and no
    // message.
    if (cancellable->cancelled()) co_return;
    cancellable.reset();
    TransferImportFlags local;
    // Unlike a received transfer, which passes default flags, this import is flagged as local.
    local.localImport = true;
    co_await importTransferBytes(std::move(bytes), library_download::sourceName(link), local);
  } catch (...) {
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      if (!cancellable || !cancellable->cancelled()) home->showMessage(QStringLiteral("Could not download library: ") + error);
    }
  }
}

}  // namespace marrowvane
