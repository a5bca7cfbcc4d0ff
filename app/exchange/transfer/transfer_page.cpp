/*
 * Builds the Transfer page from top to bottom: a bar with the close button and the enlarged bold
 * title, a horizontal rule, then a list that takes all remaining height. Each entry of rows()
 * becomes a list item that carries the row's action code under Qt::UserRole and is drawn by a row
 * widget laid over it. One handler serves both click and activation and finishes the page with
 * that code. The close button and a bare Escape finish it with no code.
 */
#include "app/exchange/transfer/transfer_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace transfer_page_internal {

// Compared with the zero-based row index before it is incremented, so the divider goes in front of
// index 9 ("Append to Open Library"), which is after the ninth row ("Manage Websites").
constexpr int kDividerAfter = 9;

QLabel* textLabel(const QString& text, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent);
  // Clicks pass through the label to the list item beneath, so any point of a row selects it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// One row: the icon, the title and under it the subtitle.
QWidget* rowWidget(const TransferPage::Row& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  // The whole row widget lets the mouse through, so the QListWidgetItem under it receives
  // itemClicked.
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(16, 10, 16, 10);
  line->setSpacing(16);
  auto* icon = new QLabel(widget);
  // A 28-pixel icon is centred in a fixed 32-pixel box, so titles line up even when the theme has
  // no such icon.
  icon->setPixmap(QIcon::fromTheme(QLatin1String(row.icon)).pixmap(28, 28));
  icon->setFixedSize(32, 32);
  line->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = textLabel(QString::fromUtf8(row.title), widget);
  QFont bold = title->font();
  bold.setPointSizeF(bold.pointSizeF() + 1);
  bold.setBold(true);
  title->setFont(bold);
  texts->addWidget(title);
  // This tests the first character, so a subtitle of "" (the first row) adds no second label and
  // the row is one line shorter.
  if (*row.subtitle) {
    QLabel* subtitle = textLabel(QString::fromUtf8(row.subtitle), widget);
    QPalette palette = subtitle->palette();
    // Uses the palette's placeholder colour so the subtitle reads as secondary under the bold
    // title.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    subtitle->setPalette(palette);
    texts->addWidget(subtitle);
  }
  line->addLayout(texts, 1);
  return widget;
}

}  // namespace transfer_page_internal

using namespace transfer_page_internal;

const QList<TransferPage::Row>& TransferPage::rows() {
  // Built once on first use. Each action code here is what finish() hands back and what
  // runTransferAction expects.
  static const QList<Row> all{
      {"Send Clipboard", "", "edit-paste", "send_clipboard"},
      {"Send QUON Library", "Send one QUON library", "cloud-upload", "send_library"},
      {"Send QUON Folder", "Send one folder from the current QUON library", "folder-cloud", "send_folder"},
      {"Send QUON File", "Send one file from the current QUON library", "document-send", "send_file"},
      {"Send Any Other File", "Send an external file, including a website created by QUON", "upload-media",
       "send_other_file"},
      {"Receive Transfer", "Enter a passcode for clipboard content, QUON content, or another file", "cloud-download",
       "receive"},
      {"Download Library", "Download a .quon library from the configured download location", "download",
       "download_library"},
      {"Make a Website (QuonSite)", "Turn a QUON library into a QuonSite", "globe", "create_website"},
      {"Manage Websites", "Manage your published QUON websites", "network-server", "quon_sites"},
      {"Append to Open Library", "Add files from a .quon library on your drive; keep the original unchanged",
       "folder-add", "append_library"},
      {"Import / Export", "Save portable .quon files anywhere or import one from storage", "document-import",
       "import_export"},
      {"Backup / Restore", "Back up all QUON data or restore this device from a backup", "backup", "backup_restore"},
  };
  return all;
}

TransferPage::TransferPage(QWidget* parent) : AppPage(parent) {
  setObjectName(QStringLiteral("transferPage"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  auto* barLine = new QHBoxLayout(bar);
  barLine->setContentsMargins(8, 6, 8, 6);
  auto* close = new QToolButton(bar);
  close->setObjectName(QStringLiteral("closeTransferPage"));
  close->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  close->setIconSize(QSize(24, 24));
  // Finishing with no argument means no action code, the same as Escape.
  connect(close, &QToolButton::clicked, this, [this] { finish(); });
  barLine->addWidget(close);
  auto* title = new QLabel(QStringLiteral("Transfer"), bar);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() + 4);
  font.setBold(true);
  title->setFont(font);
  barLine->addWidget(title, 1);
  column->addWidget(bar);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  column->addWidget(rule);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("transferRows"));
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  int number = 0;
  for (const Row& row : rows()) {
    if (number++ == kDividerAfter) {
      auto* divider = new QListWidgetItem(list_);
      // The divider cannot be selected and holds no UserRole data, so choose() ignores it.
      divider->setFlags(Qt::NoItemFlags);
      auto* line = new QFrame(list_);
      line->setFrameShape(QFrame::HLine);
      divider->setSizeHint(QSize(0, 9));
      list_->setItemWidget(divider, line);
    }
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, QString::fromUtf8(row.actionCode));
    item->setData(Qt::AccessibleTextRole, QString::fromUtf8(row.title));
    QWidget* widget = rowWidget(row, list_);
    // The item takes the row widget's own height, so one-line and two-line rows get different
    // heights.
    item->setSizeHint(widget->sizeHint());
    list_->setItemWidget(item, widget);
  }
  auto choose = [this](QListWidgetItem* item) {
    const QString code = item->data(Qt::UserRole).toString();
    // Items with an empty code are skipped, so the divider finishes nothing.
    if (!code.isEmpty()) finish(code);
  };
  connect(list_, &QListWidget::itemClicked, this, choose);
  // Activation covers the keyboard (Enter on the current row) as well as whatever the platform
  // treats as activation.
  connect(list_, &QListWidget::itemActivated, this, choose);
  column->addWidget(list_, 1);
}

void TransferPage::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes the page; Escape with any modifier goes on to AppPage.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    finish();
    return;
  }
  AppPage::keyPressEvent(event);
}

}  // namespace marrowvane
