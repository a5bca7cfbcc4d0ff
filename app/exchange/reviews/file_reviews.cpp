/*
 * Opens the reviews of one saved File. It checks that this build has a reviews page, that the File
 * is stored, and that the user number, email and the Library's permanent id are all present. It
 * then makes a one-time launch server holding the page that posts those values, and shows the
 * reviews window over the home screen. After the window step it reloads the list if a permanent
 * File id was just created, bumps the refresh token, and decides how long the launch server lives.
 */
#include "app/exchange/reviews/file_reviews.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/build_values.h"
#include "app/core/store/app_settings.h"
#include "app/core/home/home_context.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/services/service_request.h"
#include "app/core/store/start_action.h"
#include "app/exchange/reviews/quon_reviews_window.h"
#include "app/exchange/reviews/reviews_launch.h"
#include "app/exchange/reviews/reviews_launch_server.h"

namespace marrowvane {

namespace {

// A failure whose text is the message's second half.
[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

}  // namespace

QUrl reviewsServiceBase() { return serviceBaseFromHost(QString::fromUtf8(build_values::kWebHost)); }

FileReviews::FileReviews() : FileReviews(Options{}) {}

FileReviews::FileReviews(Options options) : options_(std::move(options)) {}

FileReviews::~FileReviews() = default;

QCoro::Task<> FileReviews::openFileReviews(HomeContext* context, SavedText item) {
  // The home screen may be destroyed while this coroutine is suspended, so every co_await is
  // followed by a check that ends quietly.
  QPointer<HomeContext> home(context);
  if (!home) co_return;
  // Empty when the service base is empty, which the first check below turns into "not available".
  const QUrl reviewsPage = reviewsPageUrl(options_.serviceBase);
  const std::chrono::milliseconds grace = options_.serverGrace;
  const std::chrono::milliseconds reachabilityTimeout = options_.reachabilityTimeout;

  // Steps up to the window: each failure closes the server and says why.
  std::unique_ptr<ReviewsLaunchServer> server;
  QUrl pageAddress;
  // True when the store's id differs from the one the item carried, i.e. the id was created by
  // this call.
  bool madeFileId = false;
  try {
    if (reviewsPage.isEmpty()) fail("QUON Reviews is not available in this version of Marrowvane.");
    if (!item.id()) fail("Save this file before reviewing it.");
    PlovexDatabase& store = home->store();
    const QString fileId = co_await store.ensureQuonFileId(*item.id());
    if (!home) co_return;
    madeFileId = fileId != item.quonFileId();

    const QString number = (co_await store.getSettingText(app_settings::kQuonUserNumber)).trimmed();
    if (!home) co_return;
    const QString email =
        (co_await store.getSettingText(app_settings::kEmail)).trimmed().toLower();
    if (!home) co_return;
    if (!isReviewerEmail(email)) fail("Email address is missing. Open Settings first.");
    if (!isQuonUserNumber(number)) fail("QUON user number is missing. Open Settings first.");

    const QList<Library> libraries = co_await store.getLibraries();
    if (!home) co_return;
    QString libraryId;
    // Matched by row id; if several match, the last one's permanent id is kept.
    for (const Library& library : libraries)
      if (library.id() == item.libraryId()) libraryId = library.quonLibraryId();
    if (libraryId.isEmpty()) fail("The library permanent ID is missing.");

    const ReviewsLaunchValues values{fileId, libraryId, number, email};
    // The server owns the token and the page bytes. Holding it in a unique_ptr lets the catch
    // below destroy it, and lets a served server go at co_return.
    server = std::make_unique<ReviewsLaunchServer>(makeLaunchToken(), buildReviewsLaunchPage(reviewsPage, values));
    if (!server->start()) fail("The local launch page could not be started.");
    pageAddress = server->pageAddress();
  } catch (...) {
    server.reset();
    if (home) home->showMessage(QStringLiteral("Could not open Reviews: ") + currentErrorText());
    co_return;
  }

  auto* window = new QuonReviewsWindow(pageAddress, {reviewsPage, reachabilityTimeout});
  co_await home->showPage(window);
  if (!home) co_return;

  // The File got its permanent id just now: the list needs it for the File's count.
  if (madeFileId) {
    co_await home->loadSavedTexts();
    if (!home) co_return;
  }
  ++home->state().reviewRefreshToken;
  home->refresh();

  // Already served: the unique_ptr destroys the server here.
  if (server->served()) co_return;
  // Not served (the window failed or closed first): kept a little longer, then gone.
  ReviewsLaunchServer* lingering = server.release();
  lingering->setParent(this);
  QTimer::singleShot(grace, lingering, [lingering] {
    lingering->close();
    lingering->deleteLater();
  });
}

}  // namespace marrowvane
