#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/store/library.h"
#include "app/exchange/backup/backup_restore.h"
#include "app/exchange/transfer/library_download.h"
#include "app/exchange/portable/portable_file_exchange.h"
#include "app/exchange/website/quon_sites.h"
#include "app/exchange/transfer/transfer_questions.h"
#include "app/exchange/transfer/transfer_service_client.h"

namespace marrowvane {

class TransferClipboard;

// The exchange feature of the home screen: the portable files of PortableFileExchange,
// and the Transfer page with everything it leads to: sending a File, a folder, a
// Library, any other file or the clipboard through the maker's transfer service and
// showing its code, receiving by code, Download Library, the websites (QuonSites),
// and the rows of import, export, append and backup.
//
// Every action reports its own failure in the message line with its prefix ("Could
// not send library: "), removes the working overlay on every path, and stops quietly
// once the screen is gone (its requests are aborted with it). Long sends and
// downloads show their progress on the overlay. A build without a transfer service
// says so on the rows that need it.
//
// GUI thread only.
class TransferExchange : public PortableFileExchange {
 public:
  struct Options {
    PortableFileExchange::Options portable;
    TransferQuestions* questions = nullptr;          // null: the real dialogs
    std::optional<TransferServiceConfig> service;    // none: the build's values
    TransferServiceClient::Options client;
    TransferClipboard* clipboard = nullptr;          // null: the system clipboard and the program's service
    QString temporaryFolder;                         // empty: the user's temporary folder
    std::optional<QString> webHost;                  // none: the build's; the default downloads page
    library_download::Timeouts downloadTimeouts;
    std::function<qint64()> nowMicros;               // empty: the wall clock
    std::function<QDateTime()> nowUtc;               // the expiry sentence's clock; empty: now
    std::optional<QuonSites::Options> websites;      // none: the build's values and the real dialogs
    std::optional<BackupRestore::Options> backups;   // none: the real dialogs, this Documents folder
  };

  TransferExchange();
  explicit TransferExchange(Options options);
  ~TransferExchange() override;

  void attach(HomeContext* home) override;

  // _showTransferMenu: the gate, the Transfer page, then the action of its row.
  QCoro::Task<> showTransferMenu() override;
  // The action of one of the page's action codes ("send_library", "receive", ...).
  QCoro::Task<> runTransferAction(QString actionCode);

  // _sendFileToServer, _sendFolderToServer, _sendLibraryToServer,
  // _sendAnyOtherFileToServer.
  QCoro::Task<> sendFileToServer();
  QCoro::Task<> sendFolderToServer();
  QCoro::Task<> sendLibraryToServer();
  QCoro::Task<> sendAnyOtherFileToServer();
  // _chooseLibraryForTransfer.
  QCoro::Task<std::optional<Library>> chooseLibraryForTransfer();
  // _sendTransferToServer: the Files as one portable document built in memory.
  QCoro::Task<> sendTransferToServer(QList<SavedText> files, QString label, QString libraryName, QString transferType,
                                     QString sourceFolder1 = {}, QString sourceFolder2 = {});
  // _sendClipboardToServer.
  QCoro::Task<> sendClipboardToServer();
  // _showTransferCode: the "Transfer Ready" dialog.
  QCoro::Task<> showTransferCode(QString code, QString expiresUtc, QString name);

  // _receiveLatestLibraryFromServer: code, download, import or save, confirmation.
  QCoro::Task<> receiveLatestLibraryFromServer();
  // _saveReceivedExternalFile: true once the file is written, false when cancelled.
  QCoro::Task<bool> saveReceivedExternalFile(QByteArray bytes, QString fileName);

  // _downloadLibrary.
  QCoro::Task<> downloadLibrary();

  // "Backup / Restore", "Make a Website (QuonSite)" and "Manage Websites".
  QCoro::Task<> showBackupRestoreMenu();
  QCoro::Task<> createWebsite();
  QCoro::Task<> manageWebsites();

 protected:
  // _receiveClipboardTransfer: asks, then puts the content on the clipboard.
  QCoro::Task<bool> receiveClipboardTransfer(std::shared_ptr<nlohmann::ordered_json> payload) override;

 private:
  // The state every action copies before its first wait: the feature may be gone
  // when the action resumes, its copy is not.
  struct Settings;
  std::shared_ptr<const Settings> settings_;
  // "Make a Website (QuonSite)" and "Manage Websites", on the same screen.
  std::unique_ptr<QuonSites> websites_;
  // "Backup & Restore".
  std::unique_ptr<BackupRestore> backups_;
};

}  // namespace marrowvane
