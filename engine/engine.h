#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_module.h"
#include "binary_messenger.h"
#include "plugin_registrar.h"
#include "texture_registrar.h"

class QLibrary;

namespace marrowvane {

// Where the engine finds the app module and its data.
struct EngineProject {
  std::string assets_path;     // the asset folder
  std::string icu_data_path;   // kept for the project's shape; Qt brings its own text data
  std::string app_module_path;
  std::string entrypoint;      // empty for kDefaultAppEntryPoint
  std::vector<std::string> entrypoint_arguments;

  // The project on |folder| ("data"), resolved against the program's own folder when
  // relative: the folder holds the assets, "icudtl.dat" and "app.so".
  static EngineProject InFolder(const std::string& folder);
};

class HostView;

// Runs the app module and connects it to the program's plug-ins.
class Engine : public AppHost {
 public:
  // Loads the app module; error() tells why when it could not.
  explicit Engine(EngineProject project);
  ~Engine() override;

  bool loaded() const { return entry_ != nullptr; }
  const std::string& error() const { return error_; }

  // The program's side of the channels.
  BinaryMessenger& host_messenger() { return link_.host(); }
  MarrowvanePluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name);

  void SetNextFrameCallback(std::function<void()> callback) { AddNextFrameCallback(std::move(callback)); }
  void ReloadSystemFonts();

  // Starts the app module on the event loop; |on_failure| gets the reason if its entry
  // point refuses.
  void Run(HostView* view, std::function<void(const std::string&)> on_failure);
  void FrameDrawn();
  // The window has closed: the app's content goes (hidden first, so that nothing in it
  // moves the window's focus while it is destroyed), with the dialogs it opened on the
  // window, then the app's close handler ends the work in flight; |closed| runs once
  // that is over, or after kCloseLimitMs. Shutdown() follows. Only the first call counts.
  void Close(std::function<void()> closed);
  // Destroys the app's content (as Close does) and the plug-ins, in that order.
  void Shutdown();

  // How long Close waits for the app at most.
  static constexpr int kCloseLimitMs = 15000;

  // AppHost
  BinaryMessenger& messenger() override { return link_.app(); }
  TextureRegistrar& textures() override { return *textures_; }
  void SetContent(QWidget* root) override;
  QWidget* view() override;
  const std::vector<std::string>& arguments() const override { return project_.entrypoint_arguments; }
  void AddNextFrameCallback(std::function<void()> callback) override;
  void SetCloseHandler(CloseHandler handler) override { close_handler_ = std::move(handler); }

 private:
  void RemoveContent();

  EngineProject project_;
  std::string error_;
  std::unique_ptr<QLibrary> module_;
  AppEntryPoint entry_ = nullptr;
  MessengerLink link_;
  std::unique_ptr<TextureRegistrar> textures_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
  QPointer<HostView> view_;
  std::vector<std::function<void()>> next_frame_;
  CloseHandler close_handler_;
  // The context of Close's callbacks: none runs after the engine is gone.
  std::unique_ptr<QObject> lifetime_;
  bool closing_ = false;
  bool shut_down_ = false;
};

// The widget the app draws into.
class HostView : public QWidget {
  Q_OBJECT
 public:
  explicit HostView(Engine* engine);
  void SetContent(QWidget* root);
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Engine* engine_;
  QWidget* content_ = nullptr;
};

// The engine and its view, as the program's window holds them.
class ViewController {
 public:
  ViewController(int width, int height, const EngineProject& project,
                 std::function<void(const std::string&)> on_app_failure = {});
  ~ViewController();

  // Null when the engine could not be made.
  Engine* engine() const { return engine_ && engine_->loaded() ? engine_.get() : nullptr; }
  HostView* view() const { return engine() ? view_.data() : nullptr; }
  std::string error() const { return engine_ ? engine_->error() : "no engine"; }

  // Offered every top-level window event first; a value means it was handled.
  std::optional<bool> HandleTopLevelWindowEvent(QEvent* event);
  // Draws a frame now, also while the window is still hidden.
  void ForceRedraw();
  // The window has closed: see Engine::Close. Without an engine |closed| runs at once.
  void Close(std::function<void()> closed);

 private:
  std::unique_ptr<Engine> engine_;
  QPointer<HostView> view_;  // owned by its parent window once attached, else by us
};

// The folder of the running program.
std::string ProgramFolder();

}  // namespace marrowvane
