#include "engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <unistd.h>
#include <utility>

namespace marrowvane {

std::string ProgramFolder() {
  // /proc/self/exe also works before QCoreApplication exists.
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return QDir::currentPath().toStdString();
  path[n] = 0;
  return QFileInfo(QString::fromUtf8(path)).absolutePath().toStdString();
}

EngineProject EngineProject::InFolder(const std::string& folder) {
  QString base = QString::fromStdString(folder);
  if (QDir::isRelativePath(base)) base = QString::fromStdString(ProgramFolder()) + "/" + base;
  EngineProject project;
  project.assets_path = base.toStdString();
  project.icu_data_path = (base + "/icudtl.dat").toStdString();
  project.app_module_path = (base + "/app.so").toStdString();
  return project;
}

PluginRegistrar::~PluginRegistrar() {
  while (!plugins_.empty()) plugins_.pop_back();
}

Engine::Engine(EngineProject project)
    : project_(std::move(project)), textures_(std::make_unique<TextureRegistrar>()),
      lifetime_(std::make_unique<QObject>()) {
  const QString path = QString::fromStdString(project_.app_module_path);
  if (!QFileInfo::exists(path)) {
    error_ = "The app module " + project_.app_module_path + " is missing.";
    return;
  }
  module_ = std::make_unique<QLibrary>(path);
  module_->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!module_->load()) {
    error_ = "The app module could not be loaded: " + module_->errorString().toStdString();
    return;
  }
  const std::string name = project_.entrypoint.empty() ? kDefaultAppEntryPoint : project_.entrypoint;
  entry_ = reinterpret_cast<AppEntryPoint>(module_->resolve(name.c_str()));
  if (!entry_) error_ = "The app module has no entry point " + name + ".";
}

Engine::~Engine() { Shutdown(); }

void Engine::RemoveContent() {
  if (!view_) return;
  // A widget that gives the focus back as it is destroyed (an overlay going with its
  // page) would leave the window a focus child that is already gone; hidden, nothing
  // in the content takes the focus.
  view_->hide();
  view_->SetContent(nullptr);
  // The dialogs the app opened on the window are its content too: they go with it, so
  // that no dialog stays on the screen and whatever waits for one ends.
  QWidget* window = view_->window();
  if (window == view_) return;
  QList<QPointer<QWidget>> dialogs;
  for (QWidget* child : window->findChildren<QWidget*>())
    if (child->isWindow()) dialogs.append(child);
  for (const QPointer<QWidget>& dialog : dialogs) delete dialog.data();
}

void Engine::Close(std::function<void()> closed) {
  if (closing_) return;
  closing_ = true;
  QObject* context = lifetime_.get();
  if (shut_down_) {
    if (closed) QTimer::singleShot(0, context, std::move(closed));
    return;
  }
  RemoveContent();
  auto pending = std::make_shared<std::function<void()>>(std::move(closed));
  auto once = [pending] {
    if (!*pending) return;
    std::function<void()> closed = std::exchange(*pending, nullptr);
    closed();
  };
  QTimer::singleShot(kCloseLimitMs, context, once);
  CloseHandler handler = std::move(close_handler_);
  if (!handler) {
    QTimer::singleShot(0, context, once);
    return;
  }
  // The app may answer at once or much later; either way through the event loop.
  QPointer<QObject> guard(context);
  handler([guard, once] {
    if (guard) QTimer::singleShot(0, guard.data(), once);
  });
}

void Engine::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // The app's screens hold channels of the messenger, and plug-ins may still answer
  // them, so the content goes first, then the plug-ins.
  RemoveContent();
  close_handler_ = nullptr;
  while (!registrars_.empty()) registrars_.pop_back();
  next_frame_.clear();
  // The module stays loaded: objects it made may still be queued for deletion.
}

MarrowvanePluginRegistrarRef Engine::GetRegistrarForPlugin(const std::string& plugin_name) {
  registrars_.push_back(std::make_unique<PluginRegistrar>(plugin_name, &link_.host(), textures_.get()));
  return registrars_.back()->ref();
}

void Engine::ReloadSystemFonts() {
  // Setting the application font again makes every widget lay out with fresh metrics.
  QGuiApplication::setFont(QGuiApplication::font());
  if (view_) view_->update();
}

void Engine::Run(HostView* view, std::function<void(const std::string&)> on_failure) {
  view_ = view;
  QPointer<HostView> guard(view);
  QTimer::singleShot(0, view, [this, guard, on_failure = std::move(on_failure)] {
    if (!guard || shut_down_) return;
    bool started = false;
    std::string why;
    try {
      started = entry_(this);
      if (!started) why = "the app module's entry point refused to start";
    } catch (const std::exception& e) {
      why = std::string("the app module failed to start: ") + e.what();
    }
    if (!started && on_failure) on_failure(why);
  });
}

void Engine::SetContent(QWidget* root) {
  if (view_) view_->SetContent(root);
}

QWidget* Engine::view() { return view_; }

void Engine::AddNextFrameCallback(std::function<void()> callback) {
  if (callback) next_frame_.push_back(std::move(callback));
}

void Engine::FrameDrawn() {
  if (next_frame_.empty()) return;
  auto callbacks = std::move(next_frame_);
  next_frame_.clear();
  // After the paint has finished, not inside it.
  QTimer::singleShot(0, view_, [callbacks = std::move(callbacks)] {
    for (const auto& callback : callbacks) callback();
  });
}

HostView::HostView(Engine* engine) : engine_(engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

void HostView::SetContent(QWidget* root) {
  if (content_ == root) return;
  delete content_;
  content_ = root;
  if (!root) return;
  root->setParent(this);
  root->setGeometry(rect());
  root->show();
  setFocusProxy(root);
  update();
}

void HostView::resizeEvent(QResizeEvent*) {
  if (content_) content_->setGeometry(rect());
}

void HostView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().window());
  painter.end();
  // The children paint after this; FrameDrawn defers its callbacks past them.
  engine_->FrameDrawn();
}

ViewController::ViewController(int width, int height, const EngineProject& project,
                               std::function<void(const std::string&)> on_app_failure)
    : engine_(std::make_unique<Engine>(project)) {
  if (!engine_->loaded()) return;
  view_ = new HostView(engine_.get());
  view_->resize(width, height);
  engine_->Run(view_, std::move(on_app_failure));
}

void ViewController::Close(std::function<void()> closed) {
  if (engine_ && engine_->loaded()) {
    engine_->Close(std::move(closed));
  } else if (closed) {
    closed();
  }
}

ViewController::~ViewController() {
  if (engine_) engine_->Shutdown();
  delete view_;
}

std::optional<bool> ViewController::HandleTopLevelWindowEvent(QEvent* event) {
  // Qt routes input to the focused child itself; nothing needs the engine first.
  (void)event;
  return std::nullopt;
}

void ViewController::ForceRedraw() {
  if (!view_) return;
  QPointer<HostView> view(view_);
  // Queued behind the app's entry point, so the frame holds its first screen. A grab
  // paints the widgets even while the window is hidden.
  QTimer::singleShot(0, view_, [view] {
    if (view) (void)view->grab();
  });
}

}  // namespace marrowvane
