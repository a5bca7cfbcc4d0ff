/*
 * Builds the window as a margin-free column holding one page stack whose root is the home screen;
 * a static step sets the application's locale and theme.
 */
#include "app/core/home/marrowvane_app.h"

#include <QApplication>
#include <QLocale>
#include <QVBoxLayout>

#include "app/core/widgets/app_page.h"
#include "app/core/widgets/app_theme.h"

namespace marrowvane {

MarrowvaneApp::MarrowvaneApp(PlovexHomePage::Services services, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MarrowvaneApp"));
  setWindowTitle(QStringLiteral("Marrowvane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = new PageStack(this);
  layout->addWidget(pages_);
  // The home screen shows its full-window pages on this same stack.
  services.pages = pages_;
  home_ = new PlovexHomePage(std::move(services), pages_);
  pages_->setRootPage(home_);
}

void MarrowvaneApp::prepareApplication(QApplication& application) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  applyAppTheme(application);
}

}  // namespace marrowvane
