#include "soundline_windows_plus_plugin.h"

#include <memory>

#include "soundline_windows_plus_plugin_c_api.h"

namespace soundline {

// The channel protocol is served once the player is built; until then the channels
// have no handler and every call answers not-implemented.
void SoundlineWindowsPlusPlugin::RegisterWithRegistrar(marrowvane::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<SoundlineWindowsPlusPlugin>(registrar));
}

SoundlineWindowsPlusPlugin::SoundlineWindowsPlusPlugin(marrowvane::PluginRegistrar* registrar) : registrar_(registrar) {}

SoundlineWindowsPlusPlugin::~SoundlineWindowsPlusPlugin() = default;

}  // namespace soundline

void SoundlineWindowsPlusPluginRegisterWithRegistrar(MarrowvanePluginRegistrarRef registrar) {
  soundline::SoundlineWindowsPlusPlugin::RegisterWithRegistrar(marrowvane::PluginRegistrar::FromRef(registrar));
}
