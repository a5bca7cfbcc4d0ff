#pragma once

#include "engine/plugin_registrar.h"

#define SOUNDLINE_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
// Registers the audio library with the engine that owns |registrar|.
SOUNDLINE_PLUGIN_EXPORT void SoundlineWindowsPlusPluginRegisterWithRegistrar(MarrowvanePluginRegistrarRef registrar);
}
