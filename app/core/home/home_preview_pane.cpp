/*
 * Shows either a centred placeholder text or a card for one File, as the two pages of a stacked
 * layout. The card holds the File's name, its non-empty folders joined by " / ", a button that
 * emits openFullViewerRequested with the File on show, and a viewer built by the factory passed
 * in. setFile is what changes the display: it stores the File, refreshes the heading and decides
 * whether to rebuild the viewer. The accessors report the page on show and the heading texts.
 */
#include "app/core/home/home_preview_pane.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

HomePreviewPane::HomePreviewPane(ViewerFactory viewerFactory, QWidget* parent)
    : QFrame(parent), viewerFactory_(std::move(viewerFactory)) {
  const ColorScheme& colors = appColors();
  setObjectName(QStringLiteral("previewCard"));
  setStyleSheet(QStringLiteral("#previewCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(colors.surfaceContainerLow.name(), colors.outlineVariant.name()));
  // The placeholder is added first, so it is the page on show until setFile receives a File.
  pages_ = new QStackedLayout(this);

  auto* placeholderText = new QLabel(QStringLiteral("Select a file to view it here."));
  placeholderText->setAlignment(Qt::AlignCenter);
  placeholderText->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(colors.onSurfaceVariant.name()));
  placeholder_ = placeholderText;
  pages_->addWidget(placeholder_);

  card_ = new QWidget;
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(16, 12, 8, 8);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  // A name or folder of any length wraps within the card and never widens it.
  name_ = new WrappingLabel;
  name_->setMaximumLineCount(3);
  name_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: %1;").arg(colors.onSurface.name()));
  folders_ = new WrappingLabel;
  folders_->setMaximumLineCount(2);
  folders_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(colors.onSurfaceVariant.name()));
  titles->addWidget(name_);
  titles->addWidget(folders_);
  // Stretch 1 gives the titles all spare width, which keeps the button at the right edge.
  heading->addLayout(titles, 1);
  openButton_ = new QToolButton;
  openButton_->setIcon(QIcon::fromTheme(QStringLiteral("view-fullscreen")));
  openButton_->setIconSize(QSize(22, 22));
  openButton_->setToolTip(QStringLiteral("Open full file viewer"));
  openButton_->setAccessibleName(QStringLiteral("Open full file viewer"));
  heading->addWidget(openButton_, 0, Qt::AlignTop);
  column->addLayout(heading);
  auto* divider = new QFrame;
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colors.outlineVariant.name()));
  column->addWidget(divider);
  viewerBox_ = new QVBoxLayout;
  viewerBox_->setContentsMargins(0, 0, 0, 0);
  // Stretch 1 gives the viewer all the height left below the heading and divider.
  column->addLayout(viewerBox_, 1);
  pages_->addWidget(card_);

  // Reads file_ when clicked, so the File emitted is the latest one passed to setFile; nothing is
  // emitted while none is set.
  connect(openButton_, &QToolButton::clicked, this, [this] {
    if (file_) emit openFullViewerRequested(*file_);
  });
}

void HomePreviewPane::setFile(const std::optional<SavedText>& file) {
  if (!file) {
    file_.reset();
    // viewer_ is a QPointer, so it reads null once the viewer is deleted, and deleting a null one
    // does nothing.
    delete viewer_;
    pages_->setCurrentWidget(placeholder_);
    return;
  }
  // Any stored field counts: a lock changes no updatedAt, and a viewer showing the
  // File unlocked would store a tick over the lock.
  const bool sameVersion = file_ && viewer_ && *file_ == *file;
  // Stored even when the viewer is kept, so the open button emits the newest copy.
  file_ = file;
  name_->setText(file->name());
  // Empty folders are skipped: "Work" and "" give "Work", "Work" and "Notes" give "Work / Notes",
  // and two empty ones hide the line.
  QStringList folders;
  for (const QString& folder : {file->folder(), file->folder2()})
    if (!folder.isEmpty()) folders.append(folder);
  folders_->setText(folders.join(QStringLiteral(" / ")));
  folders_->setVisible(!folders.isEmpty());
  if (!sameVersion) {
    // A new viewer after every save: its scroll position and inner state start over.
    delete viewer_;
    // The viewer is parented to the card. With no factory, or a null result, viewer_ stays null,
    // so the next call with the same File is not treated as the same version and tries again.
    viewer_ = viewerFactory_ ? viewerFactory_(*file, card_) : nullptr;
    if (viewer_) viewerBox_->addWidget(viewer_);
  }
  pages_->setCurrentWidget(card_);
}

bool HomePreviewPane::showsPlaceholder() const { return pages_->currentWidget() == placeholder_; }
// Empty while no File is set, because the labels still hold the last File's text after the
// placeholder is shown.
QString HomePreviewPane::headingText() const { return file_ ? name_->text() : QString(); }
QString HomePreviewPane::foldersText() const { return file_ ? folders_->text() : QString(); }

}  // namespace marrowvane
