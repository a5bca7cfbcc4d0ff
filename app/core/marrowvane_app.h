#pragma once

#include <QWidget>

#include "app/core/plovex_home_page.h"

class QApplication;

namespace marrowvane {

// The app view: the theme, the locale and the one page, the home screen.
class MarrowvaneApp : public QWidget {
  Q_OBJECT
 public:
  explicit MarrowvaneApp(PlovexHomePage::Services services, QWidget* parent = nullptr);

  PlovexHomePage* homePage() const { return home_; }

  // The toolkit's settings for the whole application: style, colours from the seed,
  // icon theme, scroll bars and the one locale, English (United States).
  static void prepareApplication(QApplication& application);

 private:
  PlovexHomePage* home_;
};

}  // namespace marrowvane
