/*
 * Edits one File: its name, two folders, file type and an ordered list of content blocks, all held
 * in state_. The name, folder and type fields write into state_ as they change, while text-section
 * cards keep their typing until syncFromFields() pulls it in by block key; every reader of the
 * blocks syncs first. refreshBlocks() turns the block list into cards, reusing, reordering and
 * deleting them by key, then refreshControls() mirrors the flags into the buttons. Every action
 * that waits runs as a coroutine through start(); each one holds a QPointer to the page and stops
 * once the page is gone after an await.
 */
#include "app/file/editor/text_editor_page.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QEasingCurve>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <exception>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/widgets/outlined_field.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/wheel_to_page.h"
#include "app/core/widgets/working_overlay.h"
#include "app/file/clipboard/clipboard_image_source.h"
#include "app/file/editor/editor_block_cards.h"
#include "app/file/editor/editor_images.h"
#include "app/file/editor/editor_questions.h"
#include "app/file/editor/editor_save.h"
#include "app/file/editor/editor_widgets.h"
#include "app/file/media/media_store.h"
#include "app/file/editor/text_editor_hooks.h"
#include "app/core/widgets/app_page.h"
#include "app/core/widgets/icon_button.h"

namespace marrowvane {

namespace {

// Height of each text box when the view is not maximized.
constexpr int kTextBoxHeight = 220;
// Maximized text boxes take this share of the window height, e.g. a 900-high window gives 612, but
// never less than 110 (half of kTextBoxHeight).
constexpr double kMaximizedTextShare = 0.68;
// A newly added block is scrolled to this share of the viewport below its top edge.
constexpr double kNewBlockViewportShare = 0.12;
// Pictures are decoded no larger than this (device pixels) for the 340-high box.
constexpr int kPictureWidthBound = 2048;
// Logical height; requestPicture multiplies it by the device pixel ratio, so at ratio 2.0 pictures
// are decoded at most 680 device pixels high.
constexpr int kPictureHeight = 340;

// Used only inside catch (...) blocks, where the current exception is there to be described.
QString errorText() { return currentErrorText(); }

// The object name lets each button be found by name; the icon is looked up in the icon theme.
BusyToolButton* toolbarButton(const char* name, const QString& text, const char* icon, QWidget* parent) {
  auto* button = new BusyToolButton(text, QIcon::fromTheme(QLatin1String(icon)), parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

// Each service left null in |services| is replaced by a shared default: the database instance, a
// fresh MediaStore, the dialog questions, the system clipboard and the hooks that do nothing.
TextEditorPage::TextEditorPage(TextEditorState::Inputs inputs, Services services, QWidget* parent)
    : AppPage(parent),
      state_(std::move(inputs)),
      services_(std::move(services)),
      store_(services_.store ? *services_.store : PlovexDatabase::instance()),
      media_(services_.media ? services_.media : std::make_shared<const MediaStore>()),
      questions_(services_.questions ? *services_.questions : DialogEditorQuestions::shared()),
      clipboard_(services_.clipboard ? *services_.clipboard : SystemClipboardImageSource::shared()),
      hooks_(services_.hooks ? *services_.hooks : TextEditorHooks::none()) {
  setObjectName(QStringLiteral("TextEditorPage"));
  // Image codecs are prepared before refreshBlocks(), which may already start decoding pictures.
  editor_images::prepareImageCodecs();
  buildPage();
  refreshBlocks();
}

TextEditorPage::~TextEditorPage() {
  // Leaving without saving leaves nothing in the media store: the signed copies made
  // here are named by no File. A save still under way decides about them itself.
  if (stored_ || state_.saving || state_.signedCopyPaths.isEmpty()) return;
  // The paths are copied into the lambda, so it still has them after the page is gone.
  const QStringList copies = state_.signedCopyPaths.paths();
  auto remove = [copies] {
    for (const QString& path : copies) MediaStore::deleteIfPresent(path);
  };
  // The files are deleted on a pool thread, so the GUI thread does not wait on file removal.
  QThreadPool::globalInstance()->start(std::move(remove));
}

// Syncs first so that callers such as the hooks see the text typed into sections.
TextEditorState& TextEditorPage::state() {
  syncFromFields();
  return state_;
}

// --- building ---

void TextEditorPage::buildPage() {
  // Stacks app bar, toolbar, a one-pixel divider and the scrolling body; the message bar is
  // created last, over the page.
  const ColorScheme& colors = appColors();
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildAppBar());
  column->addWidget(buildToolbar());
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors.outlineVariant.name()));
  column->addWidget(divider);

  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("editorBody"));
  // Resizable, so the content column follows the viewport width; horizontal scrolling is off.
  body_->setWidgetResizable(true);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(body_);
  content->setObjectName(QStringLiteral("editorContent"));
  auto* fields = new QVBoxLayout(content);
  fields->setContentsMargins(20, 16, 20, 24);
  fields->setSpacing(14);

  nameField_ = new QLineEdit(state_.name, content);
  nameField_->setObjectName(QStringLiteral("nameField"));
  fields->addWidget(new OutlinedField(QStringLiteral("Item name"), nameField_, content));
  // The name is written into state_ on each change, so it never needs syncFromFields().
  connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.name = text; });

  // The two folder fields differ only in the flag passed to folderChoices, which gives each its
  // own list of choices.
  folderField_ = new FolderField(TextEditorState::folderChoices(state_.inputs().libraryItems, false), state_.folder, content);
  folderField_->setObjectName(QStringLiteral("folder1Field"));
  auto* folder1Box = new OutlinedField(QStringLiteral("Folder 1"), folderField_, content);
  folder1Box->setLeadingIcon(QIcon::fromTheme(QStringLiteral("folder")));
  fields->addWidget(folder1Box);
  connect(folderField_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.folder = text; });

  folder2Field_ = new FolderField(TextEditorState::folderChoices(state_.inputs().libraryItems, true), state_.folder2, content);
  folder2Field_->setObjectName(QStringLiteral("folder2Field"));
  auto* folder2Box = new OutlinedField(QStringLiteral("Folder 2"), folder2Field_, content);
  folder2Box->setLeadingIcon(QIcon::fromTheme(QStringLiteral("folder-documents")));
  fields->addWidget(folder2Box);
  connect(folder2Field_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.folder2 = text; });

  fileTypeField_ = new QComboBox(content);
  fileTypeField_->setObjectName(QStringLiteral("fileTypeField"));
  fileTypeField_->addItem(QStringLiteral("Normal"), QStringLiteral("normal"));
  fileTypeField_->addItem(QStringLiteral("List"), QStringLiteral("list"));
  // findData() gives -1 for a type that is neither "normal" nor "list"; std::max then shows
  // Normal.
  fileTypeField_->setCurrentIndex(std::max(0, fileTypeField_->findData(state_.fileType)));
  // Scrolling the page over it must not turn a Normal File into a List.
  leaveWheelToPage(fileTypeField_);
  fields->addWidget(new OutlinedField(QStringLiteral("File Type"), fileTypeField_, content));
  // activated fires only on a choice by the user, so the setCurrentIndex() in refreshControls()
  // never writes back into state_.
  connect(fileTypeField_, &QComboBox::activated, this,
          [this](int index) { state_.fileType = fileTypeField_->itemData(index).toString(); });

  // Holds the cards in block order; refreshBlocks() keeps that order.
  blocksColumn_ = new QVBoxLayout;
  blocksColumn_->setSpacing(12);
  fields->addLayout(blocksColumn_);

  saveButton_ = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save")),
                                state_.isNewFile() ? QStringLiteral("Add Item") : QStringLiteral("Save Changes"), content);
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  saveButton_->setCursor(Qt::PointingHandCursor);
  fields->addWidget(saveButton_, 0, Qt::AlignLeft);
  fields->addStretch(1);
  // Both save buttons start the same _save(); a second click while a save runs stops at its saving
  // check.
  connect(saveButton_, &QPushButton::clicked, this, [this] { start("save a File", _save()); });

  body_->setWidget(content);
  column->addWidget(body_, 1);
  messageBar_ = new MessageBar(this);
  // The message bar is placed so it does not cover the save button.
  messageBar_->keepClearOf(saveButton_);
}

QWidget* TextEditorPage::buildAppBar() {
  const auto [bar, row] = makeAppBar(this);
  // back_ is kept so refreshControls() can disable it during a save.
  auto* back = back_ = iconButton("back", "go-previous", QStringLiteral("Back"), bar);
  row->addWidget(back);
  connect(back, &QToolButton::clicked, this, [this] { start("leave the editor", requestBack()); });

  title_ = new QLabel(state_.isNewFile() ? QStringLiteral("New Item") : QStringLiteral("Edit Item"), bar);
  title_->setObjectName(QStringLiteral("title"));
  title_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(appColors().onSurface.name()));
  row->addWidget(title_);
  row->addStretch(1);

  maximize_ = new QToolButton(bar);
  maximize_->setObjectName(QStringLiteral("maximize"));
  maximize_->setIconSize(QSize(22, 22));
  row->addWidget(maximize_);
  // Toggling maximize re-presents every card, because textBoxHeight() depends on it.
  connect(maximize_, &QToolButton::clicked, this, [this] {
    state_.maximized = !state_.maximized;
    refreshBlocks();
  });

  saveAction_ = toolbarButton("saveAction", state_.isNewFile() ? QStringLiteral("Add") : QStringLiteral("Save"),
                              "document-save", bar);
  row->addWidget(saveAction_);
  connect(saveAction_, &QToolButton::clicked, this, [this] { start("save a File", _save()); });
  return bar;
}

// The toolbar scrolls sideways only; its fixed height is the buttons' hint plus 6, so it never
// needs a vertical scroll bar.
QWidget* TextEditorPage::buildToolbar() {
  auto* strip = new QScrollArea(this);
  strip->setObjectName(QStringLiteral("editorToolbar"));
  strip->setFrameShape(QFrame::NoFrame);
  strip->setWidgetResizable(true);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* buttons = new QWidget(strip);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(12, 2, 12, 2);
  row->setSpacing(4);
  addText_ = toolbarButton("addTextSection", QStringLiteral("Add Text Section"), "list-add", buttons);
  pasteImage_ = toolbarButton("pasteImage", QStringLiteral("Paste Another Image"), "edit-paste", buttons);
  addPdf_ = toolbarButton("addPdf", QStringLiteral("Add PDF"), "application-pdf", buttons);
  addAudio_ = toolbarButton("addAudio", QStringLiteral("Add Audio"), "audio-x-generic", buttons);
  addVideo_ = toolbarButton("addVideo", QStringLiteral("Add Video"), "video-x-generic", buttons);
  for (QToolButton* button : {addText_, pasteImage_, addPdf_, static_cast<QToolButton*>(addAudio_), addVideo_})
    row->addWidget(button);
  row->addStretch(1);
  strip->setWidget(buttons);
  strip->setFixedHeight(buttons->sizeHint().height() + 6);
  // Adding a text section needs no waiting, so it is called directly rather than through start().
  connect(addText_, &QToolButton::clicked, this, [this] { _addTextSection(); });
  connect(pasteImage_, &QToolButton::clicked, this, [this] { start("paste an image", _addImageFromClipboard()); });
  connect(addPdf_, &QToolButton::clicked, this, [this] { start("add a PDF", _addPdfDocument()); });
  connect(addAudio_, &QToolButton::clicked, this, [this] { start("add audio", _addAudio()); });
  connect(addVideo_, &QToolButton::clicked, this, [this] { start("add video", _addVideo()); });
  return strip;
}

// --- keeping state and widgets in step ---

void TextEditorPage::syncFromFields() {
  // Only text-section cards hold unsynced text, and takeTypedText() yields a value only when there
  // is some; the text goes to the block with the card's key, and a card whose key is no longer in
  // the list is skipped.
  for (BlockCard* card : std::as_const(cards_)) {
    auto* section = qobject_cast<TextSectionCard*>(card);
    if (!section) continue;
    std::optional<QString> typed = section->takeTypedText();
    if (!typed) continue;
    const int index = state_.indexOfKey(section->key());
    if (index >= 0) state_.blocks[index].text = std::move(*typed);
  }
}

// E.g. maximized in a 300-high window: 300 × 0.68 = 204, so the floor of 110 does not apply and
// 204 is used.
int TextEditorPage::textBoxHeight() const {
  if (!state_.maximized) return kTextBoxHeight;
  return std::max(kTextBoxHeight / 2, int(window()->height() * kMaximizedTextShare));
}

// Cards are cached by block key, so a block keeps its card, and the card's edits, across reorders.
// The signals carry the key and the index is looked up only when the signal arrives, so a move or
// removal in between cannot misdirect them; a key that is gone gives a negative index for the
// handler to turn away.
BlockCard* TextEditorPage::cardFor(const EditableContentBlock& block) {
  if (BlockCard* card = cards_.value(block.key)) return card;
  // Cards are children of the scroll area's content widget, where blocksColumn_ lays them out.
  QWidget* parent = body_->widget();
  BlockCard* card = nullptr;
  if (block.isText()) {
    card = new TextSectionCard(block.key, parent);
  } else if (block.isImage()) {
    auto* image = new ImageCard(block.key, parent);
    connect(image, &ImageCard::replaceRequested, this, [this](quint64 key) {
      start("replace an image", _replaceImageFromClipboard(state_.indexOfKey(key)));
    });
    connect(image, &ImageCard::rotateRequested, this,
            [this](quint64 key) { start("rotate an image", _rotateImage(state_.indexOfKey(key))); });
    connect(image, &ImageCard::readTextRequested, this,
            [this](quint64 key) { start("read text from an image", _readTextFromImage(state_.indexOfKey(key))); });
    card = image;
  } else {
    auto* row = new MediaRowCard(block.key, block.type, parent);
    connect(row, &MediaRowCard::openRequested, this,
            [this](quint64 key) { start("open a PDF", _openPdf(state_.indexOfKey(key))); });
    card = row;
  }
  connect(card, &BlockCard::moveRequested, this,
          [this](quint64 key, int delta) { _moveBlock(state_.indexOfKey(key), delta); });
  connect(card, &BlockCard::removeRequested, this, [this](quint64 key) { _removeBlock(state_.indexOfKey(key)); });
  cards_.insert(block.key, card);
  return card;
}

// Does nothing when the card already has or awaits this revision. Pending bytes win over the
// stored path, and a block with neither clears the picture. Decoding runs on a pool thread within
// 2048 device pixels of width and the scaled picture height. The revision travels with the result
// so the card can tell which request it answers.
void TextEditorPage::requestPicture(ImageCard* card, const EditableContentBlock& block) {
  const quint64 revision = block.imageRevision;
  if (!card->needsPicture(revision)) return;
  const std::optional<QByteArray> bytes = block.pendingImageBytes;
  const QString path = block.imagePath;
  // A path that is empty or not a regular file counts as no source.
  if (!bytes && (path.isEmpty() || !QFileInfo(path).isFile())) {
    card->clearPicture(revision);
    return;
  }
  card->pictureRequested(revision);
  const QSize bound(kPictureWidthBound, int(kPictureHeight * devicePixelRatioF()));
  auto decode = [bytes, path, bound] {
    return bytes ? editor_images::decodeForDisplay(*bytes, bound) : editor_images::decodeFileForDisplay(path, bound);
  };
  // The watcher goes with the card: a picture for a removed block is dropped.
  auto* watcher = new QFutureWatcher<QImage>(card);
  // The card is the connection's context, so the result is never delivered to a deleted card.
  connect(watcher, &QFutureWatcherBase::finished, card, [card, watcher, revision] {
    card->setPicture(watcher->result(), revision);
    watcher->deleteLater();
  });
  watcher->setFuture(QtConcurrent::run(decode));
}

// Syncs first so typed text survives being re-presented. Cards are created or reused in block
// order and moved only when their layout index differs. Cards whose key is no longer shown are
// hidden and deleted later, never at once, because the call may come from that card's own
// removeRequested signal.
void TextEditorPage::refreshBlocks() {
  syncFromFields();
  const bool saving = state_.saving;
  const int textHeight = textBoxHeight();
  QSet<quint64> shown;
  const int count = int(state_.blocks.size());
  for (int i = 0; i < count; ++i) {
    const EditableContentBlock& block = state_.blocks[i];
    BlockCard* card = cardFor(block);
    shown.insert(block.key);
    // The section number is given only to text blocks; every other kind gets 0.
    BlockCardView view{i, count, block.isText() ? state_.textSectionNumber(i) : 0, saving, textHeight};
    card->present(block, view);
    if (auto* image = qobject_cast<ImageCard*>(card)) requestPicture(image, block);
    if (blocksColumn_->indexOf(card) != i) {
      blocksColumn_->removeWidget(card);
      blocksColumn_->insertWidget(i, card);
    }
    card->show();
  }
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (shown.contains(it.key())) {
      ++it;
      continue;
    }
    blocksColumn_->removeWidget(it.value());
    it.value()->hide();
    it.value()->deleteLater();
    it = cards_.erase(it);
  }
  // Read by _showNewContentBlock(); 0 when there are no blocks.
  lastBlockKey_ = state_.blocks.isEmpty() ? 0 : state_.blocks.last().key;
  refreshControls();
}

// Mirrors state_ into the toolbar and buttons only; the cards are left to refreshBlocks().
void TextEditorPage::refreshControls() {
  const bool saving = state_.saving;
  maximize_->setIcon(QIcon::fromTheme(state_.maximized ? QStringLiteral("view-restore") : QStringLiteral("view-fullscreen")));
  const QString maximizeTip = state_.maximized ? QStringLiteral("Restore edit view") : QStringLiteral("Maximize edit");
  maximize_->setToolTip(maximizeTip);
  maximize_->setAccessibleName(maximizeTip);
  // While a save runs, leaving would not undo it: the way back waits for it.
  back_->setEnabled(!saving);
  saveAction_->setEnabled(!saving);
  saveAction_->setBusy(saving);
  saveButton_->setEnabled(!saving);
  fileTypeField_->setEnabled(!saving);
  // The combo box is set again from state_, since state_ can change the type without the box
  // knowing.
  fileTypeField_->setCurrentIndex(std::max(0, fileTypeField_->findData(state_.fileType)));
  // Add Audio is handled apart, as it also stays off while audio is being added.
  for (QToolButton* button : {addText_, pasteImage_, addPdf_, addVideo_}) button->setEnabled(!saving);
  addAudio_->setEnabled(!saving && !state_.addingAudio);
  addAudio_->setText(state_.addingAudio ? QStringLiteral("Adding Audio...") : QStringLiteral("Add Audio"));
  addAudio_->setBusy(state_.addingAudio);
}

// --- messages and the overlay ---

void TextEditorPage::showMessage(const QString& text) {
  messageBar_->showMessage(text);
  emit messageShown(text);
}

// A second call while the overlay is up only changes its message.
void TextEditorPage::showWorking(const QString& message) {
  state_.workingShown = true;
  if (workingOverlay_) {
    workingOverlay_->setMessage(message);
    return;
  }
  workingOverlay_ = new WorkingOverlay(this, message);
}

// Goes by the overlay itself, not by state_.workingShown.
bool TextEditorPage::isWorkingShown() const { return !workingOverlay_.isNull(); }

void TextEditorPage::setWorkingProgress(qint64 done, qint64 total) {
  if (workingOverlay_) workingOverlay_->setProgress(done, total);
}

// The pointer is cleared before dismiss(), so anything reached from there already sees no overlay.
void TextEditorPage::hideWorking() {
  state_.workingShown = false;
  if (!workingOverlay_) return;
  WorkingOverlay* overlay = workingOverlay_;
  workingOverlay_.clear();
  overlay->dismiss();
  delete overlay;
}

// If |action| fails, the failure is shown on this page with |name| and |failurePrefix|, and
// cleanUp takes down any working overlay while the page still exists.
void TextEditorPage::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  QPointer<TextEditorPage> self(this);
  ActionFailure failure = failureShownBy(this, name, std::move(failurePrefix));
  failure.cleanUp = [self] {
    if (self) self->hideWorking();
  };
  startAction(std::move(action), std::move(failure));
}

// --- events ---

void TextEditorPage::showEvent(QShowEvent* event) {
  AppPage::showEvent(event);
  // The name field gets the focus only on the first show, and only for a new File.
  if (focusedOnce_) return;
  focusedOnce_ = true;
  if (state_.isNewFile()) nameField_->setFocus(Qt::OtherFocusReason);
}

void TextEditorPage::resizeEvent(QResizeEvent* event) {
  AppPage::resizeEvent(event);
  // Maximized text boxes follow the window height, so they are re-presented on each resize.
  if (state_.maximized) refreshBlocks();
}

void TextEditorPage::keyPressEvent(QKeyEvent* event) {
  // Escape with no modifiers is always consumed, but starts leaving only when no save is running.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (!state_.saving) start("leave the editor", requestBack());
    return;
  }
  AppPage::keyPressEvent(event);
}

// --- blocks ---

void TextEditorPage::_addTextSection() {
  // The new block goes at the end, so _showNewContentBlock() scrolls to it through lastBlockKey_.
  state_.appendBlock(EditableContentBlock::textBlock());
  refreshBlocks();
  _showNewContentBlock();
}

void TextEditorPage::_moveBlock(int index, int delta) {
  syncFromFields();
  // Nothing is re-presented when the state refuses the move.
  if (state_.moveBlock(index, delta)) refreshBlocks();
}

void TextEditorPage::_removeBlock(int index) {
  syncFromFields();
  if (state_.removeBlock(index)) refreshBlocks();
}

void TextEditorPage::_showNewContentBlock() {
  // Runs on the next turn of the event loop, after this refresh, and reads lastBlockKey_ then.
  // E.g. card top 1500 in a 600-high viewport: 1500 − 72 = 1428, clamped to the scroll bar's range
  // and animated over 400 ms.
  QTimer::singleShot(0, this, [this] {
    BlockCard* card = cards_.value(lastBlockKey_);
    if (!card) return;
    // The new card's place is known once the pending layouts ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = body_->verticalScrollBar();
    const int top = card->mapTo(body_->widget(), QPoint(0, 0)).y();
    const int target = std::clamp(top - int(body_->viewport()->height() * kNewBlockViewportShare), bar->minimum(), bar->maximum());
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(400);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

// --- leaving ---

bool TextEditorPage::_hasUnsavedChanges() {
  // Syncs first so text typed but not yet pulled in counts as a change.
  syncFromFields();
  return state_.hasUnsavedChanges();
}

QCoro::Task<bool> TextEditorPage::_confirmDiscardChanges() {
  // No question is asked when nothing changed.
  if (!_hasUnsavedChanges()) co_return true;
  co_return co_await questions_.confirmDiscardChanges(this);
}

QCoro::Task<> TextEditorPage::requestBack() {
  // The confirm dialog may outlast the page, so the QPointer is checked before finish().
  QPointer<TextEditorPage> self(this);
  const bool leave = co_await _confirmDiscardChanges();
  if (self && leave) finish();
}

// --- images ---

QCoro::Task<std::optional<QByteArray>> TextEditorPage::_readImageFromClipboard() {
  // Shows its own message for a failed read or an empty clipboard and yields nullopt; if the page
  // went away meanwhile it yields nullopt with no message.
  QPointer<TextEditorPage> self(this);
  std::optional<QByteArray> bytes;
  QString failure;
  try {
    bytes = co_await clipboard_.readImage();
  } catch (...) {
    failure = errorText();
  }
  if (!self) co_return std::nullopt;
  if (!failure.isEmpty()) {
    showMessage(QStringLiteral("Could not read an image from the clipboard: ") + failure);
    co_return std::nullopt;
  }
  // Empty bytes count as no image, the same as nullopt.
  if (!bytes || bytes->isEmpty()) {
    showMessage(QStringLiteral("The clipboard does not contain an image."));
    co_return std::nullopt;
  }
  co_return bytes;
}

QCoro::Task<> TextEditorPage::_addImageFromClipboard() {
  QPointer<TextEditorPage> self(this);
  const std::optional<QByteArray> bytes = co_await _readImageFromClipboard();
  if (!self || !bytes) co_return;
  state_.appendBlock(EditableContentBlock::pendingImage(*bytes));
  refreshBlocks();
  _showNewContentBlock();
}

QCoro::Task<> TextEditorPage::_replaceImageFromClipboard(int index) {
  QPointer<TextEditorPage> self(this);
  // The key is taken before the wait; an index out of range gives 0.
  const quint64 key = index >= 0 && index < state_.blocks.size() ? state_.blocks[index].key : 0;
  const std::optional<QByteArray> bytes = co_await _readImageFromClipboard();
  if (!self || !bytes) co_return;
  // The block is found again by its key: the list may have changed meanwhile.
  if (state_.replaceImage(state_.indexOfKey(key), *bytes)) refreshBlocks();
}

// The source bytes and path are copied before the wait, because |block| refers into the list and
// the list may change while the rotation runs on a pool thread.
QCoro::Task<> TextEditorPage::_rotateImage(int index) {
  QPointer<TextEditorPage> self(this);
  if (index < 0 || index >= state_.blocks.size() || !state_.blocks[index].isImage()) co_return;
  const EditableContentBlock& block = state_.blocks[index];
  const quint64 key = block.key;
  const std::optional<QByteArray> pending = block.pendingImageBytes;
  const QString path = block.imagePath;
  if (!pending && path.isEmpty()) co_return;
  showWorking();
  auto rotate = [pending, path]() -> std::optional<QByteArray> {
    // With no pending bytes the file is read on the pool thread, so a failed read and a failed
    // rotation both end in the same message.
    const std::optional<QByteArray> source = pending ? pending : editor_images::readFile(path);
    if (!source) return std::nullopt;
    return editor_images::rotatedClockwiseJpeg(*source);
  };
  const std::optional<QByteArray> rotated = co_await QtConcurrent::run(rotate);
  // If the page is gone the overlay goes with it, so hideWorking() is not needed.
  if (!self) co_return;
  hideWorking();
  if (!rotated) {
    showMessage(QStringLiteral("QUON could not rotate this image."));
    co_return;
  }
  // The result goes to the block found again by key; a block removed meanwhile gets nothing.
  if (state_.setRotatedImage(state_.indexOfKey(key), *rotated)) refreshBlocks();
}

QCoro::Task<> TextEditorPage::_readTextFromImage(int index) {
  // The index is checked here, before the hook sees it.
  if (index < 0 || index >= state_.blocks.size() || !state_.blocks[index].isImage()) co_return;
  co_await hooks_.readTextFromImage(*this, index);
}

// --- PDF, audio, video ---

QCoro::Task<> TextEditorPage::_addPdfDocument() {
  QPointer<TextEditorPage> self(this);
  const std::optional<PickedFile> picked = co_await questions_.pickPdfFile(this);
  // A cancelled pick ends quietly; an empty path means the file could not be reached.
  if (!picked) co_return;
  if (picked->path.isEmpty()) {
    if (self) showMessage(QStringLiteral("QUON could not access that PDF file."));
    co_return;
  }
  if (!self) co_return;
  QString suggested = picked->name.isEmpty() ? MediaStore::baseName(picked->path) : picked->name;
  // The suggested title drops a ".pdf" ending in any letter case, e.g. "Report.PDF" gives
  // "Report".
  if (suggested.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) suggested.chop(4);
  const std::optional<QString> title = co_await questions_.askPdfTitle(this, suggested);
  // A blank title cancels the whole addition, as does cancelling either question.
  if (!self || !title || title->trimmed().isEmpty()) co_return;
  const std::optional<QString> display = co_await questions_.askPdfDisplay(this);
  if (!self || !display) co_return;
  // The block only names its source path; saving is what copies the file in.
  state_.appendBlock(EditableContentBlock::pendingPdf(picked->path, title->trimmed(), *display));
  refreshBlocks();
  _showNewContentBlock();
  showMessage(QStringLiteral("PDF added. Save the File to keep it in QUON."));
}

QCoro::Task<> TextEditorPage::_addAudio() {
  QPointer<TextEditorPage> self(this);
  // addingAudio keeps a second pick from starting and, through refreshControls(), disables and
  // spins the button.
  if (state_.addingAudio || state_.saving) co_return;
  state_.addingAudio = true;
  refreshControls();
  QString failure;
  try {
    const std::optional<PickedFile> picked = co_await questions_.pickAudioFile(this);
    if (self && picked) {
      if (picked->path.isEmpty()) {
        showMessage(QStringLiteral("QUON could not access that audio file."));
      } else if (!QFileInfo(picked->path).isFile()) {
        showMessage(QStringLiteral("The selected audio file could not be found."));
      } else {
        state_.appendBlock(EditableContentBlock::pendingAudio(picked->path));
        refreshBlocks();
        _showNewContentBlock();
        const QString name = picked->name.isEmpty() ? MediaStore::baseName(picked->path) : picked->name;
        showMessage(QStringLiteral("Audio added: ") + name + QStringLiteral(". Tap Save to keep it in QUON."));
      }
    }
  } catch (...) {
    failure = errorText();
  }
  // If the page is gone there is no flag to reset.
  if (!self) co_return;
  // A failure from the picker is caught here, so addingAudio is still reset and the button comes
  // back.
  if (!failure.isEmpty()) showMessage(QStringLiteral("Could not add audio: ") + failure);
  state_.addingAudio = false;
  refreshControls();
}

QCoro::Task<> TextEditorPage::_addVideo() {
  QPointer<TextEditorPage> self(this);
  const std::optional<PickedFile> picked = co_await questions_.pickVideoFile(this);
  if (!picked) co_return;
  if (picked->path.isEmpty()) {
    if (self) showMessage(QStringLiteral("QUON could not access that video file."));
    co_return;
  }
  if (!self) co_return;
  state_.appendBlock(EditableContentBlock::pendingVideo(picked->path));
  refreshBlocks();
  _showNewContentBlock();
  showMessage(QStringLiteral("Video added. Save the File to keep it in QUON."));
}

QCoro::Task<> TextEditorPage::_openPdf(int index) {
  QPointer<TextEditorPage> self(this);
  // Only pdf blocks open, and only when the file they show exists.
  if (index < 0 || index >= state_.blocks.size() || state_.blocks[index].type != QLatin1String("pdf")) co_return;
  const EditableContentBlock& block = state_.blocks[index];
  const QString path = block.shownPath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) co_return;
  const quint64 key = block.key;
  const QString trimmed = block.pdfTitle.trimmed();
  // A blank title is shown as "PDF section".
  const QString title = trimmed.isEmpty() ? QStringLiteral("PDF section") : trimmed;
  const std::optional<QString> signedCopy = co_await hooks_.openPdf(*this, path, title);
  // An empty path from the hook counts as no signed copy.
  if (!self || !signedCopy || signedCopy->isEmpty()) co_return;
  // The signed copy goes to the block found again by key; if that block is gone, nothing changes.
  if (!state_.replaceWithSignedPdf(state_.indexOfKey(key), *signedCopy)) co_return;
  refreshBlocks();
  showMessage(QStringLiteral("The PDF is now the signed copy. Save the File to keep it."));
}

// --- saving ---

QCoro::Task<> TextEditorPage::_save() {
  QPointer<TextEditorPage> self(this);
  // The fields lose the focus and a turn of the event loop passes, so that what was
  // typed last is in them.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  // The saving check comes after the wait, so a second click during that turn stops here.
  if (!self || state_.saving) co_return;
  syncFromFields();
  // A new File left untouched is not stored; the page just closes.
  if (editor_save::isUntouchedNewFile(state_)) {
    finish();
    co_return;
  }
  if (state_.name.trimmed().isEmpty()) {
    showMessage(QStringLiteral("Enter a name for this item."));
    co_return;
  }

  // The saving flag goes into every card's view and disables the controls through refreshBlocks().
  state_.saving = true;
  refreshBlocks();
  EditorSaveJob job = editor_save::jobFor(state_);
  job.store = &store_;
  job.media = media_;
  // The progress callback checks the page still exists before it reaches the overlay.
  job.progress = [self](qint64 done, qint64 total) {
    if (self) self->setWorkingProgress(done, total);
  };
  bool copies = false;
  // The overlay is shown only when some block brings bytes or a source file to copy into the
  // store.
  for (const EditableContentBlock& block : job.blocks)
    copies = copies || block.pendingImageBytes || !block.pendingPdfSourcePath.isEmpty() ||
             !block.pendingAudioSourcePath.isEmpty() || !block.pendingVideoSourcePath.isEmpty();
  if (copies) showWorking();

  QString failure;
  bool failed = false;
  try {
    QCoro::Task<SavedText> saving = storeEditedFile(std::move(job));
    co_await saving;
  } catch (...) {
    failed = true;
    failure = errorText();
  }
  if (!self) co_return;
  // hideWorking() returns at once when no overlay was shown.
  hideWorking();
  state_.saving = false;
  if (!failed) {
    // stored_ keeps the destructor from deleting the signed copies now named by the saved File.
    stored_ = true;
    finish();
    co_return;
  }
  // On failure the page stays open and refreshBlocks() brings the controls back with saving false.
  refreshBlocks();
  showMessage(QStringLiteral("Could not save item: ") + failure);
}

}  // namespace marrowvane
