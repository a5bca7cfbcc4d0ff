#include "app/file/viewer/link_text_layout.h"

#include <algorithm>

#include "app/file/viewer/link_text.h"
#include "app/file/viewer/saved_text_view_rules.h"

namespace marrowvane::link_text {

namespace {

// A blank this close to a piece's end breaks it there instead of inside a word.
constexpr qsizetype kBlankWindow = 200;

class Packer {
 public:
  Packer(const QString& text, LinkTextLayout& out, qsizetype limit) : text_(text), out_(out), limit_(std::max<qsizetype>(limit, 2)) {
    out_.documentText.reserve(text.size() + text.size() / limit_ + 1);
  }

  // Starts a line of |length| shown characters; |newline| is the text position of the
  // "\n" before it (-1 for the first line). Returns where its shown part starts in the
  // document.
  qsizetype startLine(qsizetype length, qsizetype newline) {
    if (blockSize_ < 0) {
      blockSize_ = 0;
    } else if (length > limit_ || blockSize_ + 1 + length > limit_) {
      separator(u'\n', newline);
      blockSize_ = 0;
    } else {
      separator(QChar::LineSeparator, newline);
      ++blockSize_;
    }
    return out_.documentText.size();
  }

  // The shown part of a line: as it is, or cut into blocks of its own when long.
  void addShown(qsizetype origin, qsizetype length) {
    if (length <= limit_) {
      mapped(origin, length);
      blockSize_ += length;
      return;
    }
    const qsizetype end = origin + length;
    qsizetype pieceStart = origin;
    bool first = true;
    while (pieceStart < end) {
      qsizetype cut = std::min(pieceStart + limit_, end);
      if (cut < end) {
        for (qsizetype i = cut; i > cut - kBlankWindow && i > pieceStart + 1; --i) {
          if (text_[i - 1] == u' ' || text_[i - 1] == u'\t') {
            cut = i;
            break;
          }
        }
        // Never between the two halves of a surrogate pair.
        if (text_[cut - 1].isHighSurrogate() && cut - 1 > pieceStart) --cut;
      }
      if (!first) out_.documentText.append(u'\n');  // a break of the layout's own
      first = false;
      mapped(pieceStart, cut - pieceStart);
      pieceStart = cut;
    }
    blockSize_ = limit_;
  }

 private:
  void separator(QChar c, qsizetype newline) {
    if (newline < 0) {
      out_.documentText.append(c);
      return;
    }
    // It stands for the text's "\n": one character for one.
    const qsizetype at = out_.documentText.size();
    out_.documentText.append(c);
    note(newline, at, 1);
  }

  void mapped(qsizetype origin, qsizetype length) {
    if (length <= 0) return;
    const qsizetype at = out_.documentText.size();
    out_.documentText.append(QStringView(text_).mid(origin, length));
    // Characters the document would take as more (or fewer) than one: each keeps
    // its one place, so positions still map one for one.
    QChar* shown = out_.documentText.data() + at;
    for (qsizetype i = 0; i < length; ++i) {
      const char16_t c = shown[i].unicode();
      if (c == u'\r')  // "\r\n" would become one break: the "\r" stays as an invisible character
        shown[i] = origin + i + 1 < text_.size() && text_[origin + i + 1] == u'\n' ? QChar(0xFEFF) : QChar::LineSeparator;
      else if (c == QChar::ParagraphSeparator)  // a block of its own each
        shown[i] = QChar::LineSeparator;
      else if (c == 0xFDD0 || c == 0xFDD1)  // the document's frame marks
        shown[i] = QChar::ReplacementCharacter;
    }
    note(origin, at, length);
  }

  void note(qsizetype origin, qsizetype document, qsizetype length) {
    if (!out_.segments.isEmpty()) {
      Segment& last = out_.segments.last();
      if (last.origin + last.length == origin && last.document + last.length == document) {
        last.length += length;
        return;
      }
    }
    out_.segments.append({origin, document, length});
  }

  const QString& text_;
  LinkTextLayout& out_;
  qsizetype limit_;
  qsizetype blockSize_ = -1;  // of the block being filled; none yet
};

// Calls |line|(start, length, newline) for every line of |text| split at "\n".
template <typename Line>
void forEachLine(const QString& text, Line&& line) {
  qsizetype start = 0;
  qsizetype newline = -1;
  for (;;) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    line(start, end - start, newline);
    if (end >= text.size()) break;
    newline = end;
    start = end + 1;
  }
}

void addLinks(const LinkTextLayout& layout, QStringView shown, qsizetype shownOrigin, QList<LinkRange>& links) {
  for (const TextSpan& span : _buildSpans(shown)) {
    if (!span.isLink) continue;
    const qsizetype start = shownOrigin + span.start;
    links.append({layout.toDocument(start), layout.toDocument(start + span.length - 1) + 1, span.target});
  }
}

}  // namespace

qsizetype LinkTextLayout::toOrigin(qsizetype position) const {
  if (segments.isEmpty()) return 0;
  auto after = std::upper_bound(segments.begin(), segments.end(), position,
                                [](qsizetype p, const Segment& s) { return p < s.document; });
  if (after == segments.begin()) return segments.first().origin;
  const Segment& segment = *(after - 1);
  if (position < segment.document + segment.length) return segment.origin + (position - segment.document);
  return after == segments.end() ? segment.origin + segment.length : after->origin;
}

qsizetype LinkTextLayout::toDocument(qsizetype position) const {
  if (segments.isEmpty()) return 0;
  auto after = std::upper_bound(segments.begin(), segments.end(), position,
                                [](qsizetype p, const Segment& s) { return p < s.origin; });
  if (after == segments.begin()) return segments.first().document;
  const Segment& segment = *(after - 1);
  if (position < segment.origin + segment.length) return segment.document + (position - segment.origin);
  return after == segments.end() ? documentText.size() : after->document;
}

const LinkRange* LinkTextLayout::linkAt(qsizetype position) const {
  auto after = std::upper_bound(links.begin(), links.end(), position,
                                [](qsizetype p, const LinkRange& link) { return p < link.start; });
  if (after == links.begin()) return nullptr;
  const LinkRange& link = *(after - 1);
  return position < link.end ? &link : nullptr;
}

int LinkTextLayout::lineAt(qsizetype position) const {
  auto after = std::upper_bound(lines.begin(), lines.end(), position,
                                [](qsizetype p, const ShownLine& line) { return p < line.document; });
  return int(after - lines.begin()) - 1;
}

int LinkTextLayout::lineStartingAt(qsizetype position) const {
  const int index = lineAt(position);
  if (index < 0) return -1;
  // Lines of no shown characters share their start with the next line: the first of
  // them starts here.
  int first = index;
  while (first > 0 && lines[first - 1].document == position) --first;
  return lines[first].document == position ? first : -1;
}

std::pair<qsizetype, qsizetype> LinkTextLayout::documentRange(const ShownLine& line) const {
  if (line.shownLength <= 0) return {line.document, line.document};
  return {line.document, toDocument(line.shownOrigin + line.shownLength - 1) + 1};
}

LinkTextLayout packPlain(const QString& text, qsizetype blockLimit) {
  LinkTextLayout layout;
  Packer packer(text, layout, blockLimit);
  forEachLine(text, [&](qsizetype start, qsizetype length, qsizetype newline) {
    packer.startLine(length, newline);
    packer.addShown(start, length);
  });
  return layout;
}

LinkTextLayout layOutPlain(const QString& text, qsizetype blockLimit) {
  LinkTextLayout layout = packPlain(text, blockLimit);
  addLinks(layout, text, 0, layout.links);
  return layout;
}

LinkTextLayout layOutChecklist(const QString& text, qsizetype blockLimit) {
  LinkTextLayout layout;
  Packer packer(text, layout, blockLimit);
  forEachLine(text, [&](qsizetype start, qsizetype length, qsizetype newline) {
    const QStringView line = QStringView(text).mid(start, length);
    ShownLine shown;
    shown.origin = start;
    shown.length = length;
    shown.blank = line.trimmed().isEmpty();
    shown.done = saved_text_view::_isCompletedListLine(line);
    const qsizetype prefix = saved_text_view::_isChecklistLine(line) ? 4 : 0;
    shown.shownOrigin = start + prefix;
    shown.shownLength = length - prefix;
    shown.document = packer.startLine(shown.shownLength, newline);
    packer.addShown(shown.shownOrigin, shown.shownLength);
    layout.lines.append(shown);
  });
  for (const ShownLine& line : std::as_const(layout.lines))
    if (line.shownLength > 0) addLinks(layout, QStringView(text).mid(line.shownOrigin, line.shownLength), line.shownOrigin, layout.links);
  return layout;
}

}  // namespace marrowvane::link_text
