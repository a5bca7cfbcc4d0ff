// A stand-in app module: its screen remembers whether the window was still hidden
// when it was first painted.
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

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
}  // namespace

extern "C" __attribute__((visibility("default"))) bool MarrowvaneAppMain(marrowvane::AppHost* host) {
  auto* screen = new FirstScreen;
  screen->setObjectName("FirstScreen");
  host->SetContent(screen);
  return true;
}

extern "C" __attribute__((visibility("default"))) bool RefusingAppMain(marrowvane::AppHost*) { return false; }
