// The player's method channel: every method's arguments are read and checked before any
// effect, then the effect runs, the state goes out, and the call is answered.
#include <cmath>

#include "audio/windows/argument_error.h"
#include "audio_player.h"
#include "player_errors.h"

namespace slwin {

using marrowvane::EncodableMap;
using marrowvane::MethodCall;
using marrowvane::MethodResult;

namespace {

bool IsPlaylistMutation(const std::string& method) {
  // These three methods change the playlist tree and go through ApplyPlaylistMutation.
  return method == "concatenatingInsertAll" || method == "concatenatingRemoveRange" ||
         method == "concatenatingMove";
}

int32_t RequireMode(const EncodableMap& arguments, const std::string& key, int64_t highest) {
  const int64_t mode = RequireInt(arguments, key);
  // loopMode accepts 0 to 2, and shuffleMode accepts 0 to 1.
  if (mode < 0 || mode > highest) throw ArgumentError("Invalid playback mode");
  return static_cast<int32_t>(mode);
}

void Unsupported(MethodResult& result, const std::string& method) {
  result.Error("unsupported", method + " is not supported on Windows");
}

}  // namespace

void AudioPlayer::HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  // A disposed player still answers every call until its channel is closed.
  if (disposed_) {
    result->Error("disposed", "Player has been disposed");
    return;
  }
  const auto* found = call.arguments.Get<EncodableMap>();
  // Every method, even one that reads no arguments, must receive a map.
  if (!found) {
    result->Error("argument_error", "Method arguments must be a map");
    return;
  }
  const EncodableMap& arguments = *found;
  const std::string& method = call.method;

  // The state goes out before the answer; held calls that the method ends are answered
  // after it too, also when sending it failed.
  const auto broadcastAndAnswer = [&](bool endsHeldPlays) {
    try {
      BroadcastPlaybackEvent({});
    } catch (...) {
      if (endsHeldPlays) CompletePendingPlays();
      throw;
    }
    if (endsHeldPlays) CompletePendingPlays();
    result->Success(EncodableMap{});
  };

  try {
    if (method == "load") {
      AudioSourceNode tree = ParseAudioSource(RequireMap(arguments, "audioSource"), 0);
      const int64_t initialIndex = OptionalInt(arguments, "initialIndex", 0);
      const int64_t initialPosition = OptionalInt(arguments, "initialPosition", 0);
      // The result moves into the held load, which is answered when the list opens or fails, or
      // when the load is replaced or the player disposed.
      StartLoad(std::move(tree), initialIndex, initialPosition, std::move(result));
    } else if (method == "play") {
      // Play takes result by reference and moves it into the held plays, leaving it empty, which
      // the catch below relies on.
      Play(result);
    } else if (method == "pause") {
      Pause();
      // Pause and stop end the held plays.
      broadcastAndAnswer(true);
    } else if (method == "stop") {
      Stop();
      broadcastAndAnswer(true);
    } else if (method == "setVolume") {
      const double volume = RequireDouble(arguments, "volume");
      if (!std::isfinite(volume) || volume < 0 || volume > 1) throw ArgumentError("Invalid volume or speed");
      SetVolume(volume);
      broadcastAndAnswer(false);
    } else if (method == "setSpeed") {
      const double speed = RequireDouble(arguments, "speed");
      if (!std::isfinite(speed) || !(speed > 0)) throw ArgumentError("Invalid volume or speed");
      SetSpeed(speed);
      broadcastAndAnswer(false);
    } else if (method == "setPitch") {
      // Only the default pitch of 1.0 is accepted; any other value is answered as unsupported.
      if (RequireDouble(arguments, "pitch") != 1.0) return Unsupported(*result, method);
      result->Success(EncodableMap{});
    } else if (method == "setSkipSilence") {
      if (RequireBool(arguments, "enabled")) return Unsupported(*result, method);
      result->Success(EncodableMap{});
    } else if (method == "setLoopMode") {
      SetLoopMode(RequireMode(arguments, "loopMode", 2));
      broadcastAndAnswer(false);
    } else if (method == "setShuffleMode") {
      SetShuffleMode(RequireMode(arguments, "shuffleMode", 1));
      broadcastAndAnswer(false);
    } else if (method == "setShuffleOrder") {
      SetShuffleOrder(ParseAudioSource(RequireMap(arguments, "audioSource"), 0));
      broadcastAndAnswer(false);
    } else if (method == "seek") {
      const int64_t index = OptionalInt(arguments, "index", -1);
      const int64_t position = OptionalInt(arguments, "position", 0);
      // An index of -1 seeks within the current item; any index at or past the leaf count is
      // rejected.
      if (index < -1 || (index >= 0 && index >= static_cast<int64_t>(leaves_.size())) || position < 0)
        throw ArgumentError("Invalid seek index or position");
      Seek(index, position);
      broadcastAndAnswer(false);
    } else if (IsPlaylistMutation(method)) {
      ApplyPlaylistMutation(method, arguments);
      broadcastAndAnswer(false);
    } else if (method == "setAndroidAudioAttributes") {
      // This has no effect here; it only answers with the current state.
      broadcastAndAnswer(false);
    } else if (method == "dispose") {
      Dispose();
      result->Success(EncodableMap{});
    } else {
      result->NotImplemented();
    }
  } catch (...) {
    const ErrorReply reply = DescribeError(std::current_exception());
    // An empty result means the call is already held, so the failure path answers it.
    if (result)
      result->Error(reply.code, reply.message);
    else
      FailPlayback(reply.message);  // the call is held as the pending load or a pending play
  }
}

}  // namespace slwin
