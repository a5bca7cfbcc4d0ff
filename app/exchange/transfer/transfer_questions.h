#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace marrowvane {

// The modal questions of transfers and downloads: one awaitable method each, so that
// every send, receive and download runs headless in tests and in quon-tool.
// DialogTransferQuestions asks with the real dialogs. Every name and server text is
// shown as plain text.
class TransferQuestions {
 public:
  virtual ~TransferQuestions() = default;

  // A list dialog under |title| ("Choose File to Send"): the position chosen, or none.
  virtual QCoro::Task<std::optional<int>> chooseFromList(QWidget* parent, QString title, QStringList entries) = 0;

  // A question with "Cancel" and |acceptText| ("Send", "Copy to Clipboard"); true only
  // for the accept button.
  virtual QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString acceptText) = 0;

  // The system file picker "Choose File to Send" for one file of any type.
  virtual QCoro::Task<std::optional<QString>> chooseFileToSend(QWidget* parent) = 0;

  // "Transfer Ready": |name| was uploaded, its code and the expiry sentence; ends when
  // the user closes it with "Done".
  virtual QCoro::Task<> showTransferCode(QWidget* parent, QString name, QString code, QString expiry) = 0;

  // "Receive Transfer": the six digits typed, or none.
  virtual QCoro::Task<std::optional<QString>> askTransferCode(QWidget* parent) = 0;

  // "Save Received File" proposing |proposedName|, for any type: the path, or none.
  virtual QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, QString proposedName) = 0;

  // The "Download Library" sheet, one row per title: the position chosen, or none.
  virtual QCoro::Task<std::optional<int>> chooseDownload(QWidget* parent, QStringList titles) = 0;
};

class DialogTransferQuestions : public TransferQuestions {
 public:
  QCoro::Task<std::optional<int>> chooseFromList(QWidget* parent, QString title, QStringList entries) override;
  QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString acceptText) override;
  QCoro::Task<std::optional<QString>> chooseFileToSend(QWidget* parent) override;
  QCoro::Task<> showTransferCode(QWidget* parent, QString name, QString code, QString expiry) override;
  QCoro::Task<std::optional<QString>> askTransferCode(QWidget* parent) override;
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, QString proposedName) override;
  QCoro::Task<std::optional<int>> chooseDownload(QWidget* parent, QStringList titles) override;

  static DialogTransferQuestions& shared();
};

// What "Receive" and Enter do with the code field's text: its decimal digits when
// exactly six remain, else none.
std::optional<QString> transferCodeOf(const QString& typed);

}  // namespace marrowvane
