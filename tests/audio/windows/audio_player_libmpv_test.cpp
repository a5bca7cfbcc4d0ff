// One road through the real media engine: libmpv with its null audio output.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

#include "media_fixture.h"
#include "platform/media/libmpv_engine.h"
#include "soundline_app.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

namespace media = marrowvane::platform::media;

TEST(AudioPlayerOnLibmpv, LoadsPlaysToTheEndAndDisposes) {
  media::ScopedMediaEngine scope(std::make_shared<media::LibmpvEngine>(media::LibmpvEngine::Options{"null"}));
  SoundlineApp app;
  app.Init("mpv");
  const QString wave = QDir(PrivateHome()).filePath("one second.wav");
  WriteSineWave(wave, 1.0);
  const std::string uri = QString::fromStdU16String(FileAddress(wave)).toStdString();

  app.Call("mpv", "load", EncodableMap{{"audioSource", Progressive("w", uri)}}, "load");
  const auto load = app.WaitForReply("load");
  ASSERT_TRUE(load && load->ok()) << (load ? load->code + " " + load->message : "no answer");
  const EncodableValue* duration = FindKey(load->value, "duration");
  ASSERT_TRUE(duration && duration->AsInteger());
  EXPECT_NEAR(static_cast<double>(*duration->AsInteger()), 1000000.0, 1000.0);

  app.Call("mpv", "play", EncodableMap{}, "play");
  const auto play = app.WaitForReply("play");
  ASSERT_TRUE(play && play->ok());
  // The play call is answered by the end of the list, after the completed state went out.
  const auto before = app.EventBefore("mpv", "play");
  ASSERT_TRUE(before);
  EXPECT_EQ(IntOf(*before, "processingState"), 4);
  EXPECT_EQ(IntOf(*before, "currentIndex"), 0);

  EXPECT_TRUE(app.Ask("mpv", "dispose").ok());
  EXPECT_EQ(app.Ask("mpv", "play").code, "disposed");
}

}  // namespace
}  // namespace marrowvane::test
