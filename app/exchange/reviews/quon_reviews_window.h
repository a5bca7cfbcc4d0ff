#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>

#include "app/core/widgets/app_page.h"

class QLabel;
class QStackedWidget;
class QWebEngineProfile;
class QWebEngineView;

namespace marrowvane {

// The full-window reviews page: an embedded web view that loads the one-time launch
// page, which posts the reviewer's values to the maker's reviews page and so shows
// it. Before the web view starts, the reviews page must answer a GET (any status)
// within the time limits; if it does not, the window shows "Reviews Unavailable" with
// "Try Again" and "Return to QUON".
//
// The web view has no bridge to the program (no channel, no objects of ours), runs in
// a profile of its own that keeps nothing on disk, and loads only the launch page and
// the reviews page's own origin; every other request is blocked. Its console messages
// are dropped: they may carry the launch address. Closing the window (either close
// button) finishes the page and disposes of the web view.
//
// GUI thread only.
class QuonReviewsWindow : public AppPage {
  Q_OBJECT
 public:
  struct Options {
    QUrl reviewsPage;  // the form's action; also what the reachability test asks
    // Connecting, the response and the body each have this long.
    std::chrono::milliseconds reachabilityTimeout{3000};
  };

  QuonReviewsWindow(QUrl pageAddress, Options options, QWidget* parent = nullptr);
  ~QuonReviewsWindow() override;

  const QUrl& pageAddress() const { return pageAddress_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  bool webReady() const { return webReady_; }
  const QString& errorText() const { return errorText_; }
  // The embedded web view; null until it was initialised.
  QWebEngineView* webView() const;

  // Runs when the window is first shown and on "Try Again".
  QCoro::Task<> _start();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildAppBar();
  QWidget* buildFailurePage();
  void initialiseWebView();
  void disposeWebView();
  void render();

  QUrl pageAddress_;
  Options options_;
  bool webReady_ = false;
  bool loading_ = true;
  bool failed_ = false;
  QString errorText_;
  bool started_ = false;

  QStackedWidget* body_ = nullptr;
  QWidget* failurePage_ = nullptr;
  QWidget* spinnerPage_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPointer<QWebEngineProfile> profile_;
  QPointer<QWebEngineView> view_;
};

}  // namespace marrowvane
