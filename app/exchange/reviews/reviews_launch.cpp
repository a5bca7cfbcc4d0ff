/*
 * Pure helpers behind the reviews launch. They derive the reviews page address from a service base
 * and check the email and user number formats. They also make the random launch token, write the
 * self-submitting HTML form that posts the reviewer's values, and decide which addresses the
 * reviews web view may load. The launch page carries the email only inside a script string and the
 * other values only in escaped attributes.
 */
#include "app/exchange/reviews/reviews_launch.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>
#include <nlohmann/json.hpp>
#include <string>

namespace marrowvane {

namespace {

// For a value inside a double-quoted attribute; the single quote too, so that the
// text stays safe whichever quote an attribute uses.
QString attribute(const QString& value) {
  // toHtmlEscaped covers &, <, > and the double quote; the single quote is added here.
  return value.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// A JavaScript string literal that cannot end the script it stands in: JSON, with
// every "<" escaped, which also covers "<!--" and "</script".
QString scriptString(const QString& value) {
  // ensure_ascii is off and invalid UTF-8 is replaced rather than throwing, so any QString yields
  // a literal.
  const std::string json = nlohmann::json(value.toStdString()).dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace);
  return QString::fromStdString(json).replace(QLatin1Char('<'), QLatin1String("\\u003c"));
}

}  // namespace

QUrl reviewsPageUrl(const QUrl& serviceBase) {
  // Empty in, empty out: FileReviews reports reviews as unavailable.
  if (serviceBase.isEmpty()) return {};
  QUrl url = serviceBase;
  QString path = url.path();
  // Dropping one trailing slash avoids a double slash: a path "/app/" or "/app" both become
  // "/app/reviews/index.php".
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/reviews/index.php"));
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

bool isReviewerEmail(const QString& email) {
  // \s as the reviews page means it: any white space, the no-break space too.
  static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")),
                                       QRegularExpression::UseUnicodePropertiesOption);
  return form.match(email).hasMatch();
}

bool isQuonUserNumber(const QString& number) {
  // Exactly 16 characters, each an ASCII digit; other Unicode digits are refused.
  if (number.size() != 16) return false;
  for (const QChar c : number)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QString makeLaunchToken() {
  // 6 words of 4 bytes from the system generator give 24 bytes, which becomes 48 hex characters.
  std::array<quint32, 6> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(words.size() * sizeof(quint32))).toHex());
}

QByteArray buildReviewsLaunchPage(const QUrl& reviewsPage, const ReviewsLaunchValues& values) {
  // Fully encoded first, then attribute-escaped, since it sits inside action="...".
  const QString action = attribute(reviewsPage.toString(QUrl::FullyEncoded));
  QString page;
  // No-referrer keeps the launch address out of the request to the reviews page.
  page += QStringLiteral("<!DOCTYPE html>\n<html><head><meta name=\"referrer\" content=\"no-referrer\"></head>\n<body>\n");
  page += QStringLiteral("<form id=\"f\" method=\"post\" action=\"%1\">\n").arg(action);
  page += QStringLiteral("<input type=\"hidden\" name=\"action\" value=\"launch\">\n");
  page += QStringLiteral("<input type=\"hidden\" name=\"file_id\" value=\"%1\">\n").arg(attribute(values.fileId));
  page += QStringLiteral("<input type=\"hidden\" name=\"library_id\" value=\"%1\">\n").arg(attribute(values.libraryId));
  page += QStringLiteral("<input type=\"hidden\" name=\"author_quon_number\" value=\"%1\">\n")
              .arg(attribute(values.userNumber));
  page += QStringLiteral("<input type=\"hidden\" name=\"author_email\" id=\"quon_review_email\">\n");
  page += QStringLiteral("</form>\n<p>Opening QUON Reviews...</p>\n");
  // The script sits after the form, so both elements exist when it fills the email and submits the
  // POST.
  page += QStringLiteral(
              "<script>document.getElementById(\"quon_review_email\").value = %1;"
              "document.getElementById(\"f\").submit();</script>\n")
              .arg(scriptString(values.email));
  page += QStringLiteral("</body></html>\n");
  return page.toUtf8();
}

bool reviewsWindowMayLoad(const QUrl& url, const QUrl& launchPage, const QUrl& reviewsPage) {
  const QString scheme = url.scheme();
  // data: and blob: addresses are always allowed.
  if (scheme == QLatin1String("data") || scheme == QLatin1String("blob")) return true;
  const auto sameOrigin = [&url](const QUrl& other) {
    if (!other.isValid() || other.host().isEmpty()) return false;
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() == other.scheme() && url.host() == other.host() &&
           url.port(defaultPort) == other.port(defaultPort) && url.userInfo().isEmpty();
  };
  // The launch origin is allowed only at the launch page's exact path.
  if (sameOrigin(launchPage) && url.path(QUrl::FullyEncoded) == launchPage.path(QUrl::FullyEncoded)) return true;
  // Everything else must be http or https on the reviews page's origin, at any path.
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
  return sameOrigin(reviewsPage);
}

}  // namespace marrowvane
