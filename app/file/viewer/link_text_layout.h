#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace marrowvane {

// How a File's text goes into the text document of a link-aware view, so that a
// text of any size or shape is shown without holding up the window: the document's
// blocks stay short (the layout of one huge line costs seconds) and few (the
// bookkeeping of a hundred thousand blocks costs more than a frame). Short lines
// share a block, separated by line separators (U+2028); a longer line is cut into
// blocks of its own, at the last blank near a piece's end where there is one.
//
// The text itself is never changed: positions map both ways between the text and the
// document, so links, checklist lines and copied selections refer to the File's own
// characters.
namespace link_text {

inline constexpr qsizetype kBlockLimit = 2000;

// A run of characters that stands unchanged in both: text [origin, origin + length)
// is document [document, document + length).
struct Segment {
  qsizetype origin = 0;
  qsizetype document = 0;
  qsizetype length = 0;
};

// One line of the text ("\n" ends it) as the view shows it.
struct ShownLine {
  qsizetype origin = 0;       // where the line starts in the text
  qsizetype length = 0;       // of the whole line, without its "\n"
  qsizetype shownOrigin = 0;  // where its shown part starts in the text
  qsizetype shownLength = 0;
  qsizetype document = 0;     // where its shown part starts in the document
  bool blank = false;         // empty or white space only
  bool done = false;          // a checklist line ticked
};

// A link in document positions.
struct LinkRange {
  qsizetype start = 0;
  qsizetype end = 0;
  QString target;  // what _openLink gets
};

struct LinkTextLayout {
  QString documentText;  // blocks separated by "\n", lines inside a block by U+2028
  QList<Segment> segments;
  QList<ShownLine> lines;  // checklists only
  QList<LinkRange> links;  // in document order

  // The text position of document position |position| (one past the end maps to the
  // end); a position between two segments (a break the layout put in) maps to the
  // start of the next one.
  qsizetype toOrigin(qsizetype position) const;
  // The document position of text position |position|.
  qsizetype toDocument(qsizetype position) const;
  // The link at document position |position|, or null.
  const LinkRange* linkAt(qsizetype position) const;
  // The checklist line whose shown part holds document position |position|: the last
  // line starting at or before it; -1 before the first.
  int lineAt(qsizetype position) const;
  // The checklist line whose shown part starts exactly at |position|, or -1.
  int lineStartingAt(qsizetype position) const;
  // The document range of a line's shown part.
  std::pair<qsizetype, qsizetype> documentRange(const ShownLine& line) const;
};

// Plain: the whole text, links found in all of it. Checklist: every line split at
// "\n", shown without its checklist prefix, links found in each shown part.
LinkTextLayout layOutPlain(const QString& text, qsizetype blockLimit = kBlockLimit);
// The plain layout's blocks without its links, for an editable copy of the text (the
// editor's text sections). The breaks the layout put in are the document positions no
// segment covers.
LinkTextLayout packPlain(const QString& text, qsizetype blockLimit = kBlockLimit);
LinkTextLayout layOutChecklist(const QString& text, qsizetype blockLimit = kBlockLimit);

}  // namespace link_text

}  // namespace marrowvane
