/*
 * Checklist rules on plain strings. checklistLines splits a block's text into lines with their
 * offsets and state for drawing. toggledLine flips one line's prefix. toggledChecklistFile applies
 * that flip to one line of one text block of a File, then rebuilds its blocks, content and
 * updatedAt from the result.
 */
#include "app/file/viewer/saved_text_view_rules.h"

namespace marrowvane::saved_text_view {

namespace {

// Each prefix is exactly four characters, which is why the shown text and _listLineText start four
// characters in.
const QLatin1String kOpen("[ ] ");
const QLatin1String kDone("[x] ");
const QLatin1String kDoneCapital("[X] ");

bool isBlank(QStringView line) { return line.trimmed().isEmpty(); }

}  // namespace

bool _isChecklistLine(QStringView line) {
  return line.startsWith(kOpen) || line.startsWith(kDone) || line.startsWith(kDoneCapital);
}

bool _isCompletedListLine(QStringView line) { return line.startsWith(kDone) || line.startsWith(kDoneCapital); }

QStringView _listLineText(QStringView line) { return _isChecklistLine(line) ? line.mid(4) : line; }

// Text ending in "\n" gives a last, empty line, and empty text gives one empty line; for "a\nb"
// the entries start at 0 and 2, each with length 1.
QList<ChecklistLine> checklistLines(QStringView text) {
  QList<ChecklistLine> lines;
  qsizetype start = 0;
  for (;;) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    const QStringView line = text.mid(start, end - start);
    ChecklistLine entry;
    entry.start = start;
    entry.length = line.size();
    entry.blank = isBlank(line);
    entry.done = _isCompletedListLine(line);
    entry.shownStart = start + (_isChecklistLine(line) ? 4 : 0);
    lines.append(entry);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

QString toggledLine(QStringView line) {
  const QLatin1String prefix = _isCompletedListLine(line) ? kOpen : kDone;
  return prefix + _listLineText(line).toString();
}

std::optional<SavedText> toggledChecklistFile(const SavedText& shown, int blockIndex, int lineIndex, qint64 nowMillis) {
  if (shown.isLocked() || shown.fileType() != QLatin1String("list")) return std::nullopt;
  QList<QuonContentBlock> blocks = shown.effectiveBlocks();
  if (blockIndex < 0 || blockIndex >= blocks.size() || blocks[blockIndex].type() != QLatin1String("text"))
    return std::nullopt;
  // The line is found and replaced in place: a block may hold a hundred thousand lines.
  const QString& text = blocks[blockIndex].text();
  qsizetype start = 0;
  // Steps past |lineIndex| newlines to reach the line's start, and fails when the text has fewer
  // lines; for a negative index this runs zero times, so the check below is what refuses it.
  for (int i = 0; i < lineIndex; ++i) {
    start = text.indexOf(u'\n', start);
    if (start < 0) return std::nullopt;
    ++start;
  }
  if (lineIndex < 0) return std::nullopt;
  qsizetype end = text.indexOf(u'\n', start);
  if (end < 0) end = text.size();
  const QStringView line = QStringView(text).mid(start, end - start);
  if (isBlank(line)) return std::nullopt;
  QString changed;
  // The four extra characters cover a line without a prefix, which gains "[x] "; a line that had
  // one keeps its length.
  changed.reserve(text.size() + 4);
  changed.append(QStringView(text).left(start));
  changed.append(toggledLine(line));
  changed.append(QStringView(text).mid(end));
  blocks[blockIndex] = QuonContentBlock::textBlock(std::move(changed));
  // content is rebuilt from every text block, not only the changed one, so it always matches the
  // new blocks.
  QStringList texts;
  for (const QuonContentBlock& block : blocks)
    if (block.type() == QLatin1String("text")) texts.append(block.text());
  return shown.with([&](SavedText::Fields& fields) {
    fields.blocks = std::move(blocks);
    fields.content = texts.join(QLatin1String("\n\n"));
    fields.updatedAt = nowMillis;
  });
}

QString pdfBlockTitle(const QuonContentBlock& block) {
  const QString title = block.pdfTitle().trimmed();
  return title.isEmpty() ? QStringLiteral("PDF section") : title;
}

}  // namespace marrowvane::saved_text_view
