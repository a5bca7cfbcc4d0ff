/*
 * Connects the global method channel to the plug-in and keeps the players it creates. Registration
 * builds the plug-in and its shared dispatcher, installs a handler that forwards each call with
 * the messenger to HandlePluginMethodCall, then hands ownership to the registrar. Calls are routed
 * by method name to init, dispose-one or dispose-all. Every disposal calls Dispose while the
 * player is still listed and CloseChannel only after it has left the list.
 */
#include "soundline_windows_plus_plugin.h"

#include <algorithm>
#include <utility>

#include "platform/media/platform_error.h"
#include "soundline_windows_plus_plugin_c_api.h"

namespace soundline {

using marrowvane::EncodableMap;
using marrowvane::MethodCall;
using marrowvane::MethodResult;

void SoundlineWindowsPlusPlugin::RegisterWithRegistrar(marrowvane::PluginRegistrar* registrar) {
  marrowvane::BinaryMessenger* messenger = registrar->messenger();
  auto channel = std::make_unique<marrowvane::MethodChannel>(messenger, "com.tessmar.soundline.methods");
  auto plugin = std::make_unique<SoundlineWindowsPlusPlugin>(std::make_shared<slwin::PlatformThreadDispatcher>());
  // The handler holds a raw plug-in pointer and the messenger. The plug-in owns the channel, and
  // its destructor drops the channel before anything else.
  channel->SetMethodCallHandler([plugin = plugin.get(), messenger](const MethodCall& call,
                                                                   std::unique_ptr<MethodResult> result) {
    plugin->HandlePluginMethodCall(messenger, call, std::move(result));
  });
  // The channel is stored only after the handler is set, so the plug-in owns the registration for
  // as long as it lives.
  plugin->channel_ = std::move(channel);
  registrar->AddPlugin(std::move(plugin));
}

SoundlineWindowsPlusPlugin::SoundlineWindowsPlusPlugin(std::shared_ptr<slwin::PlatformThreadDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)) {}

SoundlineWindowsPlusPlugin::~SoundlineWindowsPlusPlugin() {
  channel_.reset();  // no new calls; it leaves a messenger that is already gone alone
  // Players are disposed while the dispatcher still runs; it is shut down only afterwards.
  DisposeAllPlayers();
  dispatcher_->Shutdown();
  dispatcher_.reset();
}

void SoundlineWindowsPlusPlugin::HandlePluginMethodCall(marrowvane::BinaryMessenger* messenger, const MethodCall& call,
                                                        std::unique_ptr<MethodResult> result) {
  // Anything but a map, including no arguments at all, is rejected before the method name is
  // looked at.
  const auto* arguments = call.arguments.Get<EncodableMap>();
  if (!arguments) {
    result->Error("argument_error", "arguments must be a map");
    return;
  }
  // Looked up afresh on each use; it yields null when "id" is missing or is not a string.
  const auto id = [&]() -> const std::string* {
    const auto* value = marrowvane::FindKey(*arguments, "id");
    return value ? value->Get<std::string>() : nullptr;
  };
  if (call.method == "init") {
    if (!id()) return (void)result->Error("argument_error", "id argument missing");
    // InitPlayer answers the call itself, on success and on every failure.
    InitPlayer(messenger, *id(), *result);
  } else if (call.method == "disposePlayer") {
    if (!id()) return (void)result->Error("argument_error", "id argument missing");
    DisposePlayer(*id());
    // Answers success even when no player has that id.
    result->Success(EncodableMap{});
  } else if (call.method == "disposeAllPlayers") {
    DisposeAllPlayers();
    result->Success(EncodableMap{});
  } else {
    result->NotImplemented();
  }
}

void SoundlineWindowsPlusPlugin::InitPlayer(marrowvane::BinaryMessenger* messenger, const std::string& id,
                                            MethodResult& result) {
  // The older player of this id lets go of the channel names before the new one takes them.
  DisposePlayer(id);
  try {
    // Construction and Initialize may both throw. The player joins players_ only once both
    // succeed, and the older player of this id is already gone, so a failed init leaves no player
    // for the id.
    auto player = std::make_shared<slwin::AudioPlayer>(id, messenger, dispatcher_);
    player->Initialize();
    players_.push_back(std::move(player));
    result.Success(EncodableMap{});
  } catch (const marrowvane::platform::media::PlatformError& e) {
    result.Error("init_error", e.what());
  } catch (const std::exception& e) {
    result.Error("init_error", e.what());
  } catch (...) {
    result.Error("init_error", "Unknown error initializing player");
  }
}

void SoundlineWindowsPlusPlugin::DisposePlayer(const std::string& id) {
  const auto at = std::find_if(players_.begin(), players_.end(), [&](const auto& p) { return p->id() == id; });
  if (at == players_.end()) return;
  // A copy keeps the player alive across erase, so CloseChannel runs on a live object that is no
  // longer listed.
  const std::shared_ptr<slwin::AudioPlayer> player = *at;
  player->Dispose();
  players_.erase(at);
  player->CloseChannel();
}

// In list order; held calls are answered as each player goes.
void SoundlineWindowsPlusPlugin::DisposeAllPlayers() {
  // Every player is disposed before any channel closes. std::exchange empties players_ first, so
  // the second loop walks the old list and players_ ends up empty.
  for (const auto& player : players_) player->Dispose();
  for (const auto& player : std::exchange(players_, {})) player->CloseChannel();
}

}  // namespace soundline

// Exported C entry point: turns the engine's opaque registrar reference into the registrar object
// and registers the plug-in.
void SoundlineWindowsPlusPluginRegisterWithRegistrar(MarrowvanePluginRegistrarRef registrar) {
  soundline::SoundlineWindowsPlusPlugin::RegisterWithRegistrar(marrowvane::PluginRegistrar::FromRef(registrar));
}
