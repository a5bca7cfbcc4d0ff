#include "media_state_probe.h"

namespace marrowvane::test {

std::shared_ptr<platform::media::MediaEngine> EngineSeenByProbe() { return platform::media::CurrentMediaEngine(); }

std::thread::id CleanUpThreadSeenByProbe() { return CleanUpThreadSeenHere(); }

}  // namespace marrowvane::test
