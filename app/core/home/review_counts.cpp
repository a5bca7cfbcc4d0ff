#include "app/core/home/review_counts.h"

#include <QPointer>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "app/core/store/app_settings.h"
#include "app/core/home/home_rules.h"
#include "app/core/store/plovex_database.h"
#include "app/core/services/service_request.h"
#include "app/core/store/start_action.h"

namespace marrowvane {

QString reviewKey(const SavedText& file, const QHash<qint64, QString>& libraryQuonIds) {
  const auto library = libraryQuonIds.constFind(file.libraryId());
  if (library == libraryQuonIds.constEnd() || library->isEmpty() || file.quonFileId().isEmpty()) return {};
  return QLatin1Char('|') + *library + QLatin1Char('|') + file.quonFileId();
}

QString storedReviewCountKey(const QString& reviewKey) {
  return QString(app_settings::kReviewCountPrefix) +
         QString::fromLatin1(reviewKey.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QUrl reviewStatusUrl(const QUrl& serviceBase, const QString& quonFileId, const QString& quonLibraryId) {
  QUrl url = serviceBase;
  QString path = url.path();
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/reviews/review-status.php"));
  // Every reserved character encoded, so that an id can never add a parameter.
  const QByteArray query = "file_id=" + QUrl::toPercentEncoding(quonFileId) +
                           "&library_id=" + QUrl::toPercentEncoding(quonLibraryId);
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

// One refresh: the queue its workers share, their cursor into it and its stop flag.
// Read and changed only between two waits, on the GUI thread.
struct ReviewCounts::Refresh {
  quint64 generation = 0;
  QList<ReviewTarget> queue;
  QSet<QString> queued;
  qsizetype cursor = 0;
  bool stop = false;
  int running = 0;
  // Owns the refresh's requests: deleting it aborts them.
  QPointer<QObject> requests;
};

// Counts a worker down on every way out, also when the ReviewCounts is gone.
struct ReviewCounts::RunningWorker {
  std::shared_ptr<Refresh> refresh;
  ~RunningWorker() { --refresh->running; }
};

ReviewCounts::ReviewCounts(PlovexDatabase* store, Options options, QObject* parent)
    : QObject(parent), store_(store), options_(std::move(options)) {
  restart();
}

// Running workers see the generation change, or this object gone, at their next wait;
// their requests are aborted as this object goes.
ReviewCounts::~ReviewCounts() { ++generation_; }

void ReviewCounts::restart() {
  // At most one refresh has requests in flight.
  if (refresh_ && refresh_->requests) delete refresh_->requests.data();
  refresh_ = std::make_shared<Refresh>();
  refresh_->generation = ++generation_;
  refresh_->requests = new QObject(this);
}

int ReviewCounts::runningWorkers() const { return refresh_ ? refresh_->running : 0; }

bool ReviewCounts::isCurrent(const Refresh& refresh) const { return refresh.generation == generation_; }

void ReviewCounts::check(const QList<ReviewTarget>& targets) {
  Refresh& refresh = *refresh_;
  if (refresh.stop) return;
  for (const ReviewTarget& target : targets) {
    if (target.key.isEmpty() || refresh.queued.contains(target.key)) continue;
    refresh.queued.insert(target.key);
    refresh.queue.append(target);
  }
  // A worker may finish at once (remembered counts, no service), so the number to
  // start is fixed before the first one runs.
  const qsizetype waiting = refresh.queue.size() - refresh.cursor;
  const qsizetype toStart = std::min<qsizetype>(std::max(1, options_.workers) - refresh.running, waiting);
  for (qsizetype i = 0; i < toStart; ++i) {
    ++refresh.running;
    ActionFailure failure;
    failure.name = "review counts";
    startAction(worker(refresh_), std::move(failure));
  }
}

void ReviewCounts::setCount(const QString& key, qint64 count) {
  const auto known = counts_.constFind(key);
  if (known != counts_.constEnd() && *known == count) return;
  counts_.insert(key, count);
  emit countsChanged();
}

QCoro::Task<> ReviewCounts::worker(std::shared_ptr<Refresh> refresh) {
  QPointer<ReviewCounts> self(this);
  PlovexDatabase* store = store_;
  const Options options = options_;
  const RunningWorker running{refresh};

  while (self && isCurrent(*refresh) && !refresh->stop && refresh->cursor < refresh->queue.size()) {
    const ReviewTarget target = refresh->queue[refresh->cursor++];

    // The remembered count first, shown before the service answers.
    if (!cachedKeys_.contains(target.key)) {
      cachedKeys_.insert(target.key);
      std::optional<QString> stored;
      if (store) {
        try {
          const QString key = storedReviewCountKey(target.key);
          stored = co_await store->getSetting(key);
        } catch (...) {
          stored.reset();
        }
        if (!self) co_return;
      }
      const std::optional<qint64> count = stored ? home_rules::parseInteger(*stored) : std::nullopt;
      if (count && isCurrent(*refresh)) setCount(target.key, *count);
    }
    if (!isCurrent(*refresh) || refresh->stop) co_return;
    if (options.serviceBase.isEmpty()) continue;

    ServiceRequest request;
    request.url = reviewStatusUrl(options.serviceBase, target.quonFileId, target.quonLibraryId);
    request.connectTimeout = options.timeout;
    request.responseTimeout = options.timeout;
    request.bodyTimeout = options.timeout;
    ++requestsSent_;
    ServiceReply reply;
    bool failed = false;
    try {
      QObject* owner = refresh->requests.data();
      reply = co_await sendServiceRequest(request, owner);
    } catch (...) {
      failed = true;
    }
    if (!self || !isCurrent(*refresh)) co_return;
    if (failed) {
      refresh->stop = true;
      co_return;
    }
    if (reply.status >= 500) {
      refresh->stop = true;
      co_return;
    }
    if (reply.status != 200) continue;

    std::optional<qint64> count;
    try {
      if (!strictUtf8(reply.body)) throw std::runtime_error("not UTF-8");
      const nlohmann::json body = nlohmann::json::parse(reply.body.begin(), reply.body.end());
      if (body.is_object()) {
        const auto found = body.find("count");
        if (found != body.end() && found->is_number_integer()) {
          if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            if (value <= std::uint64_t(std::numeric_limits<qint64>::max())) count = qint64(value);
          } else if (const auto value = found->get<std::int64_t>(); value >= 0) {
            count = value;
          }
        }
      }
    } catch (...) {
      refresh->stop = true;
      co_return;
    }
    if (!count) continue;
    setCount(target.key, *count);
    if (store) {
      // Not awaited; a failed write only loses the remembered value.
      ActionFailure quiet;
      quiet.name = "remember a review count";
      const QString key = storedReviewCountKey(target.key);
      const QString value = QString::number(*count);
      startAction(store->setSetting(key, value), std::move(quiet));
    }
  }
}

}  // namespace marrowvane
