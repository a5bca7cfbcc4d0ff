/*
 * Drives one libmpv player per backend from a service thread of its own. MpvBackend forwards each
 * call to an MpvService, whose thread runs posted tasks and then blocks in mpv_wait_event; Post
 * wakes it through mpv_wakeup. Each opening carries a ticket that is packed into libmpv reply tags
 * and checked against ticket_, and the playlist entry ids in entry_, active_ and loaded_ decide
 * which events belong to it. An opening is reported only after the load reply, the file-loaded
 * event and a duration reading have all arrived, and results reach BackendEvents through a weak
 * pointer. Closing hands the thread join and the libmpv teardown to the reaper.
 */
#include "platform/media/libmpv_engine.h"

#include <mpv/client.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/mpv_restrictions.h"
#include "platform/media/playback_backend.h"

namespace marrowvane::platform::media {

namespace {

using detail::BackendEvents;
using detail::OpenRequest;

// libmpv refuses to start unless numbers are formatted the C way.
void UseCNumericLocale() {
  // setlocale acts on the whole process; it is changed only when the numeric category is not
  // already "C", so repeated calls leave a correct setting alone.
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  if (!current || std::strcmp(current, "C") != 0) std::setlocale(LC_NUMERIC, "C");
}

// Seconds as decimal text, independent of any locale.
std::string Seconds(TimeSpan value) {
  // Ticks are 100-nanosecond units, ten million to a second. For 15,000,000 ticks the fraction is
  // "5000000" and the text "1.5000000"; for 12,345 ticks the fraction is left-padded to "0012345",
  // giving "0.0012345".
  const int64_t ticks = value.count();
  std::string fraction = std::to_string(ticks % 10'000'000);
  fraction.insert(0, 7 - fraction.size(), '0');
  return std::to_string(ticks / 10'000'000) + "." + fraction;
}

TimeSpan FromSeconds(double seconds) {
  // Rounds to the nearest tick, so 1.5 seconds becomes 15,000,000. Zero, negative and NaN readings
  // all give zero, since NaN > 0 is false.
  return seconds > 0 ? TimeSpan{static_cast<int64_t>(seconds * 1e7 + 0.5)} : TimeSpan{0};
}

// Maps the libmpv error of a failed load to a platform code; any error not listed becomes
// OpenFailed.
MediaErrorCode CodeFor(int mpvError) {
  switch (mpvError) {
    case MPV_ERROR_UNKNOWN_FORMAT: return MediaErrorCode::UnsupportedFormat;
    case MPV_ERROR_NOTHING_TO_PLAY: return MediaErrorCode::NothingToPlay;
    case MPV_ERROR_AO_INIT_FAILED: return MediaErrorCode::AudioOutputFailed;
    default: return MediaErrorCode::OpenFailed;
  }
}

// Reply tags: the ticket of the opening and what the request was.
enum ReplyKind : uint64_t { kLoad = 1, kSeek = 2, kDuration = 3 };
// The kind takes the low two bits and the ticket the rest, so HandleReply recovers both with /4
// and %4: ticket 5 with kSeek gives 22. Requests sent with userdata 0, such as property sets,
// decode to ticket 0 and are dropped.
uint64_t Tag(uint64_t ticket, ReplyKind kind) { return ticket * 4 + kind; }

// Options set before the player starts. Everything that would run code or read files the
// user did not name is off: configuration, scripts, the download helper, key bindings,
// watch-later state, external files beside the media, and references inside local files.
const char* const kStartOptions[][2] = {
    {"vid", "no"},
    {"vo", "null"},
    {"idle", "yes"},
    // Never move on by itself: the list layer above decides what plays next, and an item
    // ends only once its last sound was played, not when it was decoded.
    {"keep-open", "always"},
    {"keep-open-pause", "no"},  // pausing is ours alone; libmpv's own pause would race with it
    {"gapless-audio", "no"},
};

// A deque keeps earlier strings in place when more are added, so every c_str pointer already
// handed out stays valid while later options are built.
struct Node {
  // Builders for the command nodes; the strings live in |texts| until the call returns.
  std::deque<std::string> texts;
  const char* Keep(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }
};

// Owns one libmpv player and the thread that drives it. Apart from Post, OnServiceThread and
// Close, the public methods read fields kept for the service thread alone, so they belong in
// posted tasks.
class MpvService : public std::enable_shared_from_this<MpvService> {
 public:
  MpvService(std::weak_ptr<BackendEvents> events, std::string audioOutput)
      : events_(std::move(events)), audioOutput_(std::move(audioOutput)) {}

  void Start() {
    // The thread holds a shared reference, so the service outlives its backend until the thread
    // has been joined.
    thread_ = std::thread([self = shared_from_this()] { self->Run(); });
  }

  // Returns false once closing began, and the task is then never run. mpv_wakeup makes a blocked
  // mpv_wait_event return an empty event; the condition variable covers the loop that runs without
  // a libmpv player.
  bool Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    if (handle_) mpv_wakeup(handle_);
    wake_.notify_all();
    return true;
  }

  bool OnServiceThread() const { return std::this_thread::get_id() == threadId_.load(); }

  // A second call, including the one from the backend's destructor after an explicit Close,
  // returns at the first check. Setting stopping_ under the lock and waking both waits makes Run
  // leave its loop after the current task or event.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      if (handle_) mpv_wakeup(handle_);
      wake_.notify_all();
    }
    auto self = shared_from_this();
    if (OnServiceThread()) {
      // Closed from one of its own tasks: the thread ends once that task returns.
      detail::Reap([self, thread = std::make_shared<std::thread>(std::move(thread_))] {
        thread->join();
        self->Destroy();
      });
    } else {
      // Joined here so that Destroy, run later by the reaper, cannot overlap with Run still using
      // mpv_.
      thread_.join();
      detail::Reap([self] { self->Destroy(); });
    }
  }

  // Service thread.
  void Open(const OpenRequest& request, bool paused) {
    // Every field of the previous opening is reset before any check, so a failure below is
    // reported under the new ticket and late events of the old entry no longer match entry_.
    ticket_ = request.ticket;
    entry_ = -1;
    opened_ = false;
    askedDuration_ = false;
    eof_ = false;
    seeking_ = false;
    isFile_ = request.isFile;
    duration_ = 0;
    // A null mpv_ means the player could not be created or libmpv shut down; that is reported as
    // an engine failure rather than a failed opening.
    if (!mpv_) return Fail(MediaErrorCode::EngineFailed, "");
    if (request.isFile) {
      struct stat info {};
      // stat follows symbolic links, so a link to a regular file passes. Stop ends whatever was
      // playing before the failure is reported.
      if (stat(request.location.c_str(), &info) != 0) {
        Stop();
        return Fail(errno == ENOENT || errno == ENOTDIR ? MediaErrorCode::FileNotFound : MediaErrorCode::OpenFailed,
                    std::strerror(errno));
      }
      // Directories, devices and pipes are refused as NotAFile.
      if (!S_ISREG(info.st_mode)) {
        Stop();
        return Fail(MediaErrorCode::NotAFile, "");
      }
    }
    // Sent before loadfile is queued, so the new item starts paused or playing as asked.
    SetPaused(paused);

    Node keep;
    std::vector<char*> optionKeys;
    std::vector<mpv_node> optionValues;
    // Collects per-file options as a node map: keys point at string literals, values at strings
    // held by keep.
    auto option = [&](const char* key, std::string value) {
      optionKeys.push_back(const_cast<char*>(key));
      mpv_node node{};
      node.format = MPV_FORMAT_STRING;
      node.u.string = const_cast<char*>(keep.Keep(std::move(value)));
      optionValues.push_back(node);
    };
    // Both go as locale-free seconds text; a zero start is left out.
    if (request.start > TimeSpan{0}) option("start", Seconds(request.start));
    if (request.limit) option("length", Seconds(*request.limit));
    // Web streams (HLS, DASH) are made of references; local files must not follow any.
    option("access-references", request.isFile ? "no" : "yes");
    mpv_node_list options{static_cast<int>(optionValues.size()), optionValues.data(), optionKeys.data()};

    // The address travels as an argument of its own, never inside a command string.
    char* keys[] = {const_cast<char*>("name"), const_cast<char*>("url"), const_cast<char*>("flags"),
                    const_cast<char*>("options")};
    // The command is a map of named arguments; "replace" stops the current file and plays this
    // one.
    mpv_node values[4]{};
    values[0].format = MPV_FORMAT_STRING;
    values[0].u.string = const_cast<char*>("loadfile");
    values[1].format = MPV_FORMAT_STRING;
    values[1].u.string = const_cast<char*>(request.location.c_str());
    values[2].format = MPV_FORMAT_STRING;
    values[2].u.string = const_cast<char*>("replace");
    values[3].format = MPV_FORMAT_NODE_MAP;
    values[3].u.list = &options;
    mpv_node_list args{4, values, keys};
    mpv_node command{};
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &args;
    // The result arrives later as a reply event tagged with the ticket and kLoad; only a request
    // libmpv refuses to queue fails here.
    if (int error = mpv_command_node_async(mpv_, Tag(ticket_, kLoad), &command); error < 0)
      Fail(MediaErrorCode::OpenFailed, mpv_error_string(error));
  }

  void Unload() {
    // A zero ticket makes HandleReply and Ours ignore whatever libmpv still reports about the old
    // entry.
    ticket_ = 0;
    entry_ = -1;
    opened_ = false;
    Stop();
  }

  void SetPaused(bool paused) {
    if (!mpv_) return;
    int flag = paused ? 1 : 0;
    mpv_set_property_async(mpv_, 0, "pause", MPV_FORMAT_FLAG, &flag);
  }

  void Seek(uint64_t ticket, TimeSpan position) {
    // A seek for an opening that has since been replaced is dropped.
    if (!mpv_ || ticket != ticket_) return;
    // While set, time-pos reports are held back; PLAYBACK_RESTART or a failed seek reply clears
    // it.
    seeking_ = true;
    mpv_node args[3]{};
    args[0].format = MPV_FORMAT_STRING;
    args[0].u.string = const_cast<char*>("seek");
    args[1].format = MPV_FORMAT_DOUBLE;
    // Ticks to seconds: 25,000,000 becomes 2.5.
    args[1].u.double_ = static_cast<double>(position.count()) / 1e7;
    args[2].format = MPV_FORMAT_STRING;
    args[2].u.string = const_cast<char*>("absolute+exact");
    mpv_node_list list{3, args, nullptr};
    mpv_node command{};
    command.format = MPV_FORMAT_NODE_ARRAY;
    command.u.list = &list;
    // If libmpv cannot queue the seek, completion is reported at once instead of never.
    if (mpv_command_node_async(mpv_, Tag(ticket_, kSeek), &command) < 0) SeekDone();
  }

  void SetDouble(const char* name, double value) {
    // Sent with userdata 0, so its reply decodes to ticket 0 and is ignored.
    if (mpv_) mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_DOUBLE, &value);
  }

  void SetLooping(bool looping) {
    if (!mpv_) return;
    const char* value = looping ? "inf" : "no";
    // For MPV_FORMAT_STRING the data is the address of a char pointer, not the string; "inf"
    // repeats the current file without end.
    mpv_set_property_async(mpv_, 0, "loop-file", MPV_FORMAT_STRING, &value);
  }

 private:
  void Run() {
    // Recorded before anything else so OnServiceThread is true in every task.
    threadId_ = std::this_thread::get_id();
    mpv_handle* created = CreatePlayer();
    {
      std::lock_guard lock(mutex_);
      // Published under the lock so Post and Close can wake mpv_wait_event. A null here leaves the
      // loop on the condition variable, where queued tasks still run and Open reports
      // EngineFailed.
      mpv_ = created;
      handle_ = created;
    }
    for (;;) {
      if (!RunTasks()) break;
      if (!mpv_) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        continue;
      }
      // Blocks without a timeout; Post, Close and libmpv events end the wait.
      mpv_event* event = mpv_wait_event(mpv_, -1);
      {
        std::lock_guard lock(mutex_);
        // Checked after every wake so that nothing arriving during closing is handled.
        if (stopping_) break;
      }
      if (event->event_id != MPV_EVENT_NONE) Handle(*event);
    }
  }

  // False once closing began; tasks queued then are dropped unrun.
  bool RunTasks() {
    // Tasks are swapped out under the lock and run without it, so a task may itself Post or Close
    // without deadlock.
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      batch.swap(tasks_);
    }
    for (auto& task : batch) {
      {
        std::lock_guard lock(mutex_);
        // Rechecked before each task: a task that closed the service keeps the rest of the batch
        // from running.
        if (stopping_) return false;
      }
      task();
    }
    return true;
  }

  mpv_handle* CreatePlayer() {
    // Any failed step destroys the half-made player and returns null, which Run keeps and Open
    // later reports as an engine failure.
    mpv_handle* mpv = mpv_create();
    if (!mpv) return nullptr;
    bool ok = ApplyPlaybackRestrictions(mpv);
    // The && chain stops at the first option libmpv rejects.
    for (const auto& [name, value] : kStartOptions) ok = ok && mpv_set_option_string(mpv, name, value) >= 0;
    if (ok && !audioOutput_.empty()) ok = mpv_set_option_string(mpv, "ao", audioOutput_.c_str()) >= 0;
    if (!ok || mpv_initialize(mpv) < 0) {
      mpv_terminate_destroy(mpv);
      return nullptr;
    }
    // Observed with userdata 0; changes reach HandleProperty only while Ours holds.
    mpv_observe_property(mpv, 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, 0, "cache-buffering-state", MPV_FORMAT_INT64);
    mpv_observe_property(mpv, 0, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    return mpv;
  }

  void Destroy() {
    // Also reached from the shutdown event; mpv_ is nulled so service-thread methods see no player
    // afterwards.
    if (mpv_) mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
  }

  void Stop() {
    if (!mpv_) return;
    // Asynchronous; the entry's end arrives later as an END_FILE event with a stop reason, which
    // HandleEnd does not report.
    const char* args[] = {"stop", nullptr};
    mpv_command_async(mpv_, 0, args);
  }

  template <typename F>
  void Report(F&& report) {
    // Dropped when the owner of the events is gone.
    if (auto events = events_.lock()) report(*events);
  }

  void Fail(MediaErrorCode code, const std::string& detail) {
    const uint64_t ticket = ticket_;
    // Clearing entry_ makes Ours false, so no later property or end event is reported for this
    // opening.
    entry_ = -1;
    opened_ = false;
    // Audio output and engine failures concern the whole player and carry no ticket; every other
    // code fails only the opening named by the ticket.
    if (code == MediaErrorCode::AudioOutputFailed || code == MediaErrorCode::EngineFailed)
      Report([&](BackendEvents& e) { e.OnEngineFailed(code, detail); });
    else
      Report([&](BackendEvents& e) { e.OnOpenFailed(ticket, code, detail); });
  }

  void SeekDone() {
    // Releases the hold on time-pos reports and reports completion under the current ticket.
    seeking_ = false;
    Report([t = ticket_](BackendEvents& e) { e.OnSeekCompleted(t); });
  }

  // The duration's reading finishes the opening.
  void AskDuration() {
    // Asked once per entry, when both the load reply and FILE_LOADED have arrived, whichever comes
    // second; a redirect resets the flag for the entry that takes over.
    if (!opened_ && !askedDuration_) {
      askedDuration_ = true;
      mpv_get_property_async(mpv_, Tag(ticket_, kDuration), "duration", MPV_FORMAT_DOUBLE);
    }
  }

  // True only while an opening is current, its entry is known, and libmpv is playing that entry.
  bool Ours() const { return ticket_ != 0 && entry_ >= 0 && active_ == entry_; }

  void Handle(const mpv_event& event) {
    switch (event.event_id) {
      case MPV_EVENT_COMMAND_REPLY:
      case MPV_EVENT_GET_PROPERTY_REPLY:
        return HandleReply(event);
      case MPV_EVENT_START_FILE:
        // Remembered for every file so Ours can tell whether later events belong to the current
        // opening.
        active_ = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id;
        return;
      case MPV_EVENT_FILE_LOADED:
        // If the load reply has not named the entry yet, HandleReply asks for the duration once it
        // does.
        loaded_ = active_;
        if (Ours()) AskDuration();
        return;
      case MPV_EVENT_END_FILE:
        return HandleEnd(*static_cast<mpv_event_end_file*>(event.data));
      case MPV_EVENT_PLAYBACK_RESTART:
        // Counts only while a seek is running on the opened current entry.
        if (Ours() && opened_ && seeking_) SeekDone();
        return;
      case MPV_EVENT_PROPERTY_CHANGE:
        if (Ours()) HandleProperty(*static_cast<mpv_event_property*>(event.data));
        return;
      case MPV_EVENT_SHUTDOWN:
        // Only a core that stopped on its own gets here: Close ends the loop first.
        Destroy();
        Report([](BackendEvents& e) { e.OnEngineFailed(MediaErrorCode::EngineFailed, ""); });
        return;
      default:
        return;
    }
  }

  void HandleReply(const mpv_event& event) {
    // Unpacks Tag; untagged replies and those of replaced openings are dropped.
    const uint64_t ticket = event.reply_userdata / 4;
    const auto kind = static_cast<ReplyKind>(event.reply_userdata % 4);
    if (ticket == 0 || ticket != ticket_) return;
    if (kind == kLoad) {
      if (event.error < 0) return Fail(MediaErrorCode::OpenFailed, mpv_error_string(event.error));
      const mpv_node& result = static_cast<mpv_event_command*>(event.data)->result;
      if (result.format != MPV_FORMAT_NODE_MAP) return Fail(MediaErrorCode::OpenFailed, "");
      // The entry id is read from the loadfile result map; if it is absent, entry_ stays -1 and
      // the duration is never asked.
      for (int i = 0; i < result.u.list->num; ++i)
        if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
            result.u.list->values[i].format == MPV_FORMAT_INT64)
          entry_ = result.u.list->values[i].u.int64;
      // FILE_LOADED already came for this entry, so the duration can be read now.
      if (entry_ >= 0 && loaded_ == entry_) AskDuration();
    } else if (kind == kSeek) {
      // A refused seek is completed here; an accepted one waits for PLAYBACK_RESTART.
      if (event.error < 0 && seeking_) SeekDone();
    } else if (kind == kDuration && !opened_ && entry_ >= 0) {
      const auto* property = static_cast<mpv_event_property*>(event.data);
      // A failed or non-numeric reading still opens the item, with duration zero.
      duration_ = event.error >= 0 && property->format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property->data) : 0;
      opened_ = true;
      Report([t = ticket_, d = FromSeconds(duration_)](BackendEvents& e) { e.OnOpened(t, d); });
      // Web streams start with a download progress of zero; later values come from
      // demuxer-cache-time.
      if (!isFile_) Report([t = ticket_](BackendEvents& e) { e.OnDownloadProgress(t, 0); });
      // A short item may have played out before its duration was read.
      if (eof_) Report([t = ticket_](BackendEvents& e) { e.OnEnded(t); });
    }
  }

  void HandleEnd(const mpv_event_end_file& end) {
    // Cleared for any entry, so a finished entry no longer counts as playing or loaded.
    if (end.playlist_entry_id == active_) active_ = -1;
    if (end.playlist_entry_id == loaded_) loaded_ = -1;
    // Only the end of the current opening's entry goes further.
    if (ticket_ == 0 || end.playlist_entry_id != entry_) return;
    switch (end.reason) {
      case MPV_END_FILE_REASON_ERROR:
        // For example MPV_ERROR_UNKNOWN_FORMAT becomes UnsupportedFormat and an opening failure;
        // an audio output error becomes an engine failure.
        return Fail(CodeFor(end.error), mpv_error_string(end.error));
      case MPV_END_FILE_REASON_REDIRECT:
        // A web playlist handed over to its first entry; that entry is this opening now.
        if (end.playlist_insert_num_entries > 0) entry_ = end.playlist_insert_id;
        // The new entry must load and have its duration read before the opening is reported.
        askedDuration_ = false;
        return;
      case MPV_END_FILE_REASON_EOF:
        // Reported only if the opening was; entry_ is then cleared so no later event of this entry
        // counts.
        if (opened_) Report([t = ticket_](BackendEvents& e) { e.OnEnded(t); });
        entry_ = -1;
        return;
      // Other reasons, such as the stop issued by Open or Unload, are not reported.
      default:
        return;
    }
  }

  // Events of the current entry; until the opening has been reported only the end counts.
  void HandleProperty(const mpv_event_property& property) {
    const std::string_view name = property.name;
    const uint64_t t = ticket_;
    if (name == "eof-reached") {
      // Tracked even before the opening is reported, so the duration reply can report an end that
      // came first; only a change from false to true reports ended.
      const bool eof = property.format == MPV_FORMAT_FLAG && *static_cast<int*>(property.data);
      if (eof && !eof_ && opened_) Report([t](BackendEvents& e) { e.OnEnded(t); });
      eof_ = eof;
      return;
    }
    if (!opened_) return;
    if (name == "time-pos" && property.format == MPV_FORMAT_DOUBLE) {
      // Positions are held back while a seek is running.
      if (!seeking_)
        Report([t, p = FromSeconds(*static_cast<double*>(property.data))](BackendEvents& e) { e.OnPosition(t, p); });
    } else if (name == "duration" && property.format == MPV_FORMAT_DOUBLE) {
      const double duration = *static_cast<double*>(property.data);
      // Only changes from the last known value are reported; the first value came with the
      // duration reply.
      if (duration != duration_) {
        duration_ = duration;
        Report([t, d = FromSeconds(duration)](BackendEvents& e) { e.OnDurationChanged(t, d); });
      }
    } else if (name == "paused-for-cache" && property.format == MPV_FORMAT_FLAG) {
      Report([t, b = *static_cast<int*>(property.data) != 0](BackendEvents& e) { e.OnBuffering(t, b); });
    } else if (name == "cache-buffering-state" && property.format == MPV_FORMAT_INT64) {
      // libmpv gives a percentage: 45 becomes 0.45.
      Report([t, p = static_cast<double>(*static_cast<int64_t*>(property.data)) / 100](BackendEvents& e) {
        e.OnBufferingProgress(t, p);
      });
    } else if (name == "demuxer-cache-time" && property.format == MPV_FORMAT_DOUBLE && !isFile_ && duration_ > 0) {
      // Only for web streams of known duration: 30 seconds cached of 120 gives 0.25.
      Report([t, p = *static_cast<double*>(property.data) / duration_](BackendEvents& e) {
        e.OnDownloadProgress(t, p);
      });
    }
  }

  std::weak_ptr<BackendEvents> events_;
  std::string audioOutput_;
  std::thread thread_;
  // Atomic because OnServiceThread reads it from any thread while Run writes it once.
  std::atomic<std::thread::id> threadId_{};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  mpv_handle* handle_ = nullptr;  // for waking, under mutex_

  // Service thread only.
  mpv_handle* mpv_ = nullptr;
  uint64_t ticket_ = 0;   // the opening in progress or playing; 0 none
  int64_t entry_ = -1;    // its libmpv playlist entry, once the load was answered
  int64_t active_ = -1;   // the entry libmpv is playing now
  int64_t loaded_ = -1;   // the entry libmpv last finished loading
  // Set once the opening was reported; every report but eof waits for it.
  bool opened_ = false;
  bool askedDuration_ = false;
  bool eof_ = false;
  bool seeking_ = false;
  bool isFile_ = false;
  // Seconds; the last duration reported, and the divisor of download progress.
  double duration_ = 0;
};

// The backend handed out by the engine; it holds the service, so an explicit Close and destruction
// both go through MpvService::Close.
class MpvBackend : public detail::PlaybackBackend {
 public:
  MpvBackend(std::weak_ptr<BackendEvents> events, std::string audioOutput)
      : service_(std::make_shared<MpvService>(std::move(events), std::move(audioOutput))) {
    service_->Start();
  }
  // After an explicit Close this call has no further effect.
  ~MpvBackend() override { service_->Close(); }

  bool Post(std::function<void()> task) override { return service_->Post(std::move(task)); }
  bool OnServiceThread() const override { return service_->OnServiceThread(); }
  void Open(const OpenRequest& request, bool paused) override { service_->Open(request, paused); }
  void Unload() override { service_->Unload(); }
  void SetPaused(bool paused) override { service_->SetPaused(paused); }
  void Seek(uint64_t ticket, TimeSpan position) override { service_->Seek(ticket, position); }
  // Scaled by 100 for libmpv: 0.5 becomes 50.
  void SetVolume(double volume) override { service_->SetDouble("volume", volume * 100); }
  void SetRate(double rate) override { service_->SetDouble("speed", rate); }
  void SetLooping(bool looping) override { service_->SetLooping(looping); }
  void Close() override { service_->Close(); }

 private:
  std::shared_ptr<MpvService> service_;
};

}  // namespace

LibmpvEngine::LibmpvEngine() : LibmpvEngine(Options{}) {}

LibmpvEngine::LibmpvEngine(Options options) : options_(std::move(options)) { UseCNumericLocale(); }

std::unique_ptr<detail::PlaybackBackend> LibmpvEngine::CreateBackend(std::weak_ptr<detail::BackendEvents> events) {
  // Here, on the thread that makes the player, before its libmpv player is created.
  UseCNumericLocale();
  // Each backend gets its own service thread and libmpv player, with the configured audio output.
  return std::make_unique<MpvBackend>(std::move(events), options_.audioOutput);
}

}  // namespace marrowvane::platform::media
