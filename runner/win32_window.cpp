#include "win32_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>

#include "platform/frame_theme.h"

namespace marrowvane {

std::atomic<int> Win32Window::activeWindowCount_{0};

// The native window: it passes what it receives to its Win32Window.
class WindowFrame : public QWidget {
 public:
  explicit WindowFrame(Win32Window* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

 protected:
  bool event(QEvent* e) override {
    if (owner_ && owner_->HandleWindowMessage(e)) return true;
    return QWidget::event(e);
  }

 private:
  Win32Window* owner_;
};

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/program/marrowvane.svg")); }

Win32Window::Win32Window() { ++activeWindowCount_; }

Win32Window::~Win32Window() {
  --activeWindowCount_;
  TearDown();
}

bool Win32Window::OpenWindow(const QString& title, QPoint origin, QSize size) {
  TearDown();
  closing_ = false;
  auto* frame = new WindowFrame(this);
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
  frame->setWindowTitle(title);
  frame->setWindowIcon(ProgramIcon());
  // Qt scales logical pixels by the screen's device pixel ratio itself.
  frame->setGeometry(QRect(origin, size));
  windowHandle = frame;
  ApplyFrameTheme();
  platform::WatchColorScheme(frame, [this] { ApplyFrameTheme(); });
  return OnCreate();
}

QRect Win32Window::GetClientArea() const { return windowHandle ? windowHandle->rect() : QRect(); }

void Win32Window::ShowNormal() {
  if (windowHandle) windowHandle->showNormal();
}

void Win32Window::AttachContent(QWidget* content) {
  childContent = content;
  if (!windowHandle || !content) return;
  content->setParent(windowHandle);
  content->setGeometry(GetClientArea());
  content->show();
  content->setFocus();
}

bool Win32Window::HandleWindowMessage(QEvent* message) {
  switch (message->type()) {
    case QEvent::Close: {
      message->accept();
      if (closing_) return true;
      closing_ = true;
      // Gone from the screen at once; what the window holds winds down behind it.
      if (windowHandle) windowHandle->hide();
      OnCloseRequested([this] { FinishClose(); });
      return true;
    }
    case QEvent::Resize:
      if (childContent) childContent->setGeometry(GetClientArea());
      return false;
    case QEvent::WindowActivate:
      if (childContent) childContent->setFocus();
      return false;
    case QEvent::ThemeChange:
      ApplyFrameTheme();
      return false;
    default:
      return false;
  }
}

void Win32Window::FinishClose() {
  QPointer<QWidget> closing = windowHandle;
  windowHandle.clear();
  OnWindowDestroyed();
  if (closing) {
    static_cast<WindowFrame*>(closing.data())->Detach();
    closing->deleteLater();
  }
  TearDown();
  if (quitWhenClosed) QCoreApplication::exit(0);
}

void Win32Window::TearDown() {
  if (windowHandle) {
    OnWindowDestroyed();
    static_cast<WindowFrame*>(windowHandle.data())->Detach();
    delete windowHandle.data();
    windowHandle.clear();
  }
}

void Win32Window::ApplyFrameTheme() {
  if (!windowHandle) return;
  auto light = platform::ReadAppsUseLightTheme();
  if (!light) return;  // the desktop gives no preference: keep its default frame
  platform::SetDarkFrame(windowHandle, *light == 0);
}

}  // namespace marrowvane
