#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

#include "app/core/store/saved_text.h"

namespace marrowvane {

// The File viewer's rules that need no window: checklist lines, the File a tick
// stores, and the titles it shows.
namespace saved_text_view {

// A checklist line begins with exactly "[ ] ", "[x] " or "[X] ", with no blank before.
bool _isChecklistLine(QStringView line);
// "[x] " or "[X] " at the very start.
bool _isCompletedListLine(QStringView line);
// The line less its first four characters when it is a checklist line, else all of it.
QStringView _listLineText(QStringView line);

// A line of a "list" File's text block as the viewer shows it.
struct ChecklistLine {
  qsizetype start = 0;   // of the line in the block's text
  qsizetype length = 0;  // without its "\n"
  bool blank = false;    // empty or only white space: a gap that ignores taps
  bool done = false;     // _isCompletedListLine
  qsizetype shownStart = 0;  // of _listLineText in the block's text
};
// Every line of |text| split at "\n", in order.
QList<ChecklistLine> checklistLines(QStringView text);

// The line as a tap leaves it: "[ ] " and the line's _listLineText when it was done,
// else "[x] " and its _listLineText (a line without a prefix gains "[x] ").
QString toggledLine(QStringView line);

// The File that a tap on line |lineIndex| of block |blockIndex| stores, built from
// |shown|; none when the tap changes nothing (the File is locked or not a "list",
// the block is not text, the line is outside it or blank). The block becomes a new
// text block holding the changed text; content is the texts of all text blocks
// joined by a blank line; updatedAt is |nowMillis|.
std::optional<SavedText> toggledChecklistFile(const SavedText& shown, int blockIndex, int lineIndex, qint64 nowMillis);

// A PDF block's title: its pdfTitle trimmed, or "PDF section" when that is empty.
QString pdfBlockTitle(const QuonContentBlock& block);

}  // namespace saved_text_view

}  // namespace marrowvane
