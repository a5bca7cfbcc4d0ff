#include "app/file/editor/section_text_box.h"

#include <QCoro/QCoroFuture>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>

#include "app/core/store/start_action.h"
#include "app/file/viewer/link_text_layout.h"

namespace marrowvane {

namespace {

std::atomic<qsizetype> immediateLimit{16 * 1024};

// On the block after a break of the layout's own.
constexpr int kContinuesLine = QTextFormat::UserProperty + 1;

bool continuesLine(const QTextBlock& block) { return block.blockFormat().boolProperty(kContinuesLine); }

// The line breaks a text document takes as block breaks, as "\n": then every other
// character of the text stands for itself in the document.
QString withPlainBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1) c = u'\n';
  }
  return text;
}

// The document of |text| as the layout cuts it, on whatever thread calls it; handed to
// |target|'s thread.
QTextDocument* documentOf(const QString& text, const QFont& font, QThread* target) {
  const link_text::LinkTextLayout layout = link_text::packPlain(withPlainBreaks(text));
  auto* document = new QTextDocument;
  document->setDefaultFont(font);
  document->setUndoRedoEnabled(false);
  document->setPlainText(layout.documentText);
  // Marked in one edit, before the document has a layout to redo after each.
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  QTextBlockFormat continues;
  continues.setProperty(kContinuesLine, true);
  qsizetype covered = 0;
  for (const link_text::Segment& segment : layout.segments) {
    // What no segment covers is the layout's own breaks, one character each.
    for (qsizetype at = covered; at < segment.document; ++at) {
      cursor.setPosition(int(at + 1));
      cursor.mergeBlockFormat(continues);
    }
    covered = segment.document + segment.length;
  }
  cursor.endEditBlock();
  document->setDocumentLayout(new QPlainTextDocumentLayout(document));
  document->setUndoRedoEnabled(true);
  document->moveToThread(target);
  return document;
}

QCoro::Task<> installWhenBuilt(QPointer<SectionTextBox> box, quint64 generation, QFuture<QTextDocument*> building,
                               std::function<void(SectionTextBox*, quint64, QTextDocument*)> install) {
  QTextDocument* document = co_await building;
  if (!box) {
    delete document;
    co_return;
  }
  install(box, generation, document);
}

}  // namespace

void SectionTextBox::setImmediateLimit(qsizetype characters) { immediateLimit = characters; }

SectionTextBox::SectionTextBox(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!installing_ && ready_) emit edited();
  });
}

SectionTextBox::~SectionTextBox() = default;

void SectionTextBox::setSectionText(const QString& text) {
  const quint64 generation = ++generation_;
  if (text.size() <= immediateLimit) {
    installing_ = true;
    setPlainText(text);
    installing_ = false;
    setReadOnly(false);
    ready_ = true;
    emit ready();
    return;
  }
  ready_ = false;
  installing_ = true;
  setPlainText(QString());
  installing_ = false;
  setReadOnly(true);
  ensurePolished();
  auto build = [text, font = font(), gui = thread()] { return documentOf(text, font, gui); };
  auto install = [](SectionTextBox* box, quint64 built, QTextDocument* document) {
    if (built != box->generation_) {
      delete document;
      return;
    }
    box->install(document);
  };
  ActionFailure failure;
  failure.name = "lay out a text section";
  startAction(installWhenBuilt(this, generation, QtConcurrent::run(std::move(build)), std::move(install)),
              std::move(failure));
}

void SectionTextBox::install(QTextDocument* document) {
  installing_ = true;
  // The box deletes its own first document itself; one of ours it leaves to us.
  QTextDocument* before = this->document();
  const bool ours = before && before->parent() == this;
  document->setParent(this);
  setDocument(document);
  if (ours) before->deleteLater();
  installing_ = false;
  setReadOnly(false);
  ready_ = true;
  emit ready();
}

QString SectionTextBox::textBetween(int from, int to) const {
  QString text;
  if (to <= from) return text;
  text.reserve(to - from);
  for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
    // The break before this block lies inside the range.
    if (block.position() > from && !continuesLine(block)) text.append(u'\n');
    const int start = std::max(from, block.position());
    const int end = std::min(to, block.position() + block.length() - 1);
    if (end > start) text.append(QStringView(block.text()).mid(start - block.position(), end - start));
  }
  // Shift+Enter's line separator, and the layout's between lines that share a block.
  text.replace(QChar::LineSeparator, u'\n');
  return text;
}

QString SectionTextBox::sectionText() const { return textBetween(0, document()->characterCount() - 1); }

QMimeData* SectionTextBox::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  auto* data = new QMimeData;
  data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

void SectionTextBox::insertTyped(const QString& text) {
  // A block made here is a line break of the person's: it never takes the mark of
  // the block it was split from.
  QTextCursor cursor = textCursor();
  QTextBlockFormat own = cursor.blockFormat();
  own.clearProperty(kContinuesLine);
  const QStringList lines = withPlainBreaks(text).split(u'\n');
  cursor.beginEditBlock();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) cursor.insertBlock(own, cursor.charFormat());
    if (!lines[i].isEmpty()) cursor.insertText(lines[i]);
  }
  cursor.endEditBlock();
  setTextCursor(cursor);
  ensureCursorVisible();
}

bool SectionTextBox::deleteAcrossBreak(bool backward) {
  // At a break of the layout's own, Backspace and Delete take the character beyond it,
  // as they would in the line the break is not part of.
  QTextCursor cursor = textCursor();
  if (cursor.hasSelection()) return false;
  const QTextBlock block = cursor.block();
  if (backward) {
    if (!cursor.atBlockStart() || !continuesLine(block) || block.previous().length() <= 1) return false;
    cursor.setPosition(block.position() - 1);
    cursor.deletePreviousChar();
  } else {
    const QTextBlock next = block.next();
    if (!cursor.atBlockEnd() || !next.isValid() || !continuesLine(next) || next.length() <= 1) return false;
    cursor.setPosition(next.position());
    cursor.deleteChar();
  }
  return true;
}

void SectionTextBox::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly()) {
    if (event->matches(QKeySequence::InsertParagraphSeparator)) {
      insertTyped(QStringLiteral("\n"));
      event->accept();
      return;
    }
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    if ((backspace || event->matches(QKeySequence::Delete)) && deleteAcrossBreak(backspace)) {
      ensureCursorVisible();
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void SectionTextBox::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || !source || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  insertTyped(source->text());
}

}  // namespace marrowvane
