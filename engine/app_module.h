#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace marrowvane {

class BinaryMessenger;
class TextureRegistrar;

// What the engine gives the app module when it starts it.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // The app module's side of the channels.
  virtual BinaryMessenger& messenger() = 0;
  virtual TextureRegistrar& textures() = 0;
  // Puts |root| into the view, which then owns it.
  virtual void SetContent(QWidget* root) = 0;
  virtual QWidget* view() = 0;
  virtual const std::vector<std::string>& arguments() const = 0;
  // Runs |callback| once on the platform thread after the next frame is drawn.
  virtual void AddNextFrameCallback(std::function<void()> callback) = 0;

  // Called once when the window closes, after the app's content is gone: the app lets
  // the work its screens started end, then calls |done| (platform thread). The engine
  // waits for that, a bounded time at most, before the plug-ins go and the program
  // ends. Without a handler the engine goes on at once.
  using CloseHandler = std::function<void(std::function<void()> done)>;
  virtual void SetCloseHandler(CloseHandler handler) = 0;
};

// The app module exports this; it returns false when the app cannot start.
using AppEntryPoint = bool (*)(AppHost* host);
inline constexpr const char* kDefaultAppEntryPoint = "MarrowvaneAppMain";

}  // namespace marrowvane
