/*
 * A full-window page that first checks the reviews page answers and then shows it in a sandboxed
 * web view. A stacked body holds a failure page and a spinner page, and later the web view.
 * render() picks which one shows from the flags failed_, loading_ and webReady_. _start() runs on
 * the first show and on "Try Again": it resets the flags, sends a reachability request, and then
 * creates the web view once and loads the launch address. Every request and navigation of the view
 * goes through reviewsWindowMayLoad. The view and its profile are disposed when the page finishes
 * and again in the destructor.
 */
#include "app/exchange/reviews/quon_reviews_window.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <stdexcept>
#include <unistd.h>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/progress_spinner.h"
#include "app/core/services/service_request.h"
#include "app/core/store/start_action.h"
#include "app/exchange/reviews/reviews_launch.h"
#include "app/core/widgets/app_page.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace {

// Every request of the web view: only what the launch page and the reviews page need.
class ReviewsRequestFilter final : public QWebEngineUrlRequestInterceptor {
 public:
  // Parented to the profile it is installed on, so it is deleted with that profile.
  ReviewsRequestFilter(QUrl launchPage, QUrl reviewsPage, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), launchPage_(std::move(launchPage)), reviewsPage_(std::move(reviewsPage)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    // Blocking cancels the request. The rule is the same one the page's navigation check uses.
    if (!reviewsWindowMayLoad(info.requestUrl(), launchPage_, reviewsPage_)) info.block(true);
  }

 private:
  const QUrl launchPage_, reviewsPage_;
};

class ReviewsWebPage final : public QWebEnginePage {
 public:
  ReviewsWebPage(QUrl launchPage, QUrl reviewsPage, QWebEngineProfile* profile, QObject* parent)
      : QWebEnginePage(profile, parent), launchPage_(std::move(launchPage)), reviewsPage_(std::move(reviewsPage)) {}

 protected:
  // A link elsewhere stays where it is, rather than showing a blocked page.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    // Returning false keeps the current page instead of navigating.
    return reviewsWindowMayLoad(url, launchPage_, reviewsPage_);
  }
  // Dropped: a message names its source, which may be the launch address.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  const QUrl launchPage_, reviewsPage_;
};

// The web engine ends the whole process when it starts as root with its sandbox on;
// turning the sandbox off is the user's decision, never ours.
bool webEngineCanStart() {
  // A process that is not root can always start the engine.
  if (geteuid() != 0) return true;
  // Either variable means the user has already turned the sandbox off.
  if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) return true;
  return qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

// Failures inside the window are shown in it; whatever escapes is only logged.
ActionFailure quietFailure(const char* name) { return ActionFailure{name, QString(), {}, {}}; }

// Shared by both close buttons; only the object name and the later styling differ.
QToolButton* closeButton(const QString& objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
  button->setIconSize(QSize(22, 22));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// The failure page is added first and the spinner second; the web view is appended only by
// initialiseWebView.
QuonReviewsWindow::QuonReviewsWindow(QUrl pageAddress, Options options, QWidget* parent)
    : AppPage(parent), pageAddress_(std::move(pageAddress)), options_(std::move(options)) {
  setObjectName(QStringLiteral("quonReviewsWindow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildAppBar());

  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("reviewsBody"));
  failurePage_ = buildFailurePage();
  body_->addWidget(failurePage_);
  spinnerPage_ = new QWidget(body_);
  auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
  spinnerLayout->addWidget(new ProgressSpinner(spinnerPage_), 0, Qt::AlignCenter);
  body_->addWidget(spinnerPage_);
  column->addWidget(body_, 1);

  // The web view goes as soon as the window is closed, not when it is deleted later.
  connect(this, &AppPage::finished, this, [this] { disposeWebView(); });
  // loading_ starts true, so the spinner shows until showEvent starts loading.
  render();
}

// The QPointers are null after an earlier dispose, so a second call only deletes null.
QuonReviewsWindow::~QuonReviewsWindow() { disposeWebView(); }

// Null before initialisation and after disposal.
QWebEngineView* QuonReviewsWindow::webView() const { return view_.data(); }

QWidget* QuonReviewsWindow::buildAppBar() {
  const auto [bar, row] = makeAppBar(this);

  QToolButton* leading = closeButton(QStringLiteral("closeReviews"), bar);
  leading->setToolTip(QStringLiteral("Close Reviews"));
  leading->setAccessibleName(QStringLiteral("Close Reviews"));
  row->addWidget(leading);

  auto* title = new QLabel(QStringLiteral("QUON Reviews"), bar);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(appColors().onSurface.name()));
  row->addWidget(title);
  row->addStretch(1);

  QToolButton* trailing = closeButton(QStringLiteral("closeReviewsButton"), bar);
  trailing->setText(QStringLiteral("Close Reviews"));
  trailing->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  trailing->setProperty("textButton", true);
  row->addWidget(trailing);

  // Both buttons finish the page, which also triggers disposeWebView through the finished
  // connection.
  for (QToolButton* button : {leading, trailing}) connect(button, &QToolButton::clicked, this, [this] { finish(); });
  return bar;
}

QWidget* QuonReviewsWindow::buildFailurePage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("reviewsFailure"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);

  QLabel* heading = plainLabel(QStringLiteral("Reviews Unavailable"), page);
  heading->setObjectName(QStringLiteral("failureTitle"));
  heading->setStyleSheet(QStringLiteral("font-size: 22pt; font-weight: 700; color: %1;").arg(appColors().onSurface.name()));
  column->addWidget(heading);
  QLabel* text = plainLabel(
      QStringLiteral("Unable to connect to QUON Reviews. Please check your internet connection."), page);
  text->setObjectName(QStringLiteral("failureText"));
  column->addWidget(text);
  // Hidden by render() whenever errorText_ is empty, so a plain unreachable failure shows only the
  // generic text.
  errorLabel_ = plainLabel(QString(), page);
  errorLabel_->setObjectName(QStringLiteral("errorText"));
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(appColors().error.name()));
  column->addWidget(errorLabel_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  auto* tryAgain = new QPushButton(QStringLiteral("Try Again"), page);
  tryAgain->setObjectName(QStringLiteral("tryAgain"));
  auto* back = new QPushButton(QStringLiteral("Return to QUON"), page);
  back->setObjectName(QStringLiteral("returnToQuon"));
  back->setProperty("outlined", true);
  for (QPushButton* button : {tryAgain, back}) {
    button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);

  connect(tryAgain, &QPushButton::clicked, this, [this] {
    // The loading_ guard stops a second run from starting while one is still in progress.
    if (!loading_) startAction(_start(), quietFailure("try the reviews page again"));
  });
  connect(back, &QPushButton::clicked, this, [this] { finish(); });
  return page;
}

void QuonReviewsWindow::showEvent(QShowEvent* event) {
  AppPage::showEvent(event);
  // Only the first show starts loading; later shows leave the current state as it is.
  if (started_) return;
  started_ = true;
  startAction(_start(), quietFailure("open the reviews page"));
}

QCoro::Task<> QuonReviewsWindow::_start() {
  QPointer<QuonReviewsWindow> window(this);
  // Reset before the request, so a retry from the failure page switches to the spinner.
  loading_ = true;
  failed_ = false;
  errorText_.clear();
  render();

  // Is the reviews page there at all? Any answer will do.
  ServiceRequest request;
  request.url = options_.reviewsPage;
  request.connectTimeout = options_.reachabilityTimeout;
  request.responseTimeout = options_.reachabilityTimeout;
  request.bodyTimeout = options_.reachabilityTimeout;
  // Stays true unless sendServiceRequest throws; any status the page answers with counts as
  // reached.
  bool reached = true;
  try {
    co_await sendServiceRequest(request, this);
  } catch (const std::exception&) {
    reached = false;
  }
  // The window may have been deleted or closed while the request was pending.
  if (!window || isFinished()) co_return;
  // An invalid reviews page address is treated as unreachable, with no error text.
  if (!reached || !options_.reviewsPage.isValid()) {
    loading_ = false;
    failed_ = true;
    render();
    co_return;
  }

  try {
    // The view is created only once. A retry reuses it, and webReady_ is set only if creation did
    // not throw.
    if (!webReady_) initialiseWebView();
    webReady_ = true;
    loading_ = false;
    // Rendered before load, so the view is already visible while the launch page loads.
    render();
    view_->load(pageAddress_);
  } catch (const std::exception& error) {
    loading_ = false;
    failed_ = true;
    errorText_ = QString::fromUtf8(error.what());
    render();
  }
}

void QuonReviewsWindow::initialiseWebView() {
  if (!webEngineCanStart())
    throw std::runtime_error("QUON Reviews cannot open while Marrowvane runs as the root user.");
  // A profile without a name keeps its cookies, cache and storage in memory only.
  profile_ = new QWebEngineProfile(this);
  // The filter covers every request of this profile, including subresources and redirects.
  profile_->setUrlRequestInterceptor(new ReviewsRequestFilter(pageAddress_, options_.reviewsPage, profile_));
  // Placed in the stack; render() shows it once webReady_ is set and loading_ is cleared.
  view_ = new QWebEngineView(body_);
  view_->setObjectName(QStringLiteral("reviewsWebView"));
  // The page is parented to the view, so deleting the view releases the page before the profile
  // goes.
  view_->setPage(new ReviewsWebPage(pageAddress_, options_.reviewsPage, profile_, view_));
  QWebEngineSettings* settings = view_->settings();
  // No pop-up windows, no clipboard access, and no reach from local content to remote or file
  // addresses.
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  body_->addWidget(view_);
}

void QuonReviewsWindow::disposeWebView() {
  // The page before its profile: the engine refuses to release a profile in use.
  delete view_.data();
  // Deleting the profile also deletes the request filter parented to it.
  delete profile_.data();
}

// Priority order is failed, then still loading or no view, then the view. For example, Try Again
// after a failure clears failed_ and sets loading_, so the spinner shows.
void QuonReviewsWindow::render() {
  errorLabel_->setText(errorText_);
  errorLabel_->setVisible(!errorText_.isEmpty());
  if (failed_)
    body_->setCurrentWidget(failurePage_);
  else if (loading_ || !webReady_ || !view_)
    body_->setCurrentWidget(spinnerPage_);
  else
    body_->setCurrentWidget(view_);
}

}  // namespace marrowvane
