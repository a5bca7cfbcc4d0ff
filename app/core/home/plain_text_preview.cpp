#include "app/core/home/plain_text_preview.h"

#include <QCoreApplication>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <functional>

namespace marrowvane {

namespace {
constexpr qsizetype kLineLimit = 2000;
// A blank this close to a piece's end breaks it there instead of inside a word.
constexpr qsizetype kBlankWindow = 200;
}  // namespace

QString PlainTextPreview::previewText(const QString& text, qsizetype limit) {
  QString result;
  result.reserve(text.size() + text.size() / std::max<qsizetype>(limit, 1) + 1);
  qsizetype blockSize = -1;  // of the block being filled; none yet
  auto startBlock = [&] {
    if (blockSize >= 0) result.append(QLatin1Char('\n'));
    blockSize = 0;
  };
  // Short lines share a block, after a line separator: the view's cost grows with its
  // blocks, not with its lines.
  auto addLine = [&](QStringView line) {
    if (blockSize < 0 || blockSize + 1 + line.size() > limit) {
      startBlock();
    } else {
      result.append(QChar::LineSeparator);
      ++blockSize;
    }
    result.append(line);
    blockSize += line.size();
  };
  // A piece of a long line is a block of its own.
  auto addPiece = [&](QStringView piece) {
    startBlock();
    result.append(piece);
    blockSize = limit;
  };
  const QStringView all(text);
  qsizetype lineStart = 0;
  while (lineStart <= text.size()) {
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0) lineEnd = text.size();
    if (lineEnd - lineStart <= limit) {
      addLine(all.mid(lineStart, lineEnd - lineStart));
    } else {
      qsizetype pieceStart = lineStart;
      while (pieceStart < lineEnd) {
        qsizetype cut = std::min(pieceStart + limit, lineEnd);
        if (cut < lineEnd) {
          for (qsizetype i = cut; i > cut - kBlankWindow && i > pieceStart + 1; --i) {
            if (text[i - 1] == QLatin1Char(' ') || text[i - 1] == QLatin1Char('\t')) {
              cut = i;
              break;
            }
          }
          // Never between the two halves of a surrogate pair.
          if (text[cut - 1].isHighSurrogate()) --cut;
        }
        addPiece(all.mid(pieceStart, cut - pieceStart));
        pieceStart = cut;
      }
    }
    lineStart = lineEnd + 1;
  }
  return result;
}

namespace {

// Hands the document built on the pool thread to |view|, or frees it when the view
// went meanwhile.
QCoro::Task<> showWhenBuilt(QPointer<PlainTextPreview> view, QFuture<QTextDocument*> built,
                            std::function<void(PlainTextPreview*, QTextDocument*)> show) {
  QTextDocument* document = co_await built;
  if (!view) {
    delete document;
    co_return;
  }
  show(view, document);
}

}  // namespace

PlainTextPreview::PlainTextPreview(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; font-size: 15px; }"));
  ensurePolished();
  const QFont shownFont = font();
  QThread* guiThread = thread();
  auto build = [text, shownFont, guiThread] {
    auto* document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(shownFont);
    document->setUndoRedoEnabled(false);
    document->setPlainText(previewText(text, kLineLimit));
    document->moveToThread(guiThread);
    return document;
  };
  auto show = [](PlainTextPreview* view, QTextDocument* document) {
    document->setParent(view);
    view->setDocument(document);
    view->ready_ = true;
    emit view->ready();
  };
  (void)showWhenBuilt(this, QtConcurrent::run(std::move(build)), std::move(show));
}

}  // namespace marrowvane
