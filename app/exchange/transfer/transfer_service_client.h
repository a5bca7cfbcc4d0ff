#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QIODevice;
class QObject;

namespace marrowvane {

// A transfer request that failed; what() is the text shown after the action's prefix
// ("Could not send file: "). It never holds the service's address, a code, the key or
// a receipt.
class TransferServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The maker's transfer service as this build knows it. The values come with the
// build (app/build_values.h); the key is only ever put into the requests' header.
struct TransferServiceConfig {
  QUrl base;            // with its scheme; empty: no service in this build
  QString displayName;  // how dialogs name the service
  QByteArray accessKey;

  static TransferServiceConfig fromBuildValues();
  bool available() const { return base.isValid() && !base.isEmpty() && !base.host().isEmpty(); }
  // How the confirmations name the service: its display name, or a plain phrase.
  QString shownName() const;
};

// Shown when a build has no transfer service.
inline constexpr const char* kTransferUnavailable =
    "Transfers are not available in this version: no transfer service is configured.";

// What to upload: bytes built in memory, or a file streamed from disk.
struct TransferUpload {
  QByteArray bytes;             // used when |device| is null
  QIODevice* device = nullptr;  // open for reading; its size is the Content-Length
  QString fileName;             // "X-QUON-Filename"
  bool external = false;        // any other file: "X-QUON-Transfer-Type: external"
  std::function<void(qint64 sent, qint64 total)> progress;
};

struct TransferUploadResult {
  QString code;        // exactly 6 characters
  QString expiresUtc;  // as the service wrote it; empty when missing
};

// A download by code that the service answered.
struct TransferDownload {
  bool found = false;
  // found: the payload, its file name (from "content-disposition") and the receipt.
  QByteArray bytes;
  QString fileName;
  QString receipt;
  // not found (404 or 410): the message to show.
  QString notFoundMessage;
};

// The client of the transfer service: upload, download by code, confirm receipt. Each
// request has a network manager of its own (sendServiceRequest), follows no redirect,
// has a connect time-out and no time-out on the reply, and sends the access key in
// "X-QUON-Test-Key". Every failure throws TransferServiceError with the text the user
// sees; no address, code, key or receipt goes to the debug output.
//
//   TransferServiceClient client(TransferServiceConfig::fromBuildValues(), page);
//   const TransferUploadResult sent = co_await client.upload(upload);
//
// GUI thread only. |owner|, when given, aborts a request in flight as it is destroyed.
class TransferServiceClient {
 public:
  struct Options {
    std::chrono::milliseconds connectTimeout{20000};
  };

  explicit TransferServiceClient(TransferServiceConfig config, QObject* owner = nullptr);
  TransferServiceClient(TransferServiceConfig config, Options options, QObject* owner = nullptr);

  const TransferServiceConfig& config() const { return config_; }
  // The three addresses: the base followed by "api/upload.php", "api/receive.php" and
  // "api/confirm_receive.php".
  QUrl uploadUri() const { return uploadUri_; }
  QUrl downloadUri() const { return downloadUri_; }
  QUrl confirmUri() const { return confirmUri_; }

  QCoro::Task<TransferUploadResult> upload(TransferUpload upload) const;
  // The whole body is held in memory. 404 and 410 are not failures: |found| is false.
  QCoro::Task<TransferDownload> download(QString code,
                                         std::function<void(qint64 received, qint64 total)> progress = {}) const;
  // Ends once the service confirmed that it deleted the payload.
  QCoro::Task<> confirmReceipt(QString code, QString receipt) const;

 private:
  // The owner the requests end with; once it is gone no request starts.
  QObject* owner() const;

  TransferServiceConfig config_;
  Options options_;
  QPointer<QObject> owner_;
  bool owned_ = false;
  QUrl uploadUri_, downloadUri_, confirmUri_;
};

namespace transfer_service {

// The reply rules, as the client applies them (exposed for tests and tools).
TransferUploadResult uploadResult(int status, const QByteArray& body);
// The message of a 404 or 410 reply's body; blocking (the client runs it on a worker).
QString notFoundMessage(const QByteArray& body);
void requireConfirmed(int status, const QByteArray& body);

// _fileNameFromDisposition: the name in a "content-disposition" value; "file.quon"
// when the value is empty or names none.
QString fileNameFromDisposition(const QString& disposition);
// A name ending in ".quon", compared without regard to case: a portable file.
bool isPortableName(const QString& fileName);
// A header value made from a file name: control characters become "_".
QByteArray headerValue(const QString& text);

// _formatExpiryMessage: the sentence under the code for |expiresUtc| seen at |now|.
QString formatExpiryMessage(const QString& expiresUtc, const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace transfer_service

}  // namespace marrowvane
