/*
 * Runs the engine's view inside the main window. Once the native window exists, OnCreate builds
 * the view controller at the client area's size, registers the plug-ins and native services on the
 * engine's messenger, and attaches the view. Closing hands the controller a callback to run once
 * the app has wound down; destroying the window drops the controller.
 */
#include "host_window.h"

#include <QEvent>

#include "native_services.h"
#include "plugin_registrant.h"

namespace marrowvane {

HostWindow::HostWindow(const EngineProject& project) : project(project) {}

HostWindow::~HostWindow() { viewController_.reset(); }

bool HostWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const QRect frame = GetClientArea();
  viewController_ = std::make_unique<ViewController>(frame.width(), frame.height(), project,
                                                     [this](const std::string& why) {
                                                       if (onAppFailure_) onAppFailure_(why);
                                                     });
  // Without an engine or a view nothing below can run; the controller's error is kept for
  // failure().
  if (!viewController_->engine() || !viewController_->view()) {
    failure_ = viewController_->error();
    return false;
  }
  Engine* engine = viewController_->engine();
  RegisterAllPlugins(engine);

  BinaryMessenger* messenger = &engine->host_messenger();
  CreateKeyboardTriggerMonitor(messenger);
  CreateQuonOcr(messenger);
  RegisterQuonClipboard(messenger);

  AttachContent(viewController_->view());
  // The window is shown only when the engine draws its first frame, which ForceRedraw then asks
  // for.
  engine->SetNextFrameCallback([this] { ShowNormal(); });
  viewController_->ForceRedraw();
  return true;
}

bool HostWindow::HandleWindowMessage(QEvent* message) {
  if (viewController_) {
    // When the controller returns an answer, the event ends there and the base window never sees
    // it.
    if (auto handled = viewController_->HandleTopLevelWindowEvent(message)) return *handled;
  }
  if (message->type() == QEvent::ApplicationFontChange && viewController_ && viewController_->engine())
    viewController_->engine()->ReloadSystemFonts();
  return Win32Window::HandleWindowMessage(message);
}

void HostWindow::OnCloseRequested(std::function<void()> closed) {
  // The app ends its work first; the engine and the plug-ins go after.
  if (viewController_) viewController_->Close(std::move(closed));
  else closed();
}

void HostWindow::OnWindowDestroyed() { viewController_.reset(); }

}  // namespace marrowvane
