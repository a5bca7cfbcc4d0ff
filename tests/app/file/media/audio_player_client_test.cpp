// The audio channels' client against a fake of the audio library.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUuid>

#include "app/file/media/audio_player_client.h"
#include "tests/app/core/await.h"
#include "tests/app/file/fake_soundline_server.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using namespace std::chrono_literals;
using State = AudioPlayerClient::ProcessingState;

// A stored name with blanks, "#" and "%" to test how the URI is encoded.
const QString kSong = QStringLiteral("/home/ada/Documents/quon_audio/quon_1712345678901234_My #1 100% mix.mp3");

// Returns "code: message" for an AudioPlayerError, or an empty string on success; other exceptions
// pass through.
std::string codeOf(QCoro::Task<> task) {
  try {
    Await(std::move(task));
  } catch (const AudioPlayerError& error) {
    return error.code() + ": " + error.what();
  }
  return {};
}

TEST(AudioPlayerClient, FirstLoadMakesThePlayerListensAndLoadsOneFile) {
  FakeSoundlineServer server;
  AudioPlayerClient client(&server.app());
  EXPECT_FALSE(client.source());
  const QUuid id(client.id());
  // The client's id is a random (version 4) UUID of the DCE variant and exists before any call.
  EXPECT_EQ(id.version(), QUuid::Random);
  EXPECT_EQ(id.variant(), QUuid::DCE);

  Await(client.setFilePath(kSong));
  // One setFilePath does all of this: init, then listening on both event channels, then the load.
  EXPECT_EQ(server.sequence(), (std::vector<std::string>{"init", "events listen", "data listen", "player load"}));
  EXPECT_EQ(TextAt(server.calls()[0].arguments, "id"), client.id().toStdString());
  EXPECT_EQ(server.calls()[1].channel, "com.tessmar.soundline.events." + client.id().toStdString());
  EXPECT_EQ(server.calls()[2].channel, "com.tessmar.soundline.data." + client.id().toStdString());
  // Each of the player's channels is named after the client's id.
  EXPECT_EQ(server.calls()[3].channel, "com.tessmar.soundline.methods." + client.id().toStdString());

  const EncodableValue& load = server.calls()[3].arguments;
  ASSERT_TRUE(At(load, "initialPosition") && At(load, "initialIndex"));
  // Both keys are sent, with null values.
  EXPECT_TRUE(At(load, "initialPosition")->IsNull());
  EXPECT_TRUE(At(load, "initialIndex")->IsNull());
  const EncodableValue* root = At(load, "audioSource");
  ASSERT_TRUE(root);
  EXPECT_EQ(TextAt(*root, "type"), "concatenating");
  EXPECT_EQ(QUuid(QString::fromStdString(TextAt(*root, "id"))).version(), QUuid::Random);
  ASSERT_TRUE(At(*root, "shuffleOrder") && At(*root, "children"));
  // The shuffle order lists the single child's index, 0.
  EXPECT_EQ(*At(*root, "shuffleOrder"), EncodableValue(EncodableList{EncodableValue(int32_t{0})}));
  const auto* children = At(*root, "children")->Get<EncodableList>();
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 1u);
  const EncodableValue& child = children->front();
  EXPECT_EQ(TextAt(child, "type"), "progressive");
  EXPECT_EQ(QUuid(QString::fromStdString(TextAt(child, "id"))).version(), QUuid::Random);
  // Root and child each get their own random id.
  EXPECT_NE(TextAt(child, "id"), TextAt(*root, "id"));
  ASSERT_TRUE(At(child, "headers"));
  EXPECT_TRUE(At(child, "headers")->IsNull());
  const std::string uri = TextAt(child, "uri");
  // Blanks, "#" and "%" become %20, %23 and %25, and toLocalFile turns the URI back into the same
  // path.
  EXPECT_EQ(uri, "file:///home/ada/Documents/quon_audio/quon_1712345678901234_My%20%231%20100%25%20mix.mp3");
  EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile(), kSong);

  EXPECT_EQ(client.source(), kSong);
  // The fake's default 5 000 000 µs arrives as 5 s.
  EXPECT_EQ(client.duration(), 5s);
  EXPECT_EQ(client.playerState().processingState, State::Ready);
  // After the load the player is ready but not playing.
  EXPECT_FALSE(client.playerState().playing);
}

TEST(AudioPlayerClient, ControlsReachThePlayersChannelAndItsStateComesBack) {
  FakeSoundlineServer server;
  AudioPlayerClient client(&server.app());
  Await(client.setFilePath(kSong));

  // play() is not awaited, and the fake holds its answer until pause, complete or disposal.
  client.play();
  ASSERT_TRUE(RunUntil([&] { return client.playerState().playing; }));
  EXPECT_EQ(server.heldPlays(), 1u);  // nobody waits for its answer
  // The position moves on between the library's reports.
  const TimeSpan before = client.position().value_or(0s);
  ASSERT_TRUE(RunUntil([&] { return client.position().value_or(0s) >= before + 150ms; }));

  // Pausing answers the held play, so none remain.
  Await(client.pause());
  EXPECT_FALSE(client.playerState().playing);
  EXPECT_EQ(server.heldPlays(), 0u);

  Await(client.seek(2500ms));
  // 2500 ms goes out as 2 500 000 µs with a null index.
  EXPECT_EQ(*At(server.last("seek")->arguments, "position"), EncodableValue(int64_t{2'500'000}));
  ASSERT_TRUE(At(server.last("seek")->arguments, "index"));
  EXPECT_TRUE(At(server.last("seek")->arguments, "index")->IsNull());
  EXPECT_EQ(client.position(), 2500ms);  // paused: no carrying forward

  server.complete();
  ASSERT_TRUE(RunUntil([&] { return client.playerState().processingState == State::Completed; }));
  // complete() sets the position to the duration, so the client reports 5 s.
  EXPECT_EQ(client.position(), 5s);
}

TEST(AudioPlayerClient, DisposeReleasesTheNativePlayerOnlyWhenOneWasMade) {
  FakeSoundlineServer server;
  { AudioPlayerClient unused(&server.app()); }
  RunFor(20ms);
  EXPECT_TRUE(server.calls().empty());

  std::string id;
  {
    AudioPlayerClient client(&server.app());
    id = client.id().toStdString();
    Await(client.setFilePath(kSong));
  }
  ASSERT_TRUE(RunUntil([&] { return server.count("disposePlayer") == 1; }));
  EXPECT_EQ(TextAt(server.last("disposePlayer")->arguments, "id"), id);
  const auto sequence = server.sequence();
  // On destruction both event streams are cancelled before the player is disposed.
  EXPECT_EQ(std::vector<std::string>(sequence.end() - 3, sequence.end()),
            (std::vector<std::string>{"events cancel", "data cancel", "disposePlayer"}));
}

TEST(AudioPlayerClient, FailuresEndTheCallWithTheLibrarysCode) {
  {
    FakeSoundlineServer server;
    server.loadError = "Could not open";
    AudioPlayerClient client(&server.app());
    // The fake's code "1" and its text reach the caller as the error's code and message.
    EXPECT_EQ(codeOf(client.setFilePath(kSong)), "1: Could not open");
    EXPECT_FALSE(client.source());  // the next play tries the load again
    server.loadError.reset();
    Await(client.setFilePath(kSong));
    // The retry reuses the player from the first attempt: one init, two loads.
    EXPECT_EQ(server.count("init"), 1u);
    EXPECT_EQ(server.count("load"), 2u);
  }
  {
    FakeSoundlineServer server;
    server.serveInit = false;
    AudioPlayerClient client(&server.app());
    // With init unserved, the call fails before any load.
    EXPECT_EQ(codeOf(client.setFilePath(kSong)), "not_implemented: init is not served");
  }
  {
    AudioPlayerClient client(nullptr);
    // Only the first 10 characters, the length of "no_channel", are compared.
    EXPECT_EQ(codeOf(client.setFilePath(kSong)).substr(0, 10), "no_channel");
  }
}

TEST(AudioPlayerClient, AHeldLoadEndsAsDisposedWhenTheClientGoes) {
  FakeSoundlineServer server;
  server.holdLoad = true;
  auto client = std::make_unique<AudioPlayerClient>(&server.app());
  // "pending" marks a call that has not finished; success clears it and a failure stores the
  // error's code.
  std::string failure = "pending";
  auto load = [&]() -> QCoro::Task<> {
    try {
      co_await client->setFilePath(kSong);
      failure.clear();
    } catch (const AudioPlayerError& error) {
      failure = error.code();
    }
  };
  auto running = load();
  ASSERT_TRUE(RunUntil([&] { return server.count("load") == 1; }));
  // The client goes while its load is still held.
  client.reset();
  ASSERT_TRUE(RunUntil([&] { return failure != "pending"; }));
  // The waiting call ends with code "disposed", and the player is still disposed exactly once.
  EXPECT_EQ(failure, "disposed");
  EXPECT_EQ(server.count("disposePlayer"), 1u);
}

TEST(AudioPlayerClient, TwoLoadsAtOnceLoadOnce) {
  FakeSoundlineServer server;
  server.holdLoad = true;
  AudioPlayerClient client(&server.app());
  int finished = 0;
  auto load = [&]() -> QCoro::Task<> {
    co_await client.setFilePath(kSong);
    ++finished;
  };
  auto first = load();
  // Both calls start before the held load is answered, so the second has to join the first.
  auto second = load();
  ASSERT_TRUE(RunUntil([&] { return server.count("load") == 1; }));
  // One answer finishes both calls.
  server.answerLoad();
  ASSERT_TRUE(RunUntil([&] { return finished == 2; }));
  EXPECT_EQ(server.count("init"), 1u);
  EXPECT_EQ(server.count("load"), 1u);
}

}  // namespace
}  // namespace marrowvane::test
