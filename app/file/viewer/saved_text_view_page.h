#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/widgets/app_page.h"
#include "app/core/home/home_features.h"
#include "app/core/store/saved_text.h"
#include "app/file/pdf/quon_inline_pdf_block.h"
#include "app/file/media/video_block_view.h"

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace marrowvane {

class BinaryMessenger;
class ChecklistSaves;
class ChecklistText;
class LinkAwareText;
class LinkOpener;
class MessageBar;
class PlovexDatabase;
class PrintQuestions;
class SavedTextViewHooks;
class ViewerImageBlock;
class WrappingLabel;

// The File viewer: one File read-only, its name and folders, a banner for a signed
// File, and every content block in order (pictures, PDF sections, audio and video,
// text with clickable links, checklists). As a page of its own it has an app bar
// (maximize, copy, "Edit", the menu with "Print" and "Delete") and ends with
// SavedTextViewAction::Edit or ::Delete (resultOf()), or nothing for back; embedded in
// the home screen's preview pane it has none of that and never ends.
//
// The viewer changes the stored File only for checklist ticks: each tap applies at
// once to the File as the tap before left it and is stored in order (ChecklistSaves),
// and once they are stored the home screen hears of it (Services::saved) and re-reads
// its Files.
//
// The blocks are made a few at a time between turns of the event loop, and long texts
// are laid out on a pool thread, so a File of any size or shape never holds up the
// window; isReady() once everything is on show. GUI thread only.
class SavedTextViewPage : public AppPage {
  Q_OBJECT
 public:
  using CopyHandler = std::function<void(const SavedText& file)>;

  struct Services {
    PlovexDatabase* store = nullptr;  // null: PlovexDatabase::instance()
    // Shows a full page (the PDF page) over the screen; ends with its result.
    std::function<QCoro::Task<QVariant>(AppPage* page)> showPage;
    // Embedded: the home screen's message line (the page has its own otherwise).
    std::function<void(const QString& text)> homeMessage;
    // Checklist ticks were stored (also after the view went): the home screen re-reads.
    std::function<void()> saved;
    LinkOpener* links = nullptr;      // null: the system's
    PrintQuestions* print = nullptr;  // null: the system print dialog
    // Copies a picture file to the clipboard; failures show nothing. Empty: copying
    // a picture does nothing.
    std::function<QCoro::Task<>(QString path)> copyImage;
    // The audio blocks' players reach the program's audio library through it; null:
    // pressing play shows the failure.
    BinaryMessenger* messenger = nullptr;
    // How the video blocks play: the engine's textures, libmpv's audio output.
    VideoBlockOptions video;
    SavedTextViewHooks* hooks = nullptr;  // null: no signing
  };

  SavedTextViewPage(SavedText item, CopyHandler onCopy, bool embedded, Services services, QWidget* parent = nullptr);
  ~SavedTextViewPage() override;

  static QVariant resultOf(SavedTextViewAction action);
  static std::optional<SavedTextViewAction> actionOf(const QVariant& result);

  bool isEmbedded() const { return embedded_; }
  // The File as stored last (what a save started from now would build on, once the
  // queued ticks are stored).
  const SavedText& item() const { return _item; }
  // The File on show: the stored one with every tick not yet stored.
  const SavedText& shownItem() const { return shown_; }
  bool isMaximized() const { return _maximized; }
  bool isReady() const { return ready_; }

  // Shows |saved|, already stored, as the File on show (signing, a signed PDF swap).
  void showSavedItem(SavedText saved);
  // The page's message bar, or the home screen's when embedded.
  void showMessage(const QString& text);

 signals:
  void ready();
  void messageShown(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class SavedTextViewPageProbe;

  // --- the actions ---
  void _copy();
  void _edit();
  void _delete();
  void _toggleMaximized();
  QCoro::Task<> _printFile();
  void _toggleChecklistLine(int blockIndex, int lineIndex);
  QCoro::Task<> _openPdf(int blockIndex);
  QCoro::Task<> _openFullPdf(QString path, QString title, PdfSignedHandler onSigned);
  QCoro::Task<> _copyImage(QString path);
  PdfSignedHandler signedHandlerFor(int blockIndex);

  // --- what the page shows ---
  void buildPage();
  QWidget* buildAppBar();
  void buildBody();
  void buildSomeBlocks();
  QWidget* buildBlock(int index, const QuonContentBlock& block);
  QWidget* _buildTextBlock(int index, const QString& text);
  void textReady();
  void checkReady();
  void refreshLayout();
  void refreshControls();
  void redrawChecklist(int blockIndex, const SavedText& from);
  bool windowIsWide() const;
  int textBoxHeight() const;
  int imageHeightLimit() const;
  void start(const char* name, QCoro::Task<> action, QString failurePrefix = {});

  SavedText _item;
  SavedText shown_;
  CopyHandler onCopy_;
  bool embedded_;
  Services services_;
  bool _maximized = false;
  std::shared_ptr<ChecklistSaves> saves_;

  // The blocks on show, by their place in the File's effective blocks (null where a
  // block shows nothing), and those still to be made.
  QList<QuonContentBlock> blocks_;
  QList<QWidget*> blockViews_;
  int nextBlock_ = 0;
  int textsPending_ = 0;
  bool ready_ = false;

  QWidget* appBar_ = nullptr;
  QWidget* maximizeStrip_ = nullptr;
  QToolButton* maximizeInBar_ = nullptr;
  QToolButton* maximizeInStrip_ = nullptr;
  QToolButton* copyAction_ = nullptr;
  QToolButton* editAction_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QLabel* titleMark_ = nullptr;
  QLabel* title_ = nullptr;
  QScrollArea* body_ = nullptr;
  QFrame* card_ = nullptr;
  QVBoxLayout* cardColumn_ = nullptr;
  WrappingLabel* name_ = nullptr;
  WrappingLabel* folder1_ = nullptr;
  WrappingLabel* folder2_ = nullptr;
  QFrame* signedBanner_ = nullptr;
  QVBoxLayout* blocksColumn_ = nullptr;
  QPushButton* copyAll_ = nullptr;
  MessageBar* messageBar_ = nullptr;
};

}  // namespace marrowvane
