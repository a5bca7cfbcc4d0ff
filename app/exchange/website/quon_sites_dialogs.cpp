/*
 * Implements the QuonSitesQuestions interface with the app's modal dialogs, one coroutine per
 * question. Each question builds an AppDialog on |parent| with its texts, field or list and its
 * buttons. The buttons are wired to accept, reject or done, and the answer is awaited from a
 * shared helper (chosenListRow, dialogAnswer, dialogAccepted or the standard file and text
 * prompts). An empty optional means the dialog was left without an answer. shared() gives one
 * instance for the whole process.
 */
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/widgets/app_theme.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/dialogs/standard_dialogs.h"
#include "app/core/widgets/tinted_icon.h"
#include "app/exchange/website/quon_sites_questions.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// 80% of the height of the window |parent| belongs to (or of its screen).
int mostOfWindowHeight(QWidget* parent) {
  // Example: a window 1000 pixels high gives 800. Without a window the primary screen's available
  // height is used, and 600 when there is no screen either.
  if (parent && parent->window()) return parent->window()->height() * 8 / 10;
  if (QScreen* screen = QApplication::primaryScreen()) return screen->availableGeometry().height() * 8 / 10;
  return 600;
}

}  // namespace

DialogQuonSitesQuestions& DialogQuonSitesQuestions::shared() {
  // A function-local static, built on first use and then reused by every caller.
  static DialogQuonSitesQuestions questions;
  return questions;
}

QCoro::Task<std::optional<int>> DialogQuonSitesQuestions::chooseLibrary(QWidget* parent, QStringList names) {
  const QString title = QStringLiteral("Choose Library for Website");
  auto* dialog = new AppDialog(title, parent);
  dialog->setMaximumWidth(520);
  // The list may fill most of the window, but the dialog's maximum never drops below 200 pixels,
  // even in a small window.
  dialog->setMaximumHeight(std::max(200, mostOfWindowHeight(parent)));
  dialog->content()->addWidget(divider(dialog->contentWidget()));
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("libraries"));
  // A long name wraps within the dialog's width instead of scrolling sideways.
  list->setWordWrap(true);
  list->setTextElideMode(Qt::ElideNone);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 8px 6px; }"));
  for (const QString& name : names) list->addItem(name);  // items draw plain text
  dialog->content()->addWidget(list, 1);
  // Cancel rejects; the row answer itself is awaited from chosenListRow.
  QObject::connect(dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton"), &QPushButton::clicked,
                   dialog, &QDialog::reject);
  co_return co_await chosenListRow(dialog, list);
}

QCoro::Task<std::optional<int>> DialogQuonSitesQuestions::choose(QWidget* parent, Choice choice) {
  auto* dialog = new AppDialog(choice.title, parent);
  dialog->addText(choice.text, "choiceText");
  // Held in a shared_ptr because the button lambdas and |read| use it after this frame's locals;
  // it stays empty unless a button set it.
  auto chosen = std::make_shared<std::optional<int>>();
  // The first button leaves; the emphasised one is the main action, the rest stand between.
  for (int i = 0; i < choice.buttons.size(); ++i) {
    // The emphasised index wins over index 0: with {Cancel, Save, Publish} and emphasised 2,
    // Cancel is Leave, Save is Other and Publish is Main and default. An emphasised value outside
    // the buttons makes none of them Main.
    const AppDialog::ButtonRole role = i == choice.emphasised ? AppDialog::Main
                                       : i == 0               ? AppDialog::Leave
                                                              : AppDialog::Other;
    QPushButton* button = dialog->addButton(choice.buttons[i], role);
    button->setObjectName(QStringLiteral("choice%1").arg(i));
    if (i == choice.emphasised) button->setDefault(true);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, i] {
      *chosen = i;
      // Every button, the first included, closes with Accepted, so leaving by the first button
      // answers 0 rather than nullopt.
      dialog->done(QDialog::Accepted);
    });
  }
  auto read = [chosen](QDialog&, int result) -> std::optional<int> {
    // Closing the window or pressing Escape rejects, which gives nullopt instead of an index.
    if (result != QDialog::Accepted) return std::nullopt;
    return *chosen;
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<std::optional<QString>> DialogQuonSitesQuestions::chooseSavePath(QWidget* parent, QString suggestedName) {
  FileChoice choice;
  choice.title = QStringLiteral("Save QuonSite HTML");
  choice.nameFilter = QStringLiteral("HTML files (*.html)");
  choice.defaultSuffix = QStringLiteral("html");
  choice.suggestedName = std::move(suggestedName);
  co_return co_await chooseFileToSave(parent, std::move(choice));
}

QCoro::Task<std::optional<QString>> DialogQuonSitesQuestions::askCode(QWidget* parent, CodePrompt prompt) {
  auto* dialog = new AppDialog(prompt.title, parent);
  dialog->addText(prompt.text, "codeText");
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("codeField"));
  // At most six characters, but the digits flag is only a hint to input methods, so other
  // characters can still reach the answer.
  field->setMaxLength(6);
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  dialog->addField(prompt.label, field);
  QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton");
  QPushButton* accept = dialog->addButton(prompt.acceptText, AppDialog::Main, "acceptButton");
  accept->setDefault(true);
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  // Return in the field accepts like the main button, so an empty or short code is returned as
  // well; only a rejection gives nullopt.
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  field->setFocus();
  auto read = [field](QDialog&, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return field->text().trimmed();
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<std::optional<QString>> DialogQuonSitesQuestions::askWebsiteName(QWidget* parent) {
  TextPrompt prompt;
  prompt.title = QStringLiteral("Find a Website to Delete");
  prompt.label = QStringLiteral("Website name");
  prompt.acceptText = QStringLiteral("Search");
  co_return co_await askText(parent, std::move(prompt));  // only a non-empty, trimmed name closes it
}

QCoro::Task<std::optional<int>> DialogQuonSitesQuestions::chooseSite(QWidget* parent, QList<Site> sites,
                                                                     std::function<void(int)> open) {
  auto* dialog = new AppDialog(QStringLiteral("Select the Correct Website"), parent);
  // No width limit, so the 550-pixel list is not squeezed.
  dialog->setMaximumWidth(QWIDGETSIZE_MAX);
  dialog->layout()->setSizeConstraint(QLayout::SetMinimumSize);  // the list's width wins over the dialog's own minimum
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("sites"));
  list->setMinimumWidth(550);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  for (int i = 0; i < sites.size(); ++i) {
    // Each site is a row widget in the list: its name in bold above its address, both plain text,
    // and an open button on the right.
    auto* row = new QWidget(list);
    auto* line = new QHBoxLayout(row);
    auto* texts = new QVBoxLayout;
    auto* name = plainTextLabel(sites[i].name, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    texts->addWidget(plainTextLabel(sites[i].url, row));
    line->addLayout(texts, 1);
    auto* openButton = new QToolButton(row);
    openButton->setIcon(QIcon::fromTheme(QStringLiteral("internet-web-browser")));
    // When the icon theme has no browser icon, the button shows the word Open instead.
    if (openButton->icon().isNull()) openButton->setText(QStringLiteral("Open"));
    openButton->setToolTip(QStringLiteral("Open website"));
    openButton->setAccessibleName(QStringLiteral("Open website"));
    // Opening neither closes nor answers the dialog; it calls |open| with the row index, and does
    // nothing when |open| is null.
    QObject::connect(openButton, &QToolButton::clicked, row, [open, i] {
      if (open) open(i);
    });
    line->addWidget(openButton);
    auto* item = new QListWidgetItem(list);
    item->setSizeHint(QSize(0, row->sizeHint().height()));  // as wide as the list
    list->setItemWidget(item, row);
  }
  dialog->content()->addWidget(list, 1);
  QObject::connect(dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton"), &QPushButton::clicked,
                   dialog, &QDialog::reject);
  co_return co_await chosenListRow(dialog, list);
}

QCoro::Task<> DialogQuonSitesQuestions::showPublished(QWidget* parent, QString address) {
  auto* dialog = new AppDialog(QStringLiteral("QuonSite Published!"), parent);
  dialog->addText(QStringLiteral("Your website is available at:"), "publishedText");
  QLabel* shown = dialog->addText(address, "address");
  // Selectable, so the address can be copied by hand as well as with Copy Address.
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton* copy = dialog->addButton(QStringLiteral("Copy Address"), AppDialog::Other, "copyButton");
  QPushButton* close = dialog->addButton(QStringLiteral("Close"), AppDialog::Main, "closeButton");
  close->setDefault(true);
  // Copy Address puts the address on the clipboard and then closes the dialog the same way Close
  // does.
  QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, address] {
    QApplication::clipboard()->setText(address);
    dialog->accept();
  });
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  co_await dialogAccepted(dialog);
}

QCoro::Task<bool> DialogQuonSitesQuestions::manageWebsites(QWidget* parent) {
  auto* dialog = new AppDialog(QStringLiteral("Manage Websites"), parent);
  dialog->addText(QStringLiteral("Manage websites published to QuonSites."), "manageText");
  QPushButton* close = dialog->addButton(QStringLiteral("Close"), AppDialog::Leave, "closeButton");
  QPushButton* remove = dialog->addButton(QStringLiteral("Delete a Website"), AppDialog::Main, "deleteButton");
  remove->setIcon(tintedIcon(QIcon::fromTheme(QStringLiteral("edit-delete")), appColors().onPrimary, 16));
  remove->setDefault(true);
  // Delete a Website accepts and Close rejects, so the result tells the caller whether to go on to
  // the deletion.
  QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  co_return co_await dialogAccepted(dialog);
}

}  // namespace marrowvane
