#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/media/media_engine.h"
#include "platform/media/playback_backend.h"

namespace marrowvane::test {

// Answers from a shared object of its own that links the platform library, as the
// plug-in and the app module do: what it sees of the media classes' process-wide state.
std::shared_ptr<platform::media::MediaEngine> EngineSeenByProbe();
std::thread::id CleanUpThreadSeenByProbe();

// The thread that runs a clean-up job handed over from where this is compiled.
inline std::thread::id CleanUpThreadSeenHere() {
  auto done = std::make_shared<std::promise<std::thread::id>>();
  auto answer = done->get_future();
  platform::media::detail::Reap([done] { done->set_value(std::this_thread::get_id()); });
  return answer.get();
}

}  // namespace marrowvane::test
