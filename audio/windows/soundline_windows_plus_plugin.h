#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/windows/platform_thread_dispatcher.h"
#include "audio/windows/player/audio_player.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

namespace soundline {

// The audio library's plug-in object: the global channel "com.tessmar.soundline.methods"
// ("init", "disposePlayer", "disposeAllPlayers"), the players it made, in order of
// creation, and the one dispatcher they share. The registrar owns it; destroying it
// disposes every player (held calls are answered) and shuts the dispatcher down.
// Platform thread only.
class SoundlineWindowsPlusPlugin : public marrowvane::Plugin {
 public:
  static void RegisterWithRegistrar(marrowvane::PluginRegistrar* registrar);

  explicit SoundlineWindowsPlusPlugin(std::shared_ptr<slwin::PlatformThreadDispatcher> dispatcher);
  ~SoundlineWindowsPlusPlugin() override;

 private:
  void HandlePluginMethodCall(marrowvane::BinaryMessenger* messenger, const marrowvane::MethodCall& call,
                              std::unique_ptr<marrowvane::MethodResult> result);
  void InitPlayer(marrowvane::BinaryMessenger* messenger, const std::string& id, marrowvane::MethodResult& result);
  void DisposePlayer(const std::string& id);
  void DisposeAllPlayers();

  std::vector<std::shared_ptr<slwin::AudioPlayer>> players_;
  std::shared_ptr<slwin::PlatformThreadDispatcher> dispatcher_;
  std::unique_ptr<marrowvane::MethodChannel> channel_;
};

}  // namespace soundline
