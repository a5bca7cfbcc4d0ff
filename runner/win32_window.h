#pragma once

#include <QPointer>
#include <QSize>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>

class QIcon;

namespace marrowvane {

class WindowFrame;

// The program's icon, built into the program: the window's, and the application's.
QIcon ProgramIcon();

// The program's top-level window. Window messages arrive as Qt events at
// HandleWindowMessage; a subclass adds its content in OnCreate.
class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window, hidden, with the program's icon at |origin| with |size|, both
  // in logical pixels; returns what OnCreate returns.
  bool OpenWindow(const QString& title, QPoint origin, QSize size);
  void ShowNormal();
  void SetQuitWhenClosed(bool quit) { quitWhenClosed = quit; }
  // Makes |content| fill the window and take the keyboard focus.
  void AttachContent(QWidget* content);
  QWidget* GetHandle() const { return windowHandle; }
  QRect GetClientArea() const;

  static int activeWindowCount() { return activeWindowCount_.load(); }

  // A window message: true when it was handled and goes no further.
  virtual bool HandleWindowMessage(QEvent* message);

 protected:
  virtual bool OnCreate() { return true; }
  // The window was closed and is hidden already: wind down what it holds, then call
  // |closed| (at once or later, from the event loop). The window is destroyed then.
  virtual void OnCloseRequested(std::function<void()> closed) { closed(); }
  virtual void OnWindowDestroyed() {}

  void TearDown();
  void ApplyFrameTheme();
  // The end of a close: the window is destroyed, and the loop ends when it should.
  void FinishClose();

  bool quitWhenClosed = false;
  bool closing_ = false;  // closed, waiting for OnCloseRequested to finish
  QPointer<QWidget> windowHandle;
  QPointer<QWidget> childContent;

 private:
  static std::atomic<int> activeWindowCount_;
};

}  // namespace marrowvane
