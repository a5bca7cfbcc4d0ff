#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <memory>

#include "app/core/store/saved_text.h"

namespace marrowvane {

class PlovexDatabase;

// A File's review key: "|", its Library's quonLibraryId, "|", its quonFileId. Empty
// when either id is empty or the Library is not in |libraryQuonIds| (Library id to
// quonLibraryId): such a File has no review count and is never asked for.
QString reviewKey(const SavedText& file, const QHash<qint64, QString>& libraryQuonIds);
// The setting that remembers a key's last count: "review_count_v1_" and the key's
// UTF-8 bytes in URL-safe Base64 with padding.
QString storedReviewCountKey(const QString& reviewKey);
// GET <base>/reviews/review-status.php?file_id=...&library_id=..., both values
// percent-encoded except the unreserved characters.
QUrl reviewStatusUrl(const QUrl& serviceBase, const QString& quonFileId, const QString& quonLibraryId);

// One File whose count is wanted.
struct ReviewTarget {
  QString key;  // reviewKey; empty ones are skipped
  QString quonFileId;
  QString quonLibraryId;
};

// The review counts of one File list: the last known count of every key, kept while
// the list lives, read first from the settings and then asked of the maker's reviews
// service.
//
// A refresh (restart) asks for the Files handed to check(), each key once, in the order
// handed in, with at most |workers| requests at a time over one shared queue. A server
// error (5xx), a failed request or a reply that is not JSON stops the refresh; the next
// restart begins again. Every worker ends at its next wait once a newer refresh began
// or this object is destroyed, and its reply, if any, is dropped; destroying this
// object also aborts the requests in flight.
//
// GUI thread only; |store| must outlive the requests (the process's store does).
class ReviewCounts : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QUrl serviceBase;  // empty: stored counts only, no requests
    int workers = 6;
    // The connection, the response and the body each have this long.
    std::chrono::milliseconds timeout{3000};
  };

  ReviewCounts(PlovexDatabase* store, Options options, QObject* parent = nullptr);
  ~ReviewCounts() override;

  // A new refresh: nothing of the earlier one is applied any more.
  void restart();
  // Queues the Files of |targets| that this refresh has not queued yet and starts
  // workers as needed. Nothing after a stop.
  void check(const QList<ReviewTarget>& targets);

  // The last known count; 0 when none is known.
  qint64 count(const QString& key) const { return counts_.value(key, 0); }
  // Requests sent by every refresh so far.
  int requestsSent() const { return requestsSent_; }
  // Workers running now.
  int runningWorkers() const;
  quint64 generation() const { return generation_; }

 signals:
  // A count changed: the list redraws.
  void countsChanged();

 private:
  struct Refresh;
  struct RunningWorker;
  QCoro::Task<> worker(std::shared_ptr<Refresh> refresh);
  bool isCurrent(const Refresh& refresh) const;
  void setCount(const QString& key, qint64 count);

  PlovexDatabase* store_;
  Options options_;
  QHash<QString, qint64> counts_;
  QSet<QString> cachedKeys_;
  quint64 generation_ = 0;
  std::shared_ptr<Refresh> refresh_;
  int requestsSent_ = 0;
};

}  // namespace marrowvane
