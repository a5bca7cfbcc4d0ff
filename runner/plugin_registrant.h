#pragma once

namespace marrowvane {
class Engine;

// Registers the plug-in libraries with the engine. Only the audio library is a
// plug-in; the app module reaches the Qt libraries for the other services directly.
void RegisterAllPlugins(Engine* engine);
}  // namespace marrowvane
