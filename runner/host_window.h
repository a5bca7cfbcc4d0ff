#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "win32_window.h"

namespace marrowvane {

// The main window: it runs the engine with the app module and the native services.
class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const EngineProject& project);
  ~HostWindow() override;

  bool HandleWindowMessage(QEvent* message) override;
  ViewController* viewController() const { return viewController_.get(); }
  // Why OnCreate failed, for the message on standard error.
  const std::string& failure() const { return failure_; }
  // Called when the app module refuses to start after the window was made.
  void SetAppFailureHandler(std::function<void(const std::string&)> handler) { onAppFailure_ = std::move(handler); }

 protected:
  bool OnCreate() override;
  void OnCloseRequested(std::function<void()> closed) override;
  void OnWindowDestroyed() override;

 private:
  EngineProject project;
  std::unique_ptr<ViewController> viewController_;
  std::string failure_;
  std::function<void(const std::string&)> onAppFailure_;
};

}  // namespace marrowvane
