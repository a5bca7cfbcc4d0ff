#pragma once

// Shared by the files of TransferExchange only.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>

#include "app/core/home_context.h"
#include "app/exchange/transfer_clipboard.h"
#include "app/exchange/transfer_exchange.h"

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

// The protected action may go on: always while Security Protection is off.
QCoro::Task<bool> passTransferGate(HomeContext* home);
// Shows the working overlay's progress from any thread.
std::function<void(qint64, qint64)> progressOn(QPointer<HomeContext> home);

}  // namespace transfer_exchange

}  // namespace marrowvane
