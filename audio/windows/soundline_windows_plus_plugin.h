#pragma once

#include "engine/plugin_registrar.h"

namespace soundline {

// The audio library's plug-in object; the registrar owns it.
class SoundlineWindowsPlusPlugin : public marrowvane::Plugin {
 public:
  static void RegisterWithRegistrar(marrowvane::PluginRegistrar* registrar);
  explicit SoundlineWindowsPlusPlugin(marrowvane::PluginRegistrar* registrar);
  ~SoundlineWindowsPlusPlugin() override;

 private:
  marrowvane::PluginRegistrar* registrar_;
};

}  // namespace soundline
