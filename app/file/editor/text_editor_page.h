#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <memory>

#include "app/core/widgets/app_page.h"
#include "app/file/editor/text_editor_state.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace marrowvane {

class BlockCard;
class BusyToolButton;
class ClipboardImageSource;
class EditorQuestions;
class FolderField;
class ImageCard;
class MediaStore;
class MessageBar;
class PlovexDatabase;
class TextEditorHooks;
class WorkingOverlay;

// The full-window page on which a File is created or changed: its name, its two folder
// levels, its File Type and its blocks. Nothing reaches the store or the media store
// before a save: pasted pictures are held as bytes and chosen files as paths. A
// successful save, closing an untouched new File and leaving with the changes
// discarded end the page (finish(), no result).
//
// Every action runs on the GUI thread as a coroutine started by the page; each checks
// after every wait that the page still exists and stops quietly otherwise. Copying,
// decoding and saving run off the GUI thread, behind the page's working overlay.
class TextEditorPage : public AppPage {
  Q_OBJECT
 public:
  struct Services {
    PlovexDatabase* store = nullptr;           // null: PlovexDatabase::instance()
    std::shared_ptr<const MediaStore> media;   // null: the user's Documents folder
    EditorQuestions* questions = nullptr;      // null: the real dialogs
    ClipboardImageSource* clipboard = nullptr; // null: the system clipboard
    TextEditorHooks* hooks = nullptr;          // null: Read Text and opening a PDF do nothing
  };

  TextEditorPage(TextEditorState::Inputs inputs, Services services, QWidget* parent = nullptr);
  ~TextEditorPage() override;

  // The state, with what was typed into the fields so far.
  TextEditorState& state();
  // Redraws the blocks (and every control's enabled state) from state().
  void refreshBlocks();

  // The message at the bottom of the page; a new one cuts the one on show short.
  void showMessage(const QString& text);
  // The page's modal working overlay; one at a time.
  void showWorking(const QString& message = QStringLiteral("Working..."));
  void setWorkingProgress(qint64 done, qint64 total);
  void hideWorking();
  bool isWorkingShown() const;

  // The back arrow and the system back action (Escape): leaves once the unsaved
  // changes, if any, may be discarded.
  QCoro::Task<> requestBack();

 signals:
  // Every message the page shows, as it shows it.
  void messageShown(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TextEditorPageProbe;  // tests reach the actions and widgets

  // --- the actions ---
  void _addTextSection();
  QCoro::Task<> _addImageFromClipboard();
  QCoro::Task<> _replaceImageFromClipboard(int index);
  QCoro::Task<> _rotateImage(int index);
  QCoro::Task<> _readTextFromImage(int index);
  QCoro::Task<> _addPdfDocument();
  QCoro::Task<> _addAudio();
  QCoro::Task<> _addVideo();
  QCoro::Task<> _save();
  QCoro::Task<> _openPdf(int index);
  void _moveBlock(int index, int delta);
  void _removeBlock(int index);
  QCoro::Task<std::optional<QByteArray>> _readImageFromClipboard();
  QCoro::Task<bool> _confirmDiscardChanges();
  bool _hasUnsavedChanges();
  void _showNewContentBlock();

  // Starts an action of the page; a failure shows |failurePrefix| and its text when a
  // prefix is given, and never leaves the overlay up.
  void start(const char* name, QCoro::Task<> action, QString failurePrefix = {});

  // --- what the page shows ---
  void buildPage();
  QWidget* buildAppBar();
  QWidget* buildToolbar();
  void syncFromFields();
  void refreshControls();
  BlockCard* cardFor(const EditableContentBlock& block);
  void requestPicture(ImageCard* card, const EditableContentBlock& block);
  int textBoxHeight() const;

  TextEditorState state_;
  Services services_;
  PlovexDatabase& store_;
  std::shared_ptr<const MediaStore> media_;
  EditorQuestions& questions_;
  ClipboardImageSource& clipboard_;
  TextEditorHooks& hooks_;

  QToolButton* back_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* maximize_ = nullptr;
  BusyToolButton* saveAction_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QToolButton* addText_ = nullptr;
  QToolButton* pasteImage_ = nullptr;
  QToolButton* addPdf_ = nullptr;
  BusyToolButton* addAudio_ = nullptr;
  QToolButton* addVideo_ = nullptr;
  QScrollArea* body_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  FolderField* folderField_ = nullptr;
  FolderField* folder2Field_ = nullptr;
  QComboBox* fileTypeField_ = nullptr;
  QVBoxLayout* blocksColumn_ = nullptr;
  QHash<quint64, BlockCard*> cards_;
  quint64 lastBlockKey_ = 0;  // the card of the last block
  MessageBar* messageBar_ = nullptr;
  QPointer<WorkingOverlay> workingOverlay_;
  bool focusedOnce_ = false;
  bool stored_ = false;  // a save succeeded
};

}  // namespace marrowvane
