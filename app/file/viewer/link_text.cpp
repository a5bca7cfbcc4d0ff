#include "app/file/viewer/link_text.h"

namespace marrowvane::link_text {

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
// [A-Z0-9._%+-] and [A-Z0-9.-], letters of either case.
bool isLocalChar(QChar c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}
bool isDomainChar(QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'-'; }

bool isTrailingPunctuation(QChar c) {
  return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u')' || c == u']';
}

// The length of the web prefix ("http://", "https://" or "www.", any letter case) at
// |at|, or 0.
qsizetype webPrefixAt(QStringView text, qsizetype at) {
  const QChar first = text[at];
  if (first != u'h' && first != u'H' && first != u'w' && first != u'W') return 0;
  const QStringView rest = text.mid(at);
  for (QLatin1String prefix : {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("www.")})
    if (rest.startsWith(prefix, Qt::CaseInsensitive)) return prefix.size();
  return 0;
}

// The end of the e-mail address whose local part ends at |at| (where an "@" must
// stand), or -1. The domain is the longest stretch of domain characters that ends in
// a dot and at least two letters: [A-Z0-9.-]+ gives back characters until \.[A-Z]{2,}
// can follow.
qsizetype emailEndAfter(QStringView text, qsizetype at) {
  const qsizetype size = text.size();
  if (at >= size || text[at] != u'@') return -1;
  const qsizetype domainStart = at + 1;
  qsizetype domainEnd = domainStart;
  while (domainEnd < size && isDomainChar(text[domainEnd])) ++domainEnd;
  // Letters counted from the end of the stretch backwards: letters[j] is the run of
  // letters that starts at j.
  qsizetype lettersFromHere = 0;
  for (qsizetype j = domainEnd - 1; j >= domainStart + 1; --j) {
    const QChar c = text[j];
    if (c == u'.' && lettersFromHere >= 2) return j + 1 + lettersFromHere;
    lettersFromHere = isAsciiLetter(c) ? lettersFromHere + 1 : 0;
  }
  return -1;
}

}  // namespace

bool isLinkSpace(QChar c) {
  switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
  }
}

QList<LinkMatch> findLinks(QStringView text) {
  QList<LinkMatch> matches;
  const qsizetype size = text.size();
  // Every start inside one run of local-part characters reaches the same "@" (or
  // none): the run's e-mail end is worked out once.
  qsizetype runEnd = -1;
  qsizetype runEmailEnd = -1;
  qsizetype at = 0;
  while (at < size) {
    // The web address first, as the pattern's first alternative.
    if (const qsizetype prefix = webPrefixAt(text, at); prefix > 0 && at + prefix < size && !isLinkSpace(text[at + prefix])) {
      qsizetype end = at + prefix;
      while (end < size && !isLinkSpace(text[end])) ++end;
      matches.append({at, end - at});
      at = end;
      continue;
    }
    if (isLocalChar(text[at])) {
      if (at >= runEnd) {
        runEnd = at;
        while (runEnd < size && isLocalChar(text[runEnd])) ++runEnd;
        runEmailEnd = emailEndAfter(text, runEnd);
      }
      if (runEmailEnd >= 0) {
        matches.append({at, runEmailEnd - at});
        at = runEmailEnd;
        continue;
      }
    }
    ++at;
  }
  return matches;
}

qsizetype trimmedLength(QStringView text) {
  qsizetype length = text.size();
  while (length > 0 && isTrailingPunctuation(text[length - 1])) --length;
  return length;
}

QString _trimTrailingPunctuation(QString text) {
  text.truncate(trimmedLength(text));
  return text;
}

QList<TextSpan> _buildSpans(QStringView text) {
  QList<TextSpan> spans;
  qsizetype previousEnd = 0;
  auto plain = [&](qsizetype start, qsizetype end) {
    if (end > start) spans.append({start, end - start, false, {}});
  };
  for (const LinkMatch& match : findLinks(text)) {
    plain(previousEnd, match.start);
    const QStringView matched = text.mid(match.start, match.length);
    const qsizetype kept = trimmedLength(matched);
    if (kept > 0) spans.append({match.start, kept, true, matched.left(kept).toString()});
    plain(match.start + kept, match.start + match.length);
    previousEnd = match.start + match.length;
  }
  plain(previousEnd, text.size());
  return spans;
}

std::optional<QUrl> _linkAddress(const QString& text) {
  const QString trimmed = _trimTrailingPunctuation(text);
  QString address;
  if (trimmed.contains(u'@') && !trimmed.contains(QLatin1String("://")))
    address = QStringLiteral("mailto:") + trimmed;
  else if (trimmed.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
    address = QStringLiteral("https://") + trimmed;
  else
    address = trimmed;
  // Tolerant, like a browser's address field: characters a URL may not hold are
  // percent-encoded; only an address that is not absolute is refused.
  const QUrl url(address, QUrl::TolerantMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return url;
}

}  // namespace marrowvane::link_text
