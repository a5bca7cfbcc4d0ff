#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/file/viewer/link_text_layout.h"

namespace marrowvane {

// Opening a link in an external application (the browser or the mail program).
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // True when the platform opened it. May throw.
  virtual QCoro::Task<bool> openUrl(QUrl url) = 0;

  // QDesktopServices.
  static LinkOpener& system();
};

// What a link-aware text needs from its screen.
struct LinkTextServices {
  LinkOpener* opener = nullptr;  // null: LinkOpener::system()
  // Shows a message in the screen's message bar (a new one cuts the one on show short).
  std::function<void(const QString&)> showMessage;
};

// A piece of a File's text with every web and e-mail address drawn as a link (the
// theme's primary colour, underlined, a hand over it) that opens in the system's
// browser or mail program. The text is never read as markup: it goes into the
// document as plain characters, and the links are ranges this view draws and handles
// itself.
//
// The document is built on a pool thread when the text is long (see
// link_text_layout.h), so a text of any size or shape never holds up the window;
// until then the view is empty. GUI thread only.
class LinkAwareText : public QPlainTextEdit {
  Q_OBJECT
 public:
  struct Options {
    bool selectable = true;  // the pointer selects and copies text
    bool checklist = false;  // ChecklistText: lines without their prefix
  };

  LinkAwareText(QString text, Options options, LinkTextServices services, QWidget* parent = nullptr);
  ~LinkAwareText() override;

  const QString& text() const { return text_; }
  bool isReady() const { return ready_; }
  // The layout on show (empty until ready).
  const link_text::LinkTextLayout& layout() const { return *layout_; }

  // Texts this long or shorter are laid out at once; longer ones on a pool thread.
  static void setImmediateLimit(qsizetype characters);

 signals:
  void ready();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;

  link_text::LinkTextLayout& layoutForChange() { return *layout_; }
  bool event(QEvent* event) override;
  // Room left of the text, inside the box (a checklist's tick boxes).
  void setExtraLeftMargin(int pixels);
  // The link under a point of the viewport, or null.
  const link_text::LinkRange* linkAtPoint(QPoint viewportPoint) const;
  qsizetype documentPositionAt(QPoint viewportPoint) const;
  // Called once the document is on show.
  virtual void documentShown() {}
  // The cursor over a point that is not a link.
  virtual Qt::CursorShape restingCursorAt(QPoint viewportPoint) const;
  // A tap (press and release without a drag) that was not on a link.
  virtual void tapped(QPoint viewportPoint) { Q_UNUSED(viewportPoint); }

 private:
  friend class LinkAwareTextProbe;
  struct Built;

  void showBuilt(Built built);
  QCoro::Task<> _openLink(QString text);

  QString text_;
  Options options_;
  LinkTextServices services_;
  // The layout on show; its links are the ranges whose taps this view handles, all
  // replaced with each new layout.
  std::shared_ptr<link_text::LinkTextLayout> layout_;
  bool ready_ = false;
  // The link the pointer went down on, and where.
  const link_text::LinkRange* pressedLink_ = nullptr;
  QPoint pressedAt_;
  bool pressed_ = false;
  bool repeatedPress_ = false;  // the second press of a double click
};

// A "list" File's text block: every line a row with a tick box, ticked and struck
// through when the line is done; blank lines are gaps. A tap on a row (not on a link)
// asks for the line to be toggled; the row changes when setLineDone() says so.
class ChecklistText : public LinkAwareText {
  Q_OBJECT
 public:
  ChecklistText(QString text, LinkTextServices services, QWidget* parent = nullptr);
  ~ChecklistText() override;

  // Shows line |lineIndex| (of the text split at "\n") ticked or not.
  void setLineDone(int lineIndex, bool done);
  bool isLineDone(int lineIndex) const;
  int lineCount() const;

 signals:
  // A tap on the row of a line that is not blank.
  void lineTapped(int lineIndex);

 protected:
  void documentShown() override;
  Qt::CursorShape restingCursorAt(QPoint viewportPoint) const override;
  void tapped(QPoint viewportPoint) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class LinkAwareTextProbe;
  class TickColumn;

  int lineAtPoint(QPoint viewportPoint) const;
  void applyDone(int lineIndex, bool done);
  void paintTicks(QPaintEvent* event);

  TickColumn* ticks_;
  // Lines changed before the document was on show.
  QHash<int, bool> pendingDone_;
};

}  // namespace marrowvane
