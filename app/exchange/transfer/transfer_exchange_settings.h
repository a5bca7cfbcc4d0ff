#pragma once

// Shared by the files of TransferExchange only.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>

#include "app/core/home/home_context.h"
#include "app/exchange/transfer/transfer_clipboard.h"
#include "app/exchange/transfer/transfer_exchange.h"

namespace marrowvane {

struct TransferExchange::Settings {
  TransferQuestions* questions = nullptr;
  TransferServiceConfig service;
  TransferServiceClient::Options clientOptions;
  TransferClipboard* clipboard = nullptr;  // null: a SystemTransferClipboard per action
  QString temporaryFolder;
  QString webHost;
  library_download::Timeouts downloadTimeouts;
  std::function<qint64()> nowMicros;
  std::function<QDateTime()> nowUtc;

  // A client whose requests end when |owner| goes.
  TransferServiceClient clientFor(QObject* owner) const { return TransferServiceClient(service, clientOptions, owner); }

  // The clipboard of one action, kept alive by the action.
  std::shared_ptr<TransferClipboard> clipboardFor(HomeContext* home) const;
};

namespace transfer_exchange {

// A download's progress on the overlay: the bar once the length is known, and the
// bytes received so far in words, also while the length is unknown.
std::function<void(qint64, qint64)> downloadProgressOn(QPointer<HomeContext> home);
// "1.4 MB received", "1.4 MB of 5.0 MB received".
QString receivedText(qint64 received, qint64 total);

// A long download that the person may end: offers "Cancel" on the overlay shown, and
// the requests made with owner() abort at once when it is pressed or the screen goes.
// GUI thread only.
class CancellableDownload {
 public:
  explicit CancellableDownload(HomeContext* home);
  ~CancellableDownload();
  CancellableDownload(const CancellableDownload&) = delete;
  CancellableDownload& operator=(const CancellableDownload&) = delete;

  QObject* owner() const { return owner_.data(); }
  bool cancelled() const { return *cancelled_; }

 private:
  QPointer<QObject> owner_;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace transfer_exchange

}  // namespace marrowvane
