/*
 * Draws plain text wrapped to the widget's width, capped at a line count that ends in an ellipsis,
 * and tells the layout how tall it must be for a given width. linesAt is the one source of lines:
 * heightForWidth counts them and paintEvent draws them one line spacing apart, so the height asked
 * for and the text painted agree. Each setter stores its state and calls update, and those that
 * change the line count also call updateGeometry so the layout asks for the height again.
 * changeEvent does the same for font and style changes. plainTextLabel is a separate helper that
 * builds a word-wrapping QLabel which shows markup literally.
 */
#include "app/core/widgets/wrapping_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace marrowvane {

// Plain-text format shows any markup in the text as it is instead of interpreting it.
QLabel* plainTextLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

namespace {
// Enough for any number of lines a screen can show; the rest is never laid out.
constexpr qsizetype kLaidOutLimit = 4000;
}

WrappingLabel::WrappingLabel(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrappingLabel::setText(const QString& text) {
  // An unchanged text skips the geometry and repaint requests.
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void WrappingLabel::setMaximumLineCount(int lines) {
  // A negative count clamps to 0, which means no limit.
  maximumLines_ = std::max(0, lines);
  updateGeometry();
  update();
}

void WrappingLabel::setAlignment(Qt::Alignment alignment) {
  // Alignment moves lines within their rows without changing their count, so only a repaint is
  // needed.
  alignment_ = alignment;
  update();
}

QString WrappingLabel::shownText() const {
  // Text past kLaidOutLimit characters is cut and given an ellipsis (U+2026), so the cost of
  // laying out stays bounded.
  QString shown = text_.size() > kLaidOutLimit ? text_.left(kLaidOutLimit) + QChar(0x2026) : text_;
  // Line breaks of the text stay; other control characters would draw as boxes.
  for (QChar& c : shown)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QChar::LineSeparator;
  return shown;
}

QStringList WrappingLabel::linesAt(int width) const {
  QStringList lines;
  // Empty text or a non-positive width gives no lines, so heightForWidth returns only the margins.
  if (text_.isEmpty() || width <= 0) return lines;
  const QString shown = shownText();
  QTextLayout layout(shown, font());
  QTextOption option;
  // A word wider than the line breaks inside it instead of overflowing.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetrics metrics(font());
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    QString piece = shown.mid(line.textStart(), line.textLength());
    while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace())) piece.chop(1);
    // With a limit of 3 and two lines already kept, this line is the last one: it is appended and
    // the loop ends.
    if (maximumLines_ > 0 && lines.size() == maximumLines_ - 1) {
      // The last line that fits takes the rest of the text, elided.
      const qsizetype rest = line.textStart() + line.textLength();
      // Only when text remains past this line is it elided; otherwise the trimmed piece is kept as
      // it is.
      if (rest < shown.size()) {
        // At most 2000 characters of the rest go to elidedText, with separators as spaces so they
        // read as one line. The appended ellipsis marks the cut even when the tail fits the width.
        QString tail = shown.mid(line.textStart(), std::min<qsizetype>(shown.size() - line.textStart(), 2000));
        tail.replace(QChar::LineSeparator, QLatin1Char(' '));
        piece = metrics.elidedText(tail + QChar(0x2026), Qt::ElideRight, width);
      }
      lines.append(piece);
      break;
    }
    lines.append(piece);
  }
  layout.endLayout();
  return lines;
}

int WrappingLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // Margins are taken off so lines are counted at the same content width that paintEvent uses.
  const qsizetype lines = linesAt(width - margins.left() - margins.right()).size();
  // For example, 3 lines at 17 px spacing with 4 px top and bottom margins give 3 * 17 + 8 = 59.
  return int(lines) * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  // A modest preferred width: a long text wraps instead of asking for room.
  const int width = std::min(metrics.horizontalAdvance(text_.left(80)), 400);
  // The width is at most 400 px and keeps at least 1 px, so heightForWidth is never asked for a
  // zero width.
  return {width, heightForWidth(std::max(width, 1))};
}

QSize WrappingLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  // Four average characters wide, and one line high unless the text is empty.
  return {metrics.averageCharWidth() * 4, text_.isEmpty() ? 0 : metrics.lineSpacing()};
}

void WrappingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  const int spacing = QFontMetrics(font()).lineSpacing();
  int y = area.top();
  for (const QString& line : linesAt(area.width())) {
    // Each row is exactly one line spacing tall: AlignVCenter centres the text in it, and
    // alignment_ places it horizontally.
    painter.drawText(QRect(area.left(), y, area.width(), spacing), int(alignment_ | Qt::AlignVCenter), line);
    y += spacing;
  }
}

void WrappingLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Font and style change the line metrics, so the height for a width must be computed again.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateGeometry();
}

}  // namespace marrowvane
