#pragma once

#include <memory>
#include <string>
#include <vector>

#include "binary_messenger.h"
#include "texture_registrar.h"

// The handle a plug-in library's exported registration function receives.
extern "C" {
typedef struct MarrowvanePluginRegistrar* MarrowvanePluginRegistrarRef;
}

namespace marrowvane {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// What one plug-in may use of the engine. The registrar owns the plug-ins added to
// it and destroys them, last added first, when the engine shuts down.
class PluginRegistrar {
 public:
  PluginRegistrar(std::string name, BinaryMessenger* messenger, TextureRegistrar* textures)
      : name_(std::move(name)), messenger_(messenger), textures_(textures) {}
  ~PluginRegistrar();

  const std::string& name() const { return name_; }
  BinaryMessenger* messenger() const { return messenger_; }
  TextureRegistrar* texture_registrar() const { return textures_; }
  void AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

  MarrowvanePluginRegistrarRef ref() { return reinterpret_cast<MarrowvanePluginRegistrarRef>(this); }
  static PluginRegistrar* FromRef(MarrowvanePluginRegistrarRef ref) { return reinterpret_cast<PluginRegistrar*>(ref); }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
  TextureRegistrar* textures_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace marrowvane
