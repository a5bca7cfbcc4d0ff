// A stand-in app module: its screen remembers whether the window was still hidden
// when it was first painted.
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "engine/app_module.h"

namespace {
class FirstScreen : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::darkCyan);
    if (!property("paints").isValid()) setProperty("windowVisibleAtFirstPaint", window()->isVisible());
    setProperty("paints", property("paints").toInt() + 1);
  }
};
// Gives the keyboard focus back to its parent as it is destroyed, as an overlay over a
// page does when it goes.
class GivesFocusBack : public QWidget {
 public:
  using QWidget::QWidget;
  ~GivesFocusBack() override {
    if (parentWidget() && parentWidget()->isVisible()) parentWidget()->setFocus();
  }
};
}  // namespace

// A screen with such a child, and a close handler that finishes its work 300 ms later.
extern "C" __attribute__((visibility("default"))) bool SlowClosingAppMain(marrowvane::AppHost* host) {
  auto* screen = new QWidget;
  screen->setObjectName("ClosingScreen");
  screen->setFocusPolicy(Qt::StrongFocus);
  new GivesFocusBack(screen);
  host->SetContent(screen);
  host->SetCloseHandler([](std::function<void()> done) { QTimer::singleShot(300, [done] { done(); }); });
  return true;
}

extern "C" __attribute__((visibility("default"))) bool MarrowvaneAppMain(marrowvane::AppHost* host) {
  auto* screen = new FirstScreen;
  screen->setObjectName("FirstScreen");
  host->SetContent(screen);
  return true;
}

extern "C" __attribute__((visibility("default"))) bool RefusingAppMain(marrowvane::AppHost*) { return false; }
