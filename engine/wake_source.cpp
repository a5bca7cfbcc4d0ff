#include "wake_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>

namespace marrowvane {

namespace {
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

class WakeTarget : public QObject {
 public:
  explicit WakeTarget(std::shared_ptr<WakeSource::State> state) : state_(std::move(state)) {}
  bool event(QEvent* e) override;

 private:
  std::weak_ptr<WakeSource::State> state_;
};

struct WakeSource::State {
  std::function<void()> callback;
  std::mutex mutex;            // guards target against removal while a thread posts
  WakeTarget* target = nullptr;
  std::atomic<bool> pending{false};
  std::atomic<bool> removed{false};
};

bool WakeTarget::event(QEvent* e) {
  if (e->type() != kWakeEvent) return QObject::event(e);
  auto state = state_.lock();
  if (!state || state->removed.load()) return true;
  state->pending.store(false);
  // Copy so that a callback that destroys its own source stays valid while it runs.
  auto callback = state->callback;
  if (callback) callback();
  return true;
}

WakeSource::WakeSource(std::function<void()> callback) : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
  state_->target = new WakeTarget(state_);
  if (auto* app = QCoreApplication::instance()) state_->target->moveToThread(app->thread());
}

WakeSource::~WakeSource() {
  WakeTarget* target;
  {
    std::lock_guard lock(state_->mutex);
    target = state_->target;
    state_->target = nullptr;
  }
  state_->removed.store(true);
  // The source may be removed from inside its own callback, so the target goes later;
  // the flag keeps any event still queued for it from running the callback.
  if (QCoreApplication::instance())
    target->deleteLater();
  else
    delete target;
}

bool WakeSource::Signal() {
  std::lock_guard lock(state_->mutex);
  if (!state_->target || QCoreApplication::closingDown()) return false;
  if (state_->pending.exchange(true)) return true;
  QCoreApplication::postEvent(state_->target, new QEvent(kWakeEvent));
  return true;
}

}  // namespace marrowvane
