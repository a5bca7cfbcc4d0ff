/*
 * Stands in for the platform media engine in tests. Each player's backend is a FakeService with
 * its own thread that plays no sound but runs a clock, taking durations from scripts or from WAVE
 * headers. Tests script media per location, drive services through OnService, which posts onto the
 * player's service queue, and raise player, session and list events under LayerMutex. List events
 * go to the list's player queue, or to one FakeWorker thread for a list without a player. Calls,
 * players and lists are recorded for checks, and WaitUntilIdle polls every queue until a round
 * finds all of them empty.
 */
#include "platform/media/fake_media_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "platform/media/playback_state.h"

namespace marrowvane::platform::media {

using detail::BackendEvents;
using detail::LayerMutex;
using detail::OpenRequest;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t ReadLe32(const char* p) {
  // Each byte is widened through unsigned char first, so a byte of 0x80 or more does not
  // sign-extend. For example, AC 44 00 00 gives 44100.
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// The length of a RIFF WAVE file from its header, or none for anything else.
std::optional<TimeSpan> WaveDuration(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char header[12];
  if (!file.read(header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return std::nullopt;
  uint32_t byteRate = 0;
  char chunk[8];
  // Walks the chunk headers (four-byte id, then four-byte little-endian size) until the data chunk
  // or the end of the file. Running out of chunks gives none.
  while (file.read(chunk, 8)) {
    const uint32_t size = ReadLe32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      char format[16];
      if (size < 16 || !file.read(format, 16)) return std::nullopt;
      // The byte rate sits at offset 8 of the fmt chunk body. The rest of the body and the pad
      // byte of an odd size are skipped.
      byteRate = ReadLe32(format + 8);
      file.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A data chunk met before any fmt chunk has no rate, so it gives none rather than dividing
      // by zero.
      if (byteRate == 0) return std::nullopt;
      // Converts to units of ten million a second, rounded. For example, 176400 data bytes at
      // 176400 bytes a second give 10000000.
      return TimeSpan{static_cast<int64_t>(static_cast<double>(size) / byteRate * 1e7 + 0.5)};
    } else {
      file.seekg(size + (size & 1), std::ios::cur);
    }
  }
  return std::nullopt;
}

}  // namespace

// A thread that runs tasks in order; the fake's own thread for events of lists without a player.
class FakeWorker {
 public:
  // thread_ is the last member, so the mutex, queue and flag exist before Run starts.
  FakeWorker() : thread_([this] { Run(); }) {}
  ~FakeWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        // Stopping wins over pending tasks: anything still queued when the worker is destroyed is
        // dropped, not run.
        if (stop_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

namespace {

// The fake's engine under one player: a clock instead of sound, on a service thread.
class FakeService : public std::enable_shared_from_this<FakeService> {
 public:
  FakeService(std::weak_ptr<BackendEvents> events, const FakeMediaEngine* engine)
      : events_(std::move(events)), engine_(engine) {}

  void Start() {
    // The thread holds a shared_ptr to the service, so the service outlives any owner while Run is
    // going. Start must be called once the object is owned by a shared_ptr.
    thread_ = std::thread([self = shared_from_this()] { self->Run(); });
  }

  bool Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    // After Close no task is accepted, and the caller learns this from the false result.
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    wake_.notify_all();
    return true;
  }

  // False until Run has stored its id, so a check made before the thread starts never counts as on
  // the service thread.
  bool OnServiceThread() const { return std::this_thread::get_id() == threadId_.load(); }

  // True when nothing was queued behind the task that asks.
  bool QueueEmpty() {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      // A second Close does nothing, so the backend's Close and its destructor may both call it.
      if (stopping_) return;
      stopping_ = true;
      wake_.notify_all();
    }
    if (OnServiceThread()) {
      // A thread cannot join itself, so when Close runs on the service thread the thread is moved
      // into a task for detail::Reap that joins it.
      detail::Reap([thread = std::make_shared<std::thread>(std::move(thread_))] { thread->join(); });
    } else {
      thread_.join();
    }
  }

  // Service thread.
  void Open(const OpenRequest& request, bool paused) {
    // The ticket is set first because Fail and Opened report with it, and Report drops everything
    // while it is 0.
    ticket_ = request.ticket;
    opened_ = false;
    ended_ = false;
    paused_ = paused;
    request_ = request;
    holding_ = false;
    FakeMediaEngine::Media media;
    // A script for the location wins over the file system. An unscripted non-file location always
    // fails as a network error.
    if (auto scripted = engine_->ScriptFor(request.location)) {
      media = *scripted;
    } else if (request.isFile) {
      struct stat info {};
      if (stat(request.location.c_str(), &info) != 0)
        return Fail(errno == ENOENT || errno == ENOTDIR ? MediaErrorCode::FileNotFound : MediaErrorCode::OpenFailed);
      if (!S_ISREG(info.st_mode)) return Fail(MediaErrorCode::NotAFile);
      auto duration = WaveDuration(request.location);
      if (!duration) return Fail(MediaErrorCode::UnsupportedFormat);
      media.duration = *duration;
    } else {
      return Fail(MediaErrorCode::NetworkError);
    }
    if (media.failure) return Fail(*media.failure);
    // A held opening reports nothing until a test calls CompleteOpening or FailOpening.
    if (media.holdOpening) {
      holding_ = true;
      return;
    }
    Opened(media.duration);
  }

  void Unload() {
    // Ticket 0 silences every later report until the next Open.
    ticket_ = 0;
    opened_ = false;
    holding_ = false;
  }

  void SetPaused(bool paused) {
    // Folding first counts the time already played at the old pause state before the new one
    // applies. SetRate does the same for the rate.
    Fold();
    paused_ = paused;
  }

  void Seek(uint64_t ticket, TimeSpan position) {
    // A seek for an earlier ticket, or before the media opened, is ignored.
    if (ticket != ticket_ || !opened_) return;
    // Clamped to the requested span. For example, a start of 2 s and an end of 10 s turn a seek to
    // 12 s into 10 s.
    position_ = std::clamp(position, request_.start, end_);
    since_ = Clock::now();
    ended_ = false;
    Report([t = ticket_](BackendEvents& e) { e.OnSeekCompleted(t); });
    Report([t = ticket_, p = position_](BackendEvents& e) { e.OnPosition(t, p); });
  }

  void SetRate(double rate) {
    Fold();
    rate_ = rate;
  }
  void SetLooping(bool looping) { looping_ = looping; }

  // What a test scripts.
  void CompleteOpening(TimeSpan duration) {
    // Opening completes or fails only while held, so a repeat call or a call for an item that was
    // not held does nothing.
    if (holding_) {
      holding_ = false;
      Opened(duration);
    }
  }
  void FailOpening(MediaErrorCode code) {
    if (holding_) {
      holding_ = false;
      Fail(code);
    }
  }
  void EndItem() {
    // Reports the end at most once per opened item; a seek clears ended_ again.
    if (!opened_ || ended_) return;
    position_ = end_;
    ended_ = true;
    Report([t = ticket_](BackendEvents& e) { e.OnEnded(t); });
  }
  void ReportBuffering(bool buffering) {
    Report([t = ticket_, buffering](BackendEvents& e) { e.OnBuffering(t, buffering); });
  }
  void ReportDownloadProgress(double progress) {
    Report([t = ticket_, progress](BackendEvents& e) { e.OnDownloadProgress(t, progress); });
  }
  void ReportEngineFailure(MediaErrorCode code) {
    // Not tied to the ticket in the event, but still silenced while no item is loaded.
    Report([code](BackendEvents& e) { e.OnEngineFailed(code, ""); });
  }

 private:
  void Run() {
    threadId_ = std::this_thread::get_id();
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::unique_lock lock(mutex_);
        if (tasks_.empty() && !stopping_) {
          auto pending = [this] { return stopping_ || !tasks_.empty(); };
          // While an item plays, the wait ends at its deadline so that Tick can end or loop it
          // without any task arriving.
          if (auto deadline = Deadline())
            wake_.wait_until(lock, *deadline, pending);
          else
            wake_.wait(lock, pending);
        }
        if (stopping_) return;
        // Takes the whole queue at once, so tasks posted by a running task wait for the next
        // batch.
        batch.swap(tasks_);
      }
      for (auto& task : batch) {
        {
          std::lock_guard lock(mutex_);
          // Close may come during a batch; the rest of the batch is then dropped.
          if (stopping_) return;
        }
        task();
      }
      Tick();
    }
  }

  // When the playing item reaches its end.
  std::optional<Clock::time_point> Deadline() const {
    if (!opened_ || ended_ || paused_) return std::nullopt;
    // Remaining media time divided by the rate gives wall time. For example, an end of 10 s, a
    // position of 4 s and rate 2 give a deadline 3 s after since_. A negative remainder counts as
    // now.
    const double left = static_cast<double>((end_ - position_).count()) / rate_;
    return since_ + std::chrono::duration_cast<Clock::duration>(TimeSpan{static_cast<int64_t>(std::max(0.0, left))});
  }

  void Tick() {
    auto deadline = Deadline();
    if (!deadline || Clock::now() < *deadline) return;
    // Looping restarts from the requested start without reporting an end.
    if (looping_) {
      position_ = request_.start;
      since_ = Clock::now();
      return;
    }
    position_ = end_;
    ended_ = true;
    Report([t = ticket_](BackendEvents& e) { e.OnEnded(t); });
  }

  void Fold() {
    if (opened_ && !ended_ && !paused_) {
      const auto elapsed = std::chrono::duration_cast<TimeSpan>(Clock::now() - since_);
      // Played time is wall time times rate, capped at the end. For example, a position of 2 s
      // plus 1.5 s elapsed at rate 2 gives 5 s. since_ restarts even when nothing was added.
      position_ = std::min(end_, position_ + TimeSpan{static_cast<int64_t>(elapsed.count() * rate_)});
    }
    since_ = Clock::now();
  }

  void Opened(TimeSpan natural) {
    opened_ = true;
    end_ = natural;
    // A requested limit can only shorten the item, never lengthen it past its natural duration.
    if (request_.limit) end_ = std::min(end_, detail::SaturatingAdd(request_.start, *request_.limit));
    position_ = std::min(request_.start, end_);
    since_ = Clock::now();
    // The report gives the natural duration, not the limited end.
    Report([t = ticket_, natural](BackendEvents& e) { e.OnOpened(t, natural); });
  }

  void Fail(MediaErrorCode code) {
    opened_ = false;
    Report([t = ticket_, code](BackendEvents& e) { e.OnOpenFailed(t, code, ""); });
  }

  template <typename F>
  void Report(F&& report) {
    if (ticket_ == 0) return;
    // The events object may already be gone, and then the report is dropped.
    if (auto events = events_.lock()) report(*events);
  }

  std::weak_ptr<BackendEvents> events_;
  const FakeMediaEngine* engine_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;

  // Service thread only; positions in the media's timeline.
  uint64_t ticket_ = 0;
  OpenRequest request_;
  bool holding_ = false;
  bool opened_ = false;
  bool ended_ = false;
  // A service starts paused until SetPaused says otherwise.
  bool paused_ = true;
  bool looping_ = false;
  double rate_ = 1.0;
  TimeSpan end_{0};
  TimeSpan position_{0};
  Clock::time_point since_;
};

class FakeBackend : public detail::PlaybackBackend {
 public:
  FakeBackend(std::weak_ptr<BackendEvents> events, const FakeMediaEngine* engine)
      : service_(std::make_shared<FakeService>(std::move(events), engine)) {
    service_->Start();
  }
  // Closing in the destructor stops the service thread before the backend goes away.
  ~FakeBackend() override { service_->Close(); }

  bool Post(std::function<void()> task) override { return service_->Post(std::move(task)); }
  bool OnServiceThread() const override { return service_->OnServiceThread(); }
  void Open(const OpenRequest& request, bool paused) override { service_->Open(request, paused); }
  void Unload() override { service_->Unload(); }
  void SetPaused(bool paused) override { service_->SetPaused(paused); }
  void Seek(uint64_t ticket, TimeSpan position) override { service_->Seek(ticket, position); }
  // The fake has no sound, so volume is ignored.
  void SetVolume(double) override {}
  void SetRate(double rate) override { service_->SetRate(rate); }
  void SetLooping(bool looping) override { service_->SetLooping(looping); }
  void Close() override { service_->Close(); }

  const std::shared_ptr<FakeService>& Service() const { return service_; }

 private:
  std::shared_ptr<FakeService> service_;
};

// Runs |task| on the service of |player|, if it still has one.
void OnService(const MediaPlayer& player, std::function<void(FakeService&)> task) {
  std::lock_guard lock(LayerMutex());
  // Only fake backends are driven. A player whose backend is gone or of another kind is skipped.
  auto* backend = dynamic_cast<FakeBackend*>(player.State()->backend.get());
  if (!backend) return;
  // The task holds the service weakly, so it does nothing if the service is gone by the time it
  // runs. If the service is already stopping, the post is refused and the task is dropped.
  backend->Post([service = std::weak_ptr<FakeService>(backend->Service()), task = std::move(task)] {
    if (auto s = service.lock()) task(*s);
  });
}

}  // namespace

FakeMediaEngine::FakeMediaEngine() : worker_(std::make_unique<FakeWorker>()) {}

FakeMediaEngine::~FakeMediaEngine() = default;

void FakeMediaEngine::Script(const std::string& location, Media media) {
  std::lock_guard lock(mutex_);
  // A later script for the same location replaces the earlier one.
  scripts_[location] = media;
}

// Returns a copy taken under the lock, since service threads call this while tests may be
// scripting.
std::optional<FakeMediaEngine::Media> FakeMediaEngine::ScriptFor(const std::string& location) const {
  std::lock_guard lock(mutex_);
  auto at = scripts_.find(location);
  if (at == scripts_.end()) return std::nullopt;
  return at->second;
}

std::vector<std::string> FakeMediaEngine::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeMediaEngine::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void FakeMediaEngine::Record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

// An empty handle is named "null".
std::string FakeMediaEngine::NameOf(const MediaPlayer& player) { return player ? player.State()->name : "null"; }
std::string FakeMediaEngine::NameOf(const MediaPlaybackList& list) { return list ? list.State()->name : "null"; }
std::string FakeMediaEngine::NameOf(const MediaPlaybackItem& item) { return item ? item.State()->name : "null"; }

void FakeMediaEngine::Created(const MediaPlayer& player) {
  std::lock_guard lock(mutex_);
  // Players and lists are kept weakly, so recording them does not keep them alive.
  players_.push_back(player.State());
}

void FakeMediaEngine::Created(const MediaPlaybackList& list) {
  std::lock_guard lock(mutex_);
  lists_.push_back(list.State());
}

std::vector<MediaPlayer> FakeMediaEngine::Players() const {
  std::vector<std::shared_ptr<detail::PlayerState>> alive;
  {
    std::lock_guard lock(mutex_);
    // Only players still alive are returned; the handles are built after the lock is released.
    for (const auto& weak : players_)
      if (auto player = weak.lock()) alive.push_back(std::move(player));
  }
  std::vector<MediaPlayer> players;
  for (auto& player : alive) players.emplace_back(std::move(player));
  return players;
}

std::vector<MediaPlaybackList> FakeMediaEngine::Lists() const {
  std::vector<MediaPlaybackList> lists;
  std::lock_guard lock(mutex_);
  for (const auto& weak : lists_)
    if (auto list = weak.lock()) lists.emplace_back(std::move(list));
  return lists;
}

void FakeMediaEngine::FailNewPlayers(std::optional<MediaErrorCode> code) {
  std::lock_guard lock(mutex_);
  // An empty code ends the failing, and new players succeed again.
  failNewPlayers_ = code;
}

std::unique_ptr<detail::PlaybackBackend> FakeMediaEngine::CreateBackend(std::weak_ptr<BackendEvents> events) {
  {
    std::lock_guard lock(mutex_);
    // While a failure is set, every new player's backend creation throws it.
    if (failNewPlayers_) throw PlatformError(*failNewPlayers_);
  }
  return std::make_unique<FakeBackend>(std::move(events), this);
}

void FakeMediaEngine::CompleteOpening(const MediaPlayer& player, TimeSpan duration) {
  OnService(player, [duration](FakeService& s) { s.CompleteOpening(duration); });
}
void FakeMediaEngine::FailOpening(const MediaPlayer& player, MediaErrorCode code) {
  OnService(player, [code](FakeService& s) { s.FailOpening(code); });
}
void FakeMediaEngine::EndItem(const MediaPlayer& player) {
  OnService(player, [](FakeService& s) { s.EndItem(); });
}
void FakeMediaEngine::ReportBuffering(const MediaPlayer& player, bool buffering) {
  OnService(player, [buffering](FakeService& s) { s.ReportBuffering(buffering); });
}
void FakeMediaEngine::ReportDownloadProgress(const MediaPlayer& player, double progress) {
  OnService(player, [progress](FakeService& s) { s.ReportDownloadProgress(progress); });
}
void FakeMediaEngine::ReportEngineFailure(const MediaPlayer& player, MediaErrorCode code) {
  OnService(player, [code](FakeService& s) { s.ReportEngineFailure(code); });
}

void FakeMediaEngine::RaiseMediaOpened(const MediaPlayer& player) {
  std::lock_guard lock(LayerMutex());
  // Raising takes LayerMutex, as the player state's own raising is done under it here.
  player.State()->RaiseOnPlayer(player.State()->mediaOpened);
}

void FakeMediaEngine::RaiseMediaEnded(const MediaPlayer& player) {
  std::lock_guard lock(LayerMutex());
  player.State()->RaiseOnPlayer(player.State()->mediaEnded);
}

void FakeMediaEngine::RaiseMediaFailed(const MediaPlayer& player, const MediaPlayerFailedEventArgs& args) {
  std::lock_guard lock(LayerMutex());
  player.State()->RaiseFailed(args);
}

void FakeMediaEngine::RaiseSessionEvent(const MediaPlayer& player, SessionEvent event) {
  std::lock_guard lock(LayerMutex());
  auto& state = *player.State();
  switch (event) {
    case SessionEvent::PlaybackStateChanged: return state.RaiseOnSession(state.stateChanged);
    case SessionEvent::NaturalDurationChanged: return state.RaiseOnSession(state.durationChanged);
    case SessionEvent::BufferingProgressChanged: return state.RaiseOnSession(state.bufferingChanged);
    case SessionEvent::DownloadProgressChanged: return state.RaiseOnSession(state.downloadChanged);
    case SessionEvent::SeekCompleted: return state.RaiseOnSession(state.seekCompleted);
  }
}

namespace {

// Runs |raise| on the service thread of the list's player, or on |worker|.
template <typename Raise>
void RaiseOnList(const std::shared_ptr<detail::ListState>& list, FakeWorker& worker, Raise raise) {
  std::lock_guard lock(LayerMutex());
  // A list attached to a player raises its events on that player's queue, and they count as live
  // only while the player is not closed. A free list uses the worker and is always live.
  if (auto* player = list->player) {
    player->Post([raise](detail::PlayerState& self) { raise([&self] { return !self.closed; }); });
  } else {
    worker.Post([raise] { raise([] { return true; }); });
  }
}

}  // namespace

void FakeMediaEngine::RaiseCurrentItemChanged(const MediaPlaybackList& list,
                                              const CurrentMediaPlaybackItemChangedEventArgs& args) {
  RaiseOnList(list.State(), *worker_, [list = list.State(), args](auto live) {
    detail::RaiseEvent(list->currentItemChanged, live, MediaPlaybackList(list), args);
  });
}

void FakeMediaEngine::RaiseItemFailed(const MediaPlaybackList& list, const MediaPlaybackItemFailedEventArgs& args) {
  RaiseOnList(list.State(), *worker_, [list = list.State(), args](auto live) {
    detail::RaiseEvent(list->itemFailed, live, MediaPlaybackList(list), args);
  });
}

void FakeMediaEngine::WaitUntilIdle() {
  // A task may queue more behind it, so ask again until a round finds every queue empty.
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::future<bool>> answers;
    for (const auto& player : Players()) {
      auto done = std::make_shared<std::promise<bool>>();
      answers.push_back(done->get_future());
      std::lock_guard lock(LayerMutex());
      auto* backend = dynamic_cast<FakeBackend*>(player.State()->backend.get());
      // The question is asked from inside the service's queue, so it answers only after every
      // earlier task has run, and it reports whether more were queued behind it. A player without
      // a fake backend, or one that refuses the post, counts as idle.
      if (!backend || !backend->Post([done, service = std::weak_ptr<FakeService>(backend->Service())] {
            auto s = service.lock();
            done->set_value(!s || s->QueueEmpty());
          }))
        done->set_value(true);
    }
    auto workerDone = std::make_shared<std::promise<bool>>();
    answers.push_back(workerDone->get_future());
    // The worker's answer is always true. It only makes sure that worker tasks posted before it
    // have run.
    worker_->Post([workerDone] { workerDone->set_value(true); });
    bool idle = true;
    // Waiting happens only after every question is posted, with LayerMutex no longer held.
    for (auto& answer : answers) {
      try {
        // A service that stopped before running its question drops the task, and the broken
        // promise surfaces here as a future_error.
        idle = answer.get() && idle;
      } catch (const std::future_error&) {
        // The player closed before it got to the question.
      }
    }
    if (idle) return;
  }
}

}  // namespace marrowvane::platform::media
