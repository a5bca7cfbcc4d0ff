#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace marrowvane {

// What the maker's reviews page is told about the reviewer and the File. The values
// travel only in the launch page's form, never in an address.
struct ReviewsLaunchValues {
  QString fileId;      // the File's quonFileId
  QString libraryId;   // its Library's quonLibraryId
  QString userNumber;  // "quon_user_number", trimmed
  QString email;       // "email", trimmed and lower-cased
};

// The maker's reviews page: "/reviews/index.php" on |serviceBase|; empty when the
// base is empty.
QUrl reviewsPageUrl(const QUrl& serviceBase);

// The forms the identity values must have before the page is opened.
bool isReviewerEmail(const QString& email);
bool isQuonUserNumber(const QString& number);

// 24 bytes from the system's secure random source as 48 lower-case hex digits; a new
// one for every opening.
QString makeLaunchToken();

// The one-time page that posts |values| to |reviewsPage| as soon as it loads. Every
// value is escaped for an HTML attribute; the e-mail is set by the page's script from
// a JSON string in which "<" is written \u003c, so no value can end the script or
// add markup.
QByteArray buildReviewsLaunchPage(const QUrl& reviewsPage, const ReviewsLaunchValues& values);

// Whether the reviews window's web view may load |url|: the launch page itself, the
// reviews page's own origin (its scheme, host and port), and data or blob URLs, which
// reach no host. Everything else is blocked.
bool reviewsWindowMayLoad(const QUrl& url, const QUrl& launchPage, const QUrl& reviewsPage);

}  // namespace marrowvane
