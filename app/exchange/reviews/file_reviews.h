#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>

#include "app/core/store/saved_text.h"

namespace marrowvane {

class HomeContext;

// The maker's web host of this build (MARROWVANE_WEB_HOST) as a service base; empty
// when the build has none.
QUrl reviewsServiceBase();

// A File's reviews, opened from the list's menu: the identity values are checked, a
// one-time launch page is served on 127.0.0.1 and the reviews window shows it over
// the home screen. When the window closes the screen's reviewRefreshToken goes up by
// one, so that the File list asks for its review counts again.
//
// Every failure before the window opens ends in "Could not open Reviews: " and the
// error on the screen's message bar; failures inside the window stay in the window.
// The launch server goes once the page was served, or two minutes after the window
// closed, or with this object, whichever comes first.
//
// GUI thread only.
class FileReviews : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // The maker's web host as a service base; empty: reviews are unavailable.
    QUrl serviceBase = reviewsServiceBase();
    std::chrono::milliseconds reachabilityTimeout{3000};
    std::chrono::milliseconds serverGrace{120000};  // after the window closed
  };

  FileReviews();
  explicit FileReviews(Options options);
  ~FileReviews() override;

  // _openFileReviews of |home|'s screen. Reports its own failures.
  QCoro::Task<> openFileReviews(HomeContext* home, SavedText item);

 private:
  Options options_;
};

}  // namespace marrowvane
