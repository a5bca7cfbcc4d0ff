// The media classes' process-wide state has one owner, however many shared objects link
// the platform library.
#include <gtest/gtest.h>

#include "media_state_probe.h"
#include "platform/media/fake_media_engine.h"

namespace marrowvane::test {
namespace {

namespace media = marrowvane::platform::media;

TEST(MediaState, EveryObjectSeesOneEngineChoiceAndOneCleanUpThread) {
  const auto engine = std::make_shared<media::FakeMediaEngine>();
  {
    media::ScopedMediaEngine scope(engine);
    EXPECT_EQ(media::CurrentMediaEngine().get(), engine.get());
    EXPECT_EQ(EngineSeenByProbe().get(), engine.get());
  }
  EXPECT_NE(EngineSeenByProbe().get(), engine.get());
  EXPECT_EQ(EngineSeenByProbe().get(), media::CurrentMediaEngine().get());

  const std::thread::id here = CleanUpThreadSeenHere();
  EXPECT_NE(here, std::this_thread::get_id());
  EXPECT_EQ(CleanUpThreadSeenByProbe(), here);
}

}  // namespace
}  // namespace marrowvane::test
