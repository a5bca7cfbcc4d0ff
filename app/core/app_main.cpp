#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "engine/app_module.h"

// The app module's entry point: it builds the first screen into the engine's view.
extern "C" __attribute__((visibility("default"))) bool MarrowvaneAppMain(marrowvane::AppHost* host) {
  auto* home = new QWidget;
  home->setObjectName("PlovexHomePage");
  host->SetContent(home);
  return true;
}
