#include "plugin_registrant.h"

#include "audio/windows/soundline_windows_plus_plugin_c_api.h"
#include "engine/engine.h"

namespace marrowvane {

void RegisterAllPlugins(Engine* engine) {
  SoundlineWindowsPlusPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin("SoundlineWindowsPlusPlugin"));
}

}  // namespace marrowvane
