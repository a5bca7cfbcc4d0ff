#pragma once

#include <QWidget>

#include "app/core/home/plovex_home_page.h"

class QApplication;

namespace marrowvane {

class PageStack;

// The app view: the theme, the locale and its pages, the home screen at the bottom
// and the full-window pages the features show over it.
class MarrowvaneApp : public QWidget {
  Q_OBJECT
 public:
  explicit MarrowvaneApp(PlovexHomePage::Services services, QWidget* parent = nullptr);

  PlovexHomePage* homePage() const { return home_; }
  PageStack* pages() const { return pages_; }

  // The toolkit's settings for the whole application: style, colours from the seed,
  // icon theme, scroll bars and the one locale, English (United States).
  static void prepareApplication(QApplication& application);

 private:
  PageStack* pages_;
  PlovexHomePage* home_;
};

}  // namespace marrowvane
