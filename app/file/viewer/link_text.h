#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QtGlobal>
#include <optional>

namespace marrowvane {

// The rules of link-aware text, without a view: where the web and e-mail addresses
// of a text are, and what address a link opens.
namespace link_text {

// The pattern the links follow, case-insensitive:
//   ((?:https?://|www\.)[^\s]+|[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})
// where \s is every white space character of Unicode's and the web's sense (a
// no-break space ends a link). findLinks() finds exactly its matches, in linear time.
inline constexpr const char* kLinkPattern = "((?:https?://|www\\.)[^\\s]+|[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,})";

// The white space that ends a web address.
bool isLinkSpace(QChar c);

// One match of the link pattern: |start| and |length| in the text.
struct LinkMatch {
  qsizetype start = 0;
  qsizetype length = 0;
  bool operator==(const LinkMatch&) const = default;
};

// Every match of the pattern from the start, each search going on where the last
// match ended. A regular expression would take quadratic time on a long run of
// address characters without an "@" (a line of a million letters); this walk stays
// linear, so a File of any size or shape is scanned in bounded time.
QList<LinkMatch> findLinks(QStringView text);

// A piece of a text as shown: plain, or a link that opens |target|.
struct TextSpan {
  qsizetype start = 0;
  qsizetype length = 0;
  bool isLink = false;
  QString target;  // links: the matched text less its trailing punctuation
  bool operator==(const TextSpan&) const = default;
};

// The spans of |text|: plain text between the matches, each match less its trailing
// punctuation as a link, the trimmed punctuation as plain text right after it. Empty
// pieces are left out; a match that is all punctuation gives no link.
QList<TextSpan> _buildSpans(QStringView text);

// |text| without its trailing . , ; : ! ? ) ] (nothing else is trimmed).
QString _trimTrailingPunctuation(QString text);
qsizetype trimmedLength(QStringView text);

// The address a link opens: "mailto:" in front of an e-mail address, "https://" in
// front of an address that begins "www.", else the text as it is; none when that does
// not parse as an absolute address.
std::optional<QUrl> _linkAddress(const QString& text);

}  // namespace link_text

}  // namespace marrowvane
