#include "binary_messenger.h"

#include <QDebug>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "wake_source.h"

namespace marrowvane {

struct BinaryReply::State {
  std::function<void(Bytes)> deliver;
  std::atomic<bool> sent{false};
  ~State() {
    if (!sent.load() && deliver) deliver({});
  }
};

BinaryReply::BinaryReply(std::function<void(Bytes)> deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

bool BinaryReply::Send(Bytes reply) const {
  if (!state_ || state_->sent.exchange(true)) {
    qWarning("marrowvane: a second reply to one message was refused");
    return false;
  }
  if (state_->deliver) state_->deliver(std::move(reply));
  return true;
}

std::weak_ptr<const void> BinaryMessenger::Lifetime() const {
  static const auto always = std::make_shared<const char>(0);
  return always;
}

BinaryReply BinaryReply::Share() const {
  BinaryReply copy;
  copy.state_ = state_;
  return copy;
}

bool BinaryReply::Sent() const { return state_ && state_->sent.load(); }

namespace messenger_detail {

enum Side { kHost = 0, kApp = 1 };

struct Delivery {
  // A message for a handler on |side|, or (when |is_reply|) an answer for a sender.
  bool is_reply = false;
  Side side = kHost;
  std::string channel;
  Bytes bytes;
  BinaryReplyCallback reply;  // sender's callback: for a message, where its answer goes
};

}  // namespace messenger_detail

using namespace messenger_detail;

struct MessengerLink::Core : std::enable_shared_from_this<Core> {
  // Guards queue and wake: a worker's Post and the link's Close meet under it, so no
  // thread signals a wake source that is gone.
  std::mutex mutex;
  std::deque<Delivery> queue;
  std::unique_ptr<WakeSource> wake;  // null once the link is closed

  // Platform thread only.
  std::map<std::string, BinaryMessageHandler> handlers[2];
  std::set<std::string> running[2];
  std::map<std::string, std::deque<Delivery>> held[2];

  // Any thread. After Close the delivery is dropped, on the caller's thread and outside
  // the lock (dropping a reply callback may answer, and so post, again).
  void Post(Delivery d) {
    Delivery dropped;
    std::lock_guard lock(mutex);
    if (!wake) {
      dropped = std::move(d);
      return;
    }
    queue.push_back(std::move(d));
    wake->Signal();
  }

  bool Closed() {
    std::lock_guard lock(mutex);
    return !wake;
  }

  // Platform thread. What is still queued or held is dropped, and the handlers with it.
  void Close() {
    std::unique_ptr<WakeSource> gone;
    std::deque<Delivery> dropped;
    {
      std::lock_guard lock(mutex);
      gone = std::move(wake);
      dropped.swap(queue);
    }
    for (int side : {kHost, kApp}) {
      auto handlers_gone = std::move(handlers[side]);
      auto held_gone = std::move(held[side]);
      handlers[side].clear();
      held[side].clear();
    }
  }

  void Drain() {
    // Keeps a handler that destroys the link from pulling the state away mid-drain.
    auto self = shared_from_this();
    for (;;) {
      Delivery d;
      {
        std::lock_guard lock(mutex);
        if (queue.empty() || !wake) return;
        d = std::move(queue.front());
        queue.pop_front();
      }
      // Nothing a handler or a reply callback throws may leave through the event loop.
      const bool is_reply = d.is_reply;
      try {
        if (is_reply) {
          if (d.reply) d.reply(std::move(d.bytes));
        } else {
          Deliver(std::move(d));
        }
      } catch (const std::exception& e) {
        qWarning("marrowvane: %s failed: %s", is_reply ? "a reply callback" : "a delivery", e.what());
      } catch (...) {
        qWarning("marrowvane: %s failed", is_reply ? "a reply callback" : "a delivery");
      }
    }
  }

  void Deliver(Delivery d) {
    const Side side = d.side;
    if (running[side].count(d.channel)) {
      held[side][d.channel].push_back(std::move(d));
      return;
    }
    auto it = handlers[side].find(d.channel);
    BinaryReplyCallback sender_reply = std::move(d.reply);
    std::weak_ptr<Core> weak = weak_from_this();
    BinaryReply reply([weak, sender_reply](Bytes answer) {
      if (!sender_reply) return;
      if (auto core = weak.lock()) core->Post(Delivery{true, kHost, {}, std::move(answer), sender_reply});
    });
    if (it == handlers[side].end() || !it->second) return;  // |reply| answers empty as it goes
    auto handler = it->second;                               // a handler may replace itself
    const std::string channel = d.channel;
    running[side].insert(channel);
    try {
      handler(std::move(d.bytes), std::move(reply));
    } catch (const std::exception& e) {
      qWarning("marrowvane: handler of %s failed: %s", channel.c_str(), e.what());
    } catch (...) {
      qWarning("marrowvane: handler of %s failed", channel.c_str());
    }
    running[side].erase(channel);
    if (Closed()) return;  // the handler closed the link
    auto waiting = held[side].find(channel);
    if (waiting != held[side].end()) {
      std::deque<Delivery> later = std::move(waiting->second);
      held[side].erase(waiting);
      std::lock_guard lock(mutex);
      for (auto r = later.rbegin(); r != later.rend(); ++r) queue.push_front(std::move(*r));
      wake->Signal();
    }
  }
};

namespace {

class SideMessenger : public BinaryMessenger {
 public:
  SideMessenger(std::weak_ptr<MessengerLink::Core> core, Side side) : core_(std::move(core)), side_(side) {}

  void Send(const std::string& channel, Bytes message, BinaryReplyCallback reply) override {
    auto core = core_.lock();
    if (!core) return;
    const Side other = side_ == kHost ? kApp : kHost;
    core->Post(Delivery{false, other, channel, std::move(message), std::move(reply)});
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    auto core = core_.lock();
    if (!core) return;
    if (handler)
      core->handlers[side_][channel] = std::move(handler);
    else
      core->handlers[side_].erase(channel);
  }

  std::weak_ptr<const void> Lifetime() const override { return alive_; }

 private:
  std::weak_ptr<MessengerLink::Core> core_;
  Side side_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
};

}  // namespace

MessengerLink::MessengerLink() : core_(std::make_shared<Core>()) {
  std::weak_ptr<Core> weak = core_;
  core_->wake = std::make_unique<WakeSource>([weak] {
    if (auto core = weak.lock()) core->Drain();
  });
  host_ = std::make_unique<SideMessenger>(core_, kHost);
  app_ = std::make_unique<SideMessenger>(core_, kApp);
}

MessengerLink::~MessengerLink() { core_->Close(); }

BinaryMessenger& MessengerLink::host() { return *host_; }
BinaryMessenger& MessengerLink::app() { return *app_; }

}  // namespace marrowvane
