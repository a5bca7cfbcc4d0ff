/*
 * Qt widgets for the editor's block cards. BlockCard holds the shared frame style, the vertical
 * column and the move buttons, whose signals carry the card's key and a step of -1 or +1. Each
 * subclass builds its own rows, places those buttons and extends present(), which first calls the
 * base to enable the move buttons for the block's index. TextSectionCard tracks whether the user
 * typed, so that the editor can pull changed text. ImageCard drops decoded pictures whose revision
 * is not the last one requested. MediaRowCard re-checks on each present whether its file exists;
 * only PDF rows can be opened by a click.
 */
#include "app/file/editor/editor_block_cards.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/icon_button.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/editor/editor_widgets.h"
#include "app/file/media/media_store.h"

namespace marrowvane {

namespace {

// A push button with a themed icon, carrying the "outlined" dynamic property, which a stylesheet
// can match.
QPushButton* textButton(const char* name, const char* icon, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(QIcon::fromTheme(QLatin1String(icon)), text, parent);
  button->setObjectName(QLatin1String(name));
  button->setProperty("outlined", true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

BlockCard::BlockCard(quint64 key, QWidget* parent) : QFrame(parent), key_(key) {
  const ColorScheme& colors = appColors();
  setObjectName(QStringLiteral("blockCard"));
  setAttribute(Qt::WA_StyledBackground);
  // The rule selects by object name, so it styles this frame only and not the widgets inside it.
  setStyleSheet(QStringLiteral("#blockCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(colors.surfaceContainerLow.name(), colors.outlineVariant.name()));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(14, 10, 14, 12);
  column_->setSpacing(8);
  // The move buttons are created here but put in no layout; each subclass adds them to its own
  // row.
  moveUp_ = iconButton("moveUp", "go-up", QStringLiteral("Move up"), this, 20);
  moveDown_ = iconButton("moveDown", "go-down", QStringLiteral("Move down"), this, 20);
  connect(moveUp_, &QToolButton::clicked, this, [this] { emit moveRequested(key_, -1); });
  connect(moveDown_, &QToolButton::clicked, this, [this] { emit moveRequested(key_, +1); });
}

void BlockCard::present(const EditableContentBlock&, const BlockCardView& view) {
  // Index 0 disables Move up. With count 3, index 2 disables Move down because 2 < 2 is false. A
  // lone block (count 1, index 0) has both disabled.
  moveUp_->setEnabled(view.index > 0);
  moveDown_->setEnabled(view.index < view.count - 1);
}

// --- text ---

TextSectionCard::TextSectionCard(quint64 key, QWidget* parent) : BlockCard(key, parent) {
  const ColorScheme& colors = appColors();
  auto* top = new QHBoxLayout;
  top->setSpacing(2);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("sectionLabel"));
  label_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(colors.onSurfaceVariant.name()));
  top->addWidget(label_, 1);
  remove_ = iconButton("removeBlock", "edit-delete", QStringLiteral("Remove section"), this, 20);
  top->addWidget(moveUp_);
  top->addWidget(moveDown_);
  top->addWidget(remove_);
  column_->addLayout(top);

  editor_ = new SectionTextBox(this);
  editor_->setObjectName(QStringLiteral("sectionText"));
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editor_->setTabChangesFocus(true);
  editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 6px; "
                                        "padding: 6px; font-size: 15px; color: %3; } "
                                        "QPlainTextEdit:focus { border: 2px solid %4; }")
                             .arg(colors.surface.name(), colors.outline.name(), colors.onSurface.name(),
                                  colors.primary.name()));
  column_->addWidget(editor_);
  // Only edits the box reports set typed_. present() clears the flag right after putting text in
  // from outside, so that text is not taken back as typed.
  connect(editor_, &SectionTextBox::edited, this, [this] { typed_ = true; });
  // key() is used because key_ is private to BlockCard.
  connect(remove_, &QToolButton::clicked, this, [this] { emit removeRequested(this->key()); });
}

QString TextSectionCard::label() const { return label_->text(); }

// Returns the text once per run of edits and records it as shown_. A later present() with the same
// block text then leaves the box alone.
std::optional<QString> TextSectionCard::takeTypedText() {
  if (!typed_) return std::nullopt;
  typed_ = false;
  shown_ = editor_->sectionText();
  return shown_;
}

void TextSectionCard::present(const EditableContentBlock& block, const BlockCardView& view) {
  BlockCard::present(block, view);
  const QString label = QStringLiteral("Text section %1").arg(view.sectionNumber);
  label_->setText(label);
  editor_->setAccessibleName(label);
  // The block text is compared with shown_, not with the box. Once the typed text has been stored
  // in the block, the two match and the box keeps its cursor, scroll and undo history; only text
  // that differs replaces it.
  if (block.text != shown_) {
    // Put in from outside (opening, recognised text): not typed.
    shown_ = block.text;
    editor_->setSectionText(block.text);
    typed_ = false;
  }
  editor_->setFixedHeight(view.textHeight);
  // Only the remove button follows saving here; the move buttons keep the state the base gave
  // them.
  remove_->setEnabled(!view.saving);
}

// --- image ---

ImageCard::ImageCard(quint64 key, QWidget* parent) : BlockCard(key, parent) {
  view_ = new EditorImageView(340, this);
  view_->setObjectName(QStringLiteral("imageView"));
  column_->addWidget(view_);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  replace_ = textButton("replaceImage", "edit-paste", QStringLiteral("Replace"), this);
  rotate_ = textButton("rotateImage", "object-rotate-right", QStringLiteral("Rotate Image"), this);
  rotate_->setToolTip(QStringLiteral("Rotates the image 90 degrees clockwise with each click."));
  readText_ = textButton("readText", "document-scan", QStringLiteral("Read Text"), this);
  remove_ = textButton("removeBlock", "edit-delete", QStringLiteral("Remove"), this);
  // The same four buttons are disabled together while saving, in present().
  for (QPushButton* button : {replace_, rotate_, readText_, remove_}) row->addWidget(button);
  row->addStretch(1);
  row->addWidget(moveUp_);
  row->addWidget(moveDown_);
  column_->addLayout(row);
  connect(replace_, &QPushButton::clicked, this, [this] { emit replaceRequested(this->key()); });
  connect(rotate_, &QPushButton::clicked, this, [this] { emit rotateRequested(this->key()); });
  connect(readText_, &QPushButton::clicked, this, [this] { emit readTextRequested(this->key()); });
  connect(remove_, &QPushButton::clicked, this, [this] { emit removeRequested(this->key()); });
}

void ImageCard::present(const EditableContentBlock& block, const BlockCardView& view) {
  BlockCard::present(block, view);
  // The picture is not touched here; it changes only through pictureRequested, setPicture and
  // clearPicture.
  for (QPushButton* button : {replace_, rotate_, readText_, remove_}) button->setEnabled(!view.saving);
}

void ImageCard::pictureRequested(quint64 revision) {
  // Records the revision so that setPicture accepts only the result for it; the view shows loading
  // in the meantime.
  wanted_ = revision;
  view_->setLoading();
}

void ImageCard::setPicture(QImage image, quint64 revision) {
  // For example, if a decode is requested for revision 5 and then for 8 before the first ends, the
  // result for 5 is dropped and only 8 is shown.
  if (revision != wanted_) return;  // a later picture is on its way
  view_->setImage(std::move(image));
}

void ImageCard::clearPicture(quint64 revision) {
  // Recording the revision drops any decode still under way for an older one, and makes
  // needsPicture false for this revision.
  wanted_ = revision;
  view_->clear();
}

// --- PDF, audio, video ---

MediaRowCard::MediaRowCard(quint64 key, const QString& type, QWidget* parent) : BlockCard(key, parent), type_(type) {
  const ColorScheme& colors = appColors();
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  icon_ = new QLabel(this);
  // Any type other than "pdf" or "audio" gets the video icon, and below it the "Remove Video"
  // text.
  const char* icon = type == QLatin1String("pdf")     ? "application-pdf"
                     : type == QLatin1String("audio") ? "audio-x-generic"
                                                      : "video-x-generic";
  icon_->setPixmap(QIcon::fromTheme(QLatin1String(icon)).pixmap(28, 28));
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new WrappingLabel(this);
  title_->setObjectName(QStringLiteral("mediaTitle"));
  title_->setMaximumLineCount(2);
  title_->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(colors.onSurface.name()));
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName(QStringLiteral("mediaSubtitle"));
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(colors.onSurfaceVariant.name()));
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  trailing_ = new QLabel(this);
  row->addWidget(trailing_, 0, Qt::AlignVCenter);
  const QString removeText = type == QLatin1String("pdf")     ? QStringLiteral("Remove PDF")
                             : type == QLatin1String("audio") ? QStringLiteral("Remove Audio")
                                                              : QStringLiteral("Remove Video");
  remove_ = iconButton("removeBlock", "edit-delete", removeText, this, 20);
  row->addWidget(moveUp_);
  row->addWidget(moveDown_);
  row->addWidget(remove_);
  column_->addLayout(row);
  connect(remove_, &QToolButton::clicked, this, [this] { emit removeRequested(this->key()); });
}

QString MediaRowCard::title() const { return title_->text(); }
// While the subtitle is hidden this returns empty, so a PDF whose file exists reports no subtitle.
QString MediaRowCard::subtitle() const { return subtitle_->isHidden() ? QString() : subtitle_->text(); }

void MediaRowCard::present(const EditableContentBlock& block, const BlockCardView& view) {
  BlockCard::present(block, view);
  const QString path = block.shownPath();
  // Tested each time the card is drawn: the file may come and go.
  const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
  if (type_ == QLatin1String("pdf")) {
    const QString title = block.pdfTitle.trimmed();
    // A blank or whitespace-only title shows as "PDF section".
    title_->setText(title.isEmpty() ? QStringLiteral("PDF section") : title);
    subtitle_->setText(exists ? QString() : QStringLiteral("PDF file is unavailable"));
    subtitle_->setHidden(exists);
    const char* icon = exists ? "document-open" : "dialog-error";
    trailing_->setPixmap(QIcon::fromTheme(QLatin1String(icon)).pixmap(22, 22));
    openable_ = exists;
    setCursor(exists ? Qt::PointingHandCursor : Qt::ArrowCursor);
  } else {
    const bool audio = type_ == QLatin1String("audio");
    const QString kind = audio ? QStringLiteral("Audio") : QStringLiteral("Video");
    const QString name = MediaStore::baseName(path);
    // The title is the file's base name, falling back to "Audio" or "Video" when there is no path
    // or no name.
    title_->setText(path.isEmpty() || name.isEmpty() ? kind : name);
    subtitle_->setText(exists ? kind : kind + QStringLiteral(" file is unavailable"));
    subtitle_->setHidden(false);
    trailing_->clear();
    // Audio and video rows are never opened by a click.
    openable_ = false;
  }
  remove_->setEnabled(!view.saving);
}

void MediaRowCard::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the card, so pressing on it and dragging off before releasing
  // opens nothing; the event is still passed on to QFrame.
  if (event->button() == Qt::LeftButton && openable_ && rect().contains(event->position().toPoint()))
    emit openRequested(key());
  QFrame::mouseReleaseEvent(event);
}

}  // namespace marrowvane
