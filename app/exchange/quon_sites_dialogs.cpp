/*
 * Builds the modal questions of the QuonSites flows as Qt dialogs and awaits their answers as
 * coroutines. Each method assembles a fresh dialog from the small helpers below, then awaits one
 * of the shared awaiting helpers (chosenListRow, dialogAnswer, dialogAccepted, chosenFilePath or
 * askText), which resolves the task. Where a method passes a read lambda, that lambda turns the
 * dialog's result code into the answer, and any result other than Accepted becomes nullopt. Texts
 * from elsewhere are shown through plain-text labels. A single instance is reached through
 * shared().
 */
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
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
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/core/dialog_closed.h"
#include "app/core/standard_dialogs.h"
#include "app/exchange/quon_sites_questions.h"

namespace marrowvane {

namespace {

// Every dialog starts parented to |parent> with a 360-pixel width floor; callers raise or cap it
// afterwards, as chooseLibrary does with 420 and 520.
QDialog* newDialog(QWidget* parent, const QString& title) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(360);
  return dialog;
}

// Qt::PlainText keeps names, addresses and prompts from being read as rich text, whatever
// characters they hold; word wrap keeps long ones inside the dialog's width.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// setDefault lets Enter press this button; the "emphasised" dynamic property is a marker that
// styles can match.
void emphasise(QPushButton* button) {
  button->setDefault(true);
  button->setProperty("emphasised", true);
}

// Beside an emphasised button the others are drawn outlined, so that it stands out.
// The button box may have polished the button already: its style is drawn again.
void deemphasise(QPushButton* button) {
  button->setProperty("outlined", true);
  button->style()->unpolish(button);
  button->style()->polish(button);
}

// 80% of the height of the window |parent| belongs to (or of its screen).
int mostOfWindowHeight(QWidget* parent) {
  // For example, a 900-pixel window gives 720. Without a parent window the primary screen's
  // available height is used; without a screen, 600.
  if (parent && parent->window()) return parent->window()->height() * 8 / 10;
  if (QScreen* screen = QApplication::primaryScreen()) return screen->availableGeometry().height() * 8 / 10;
  return 600;
}

}  // namespace

// A function-local static is built on the first call, initialised once even under concurrent
// calls, and lives until the program ends.
DialogQuonSitesQuestions& DialogQuonSitesQuestions::shared() {
  static DialogQuonSitesQuestions questions;
  return questions;
}

// Items are added in the order of |names|, so a list row lines up with the index of its name.
QCoro::Task<std::optional<int>> DialogQuonSitesQuestions::chooseLibrary(QWidget* parent, QStringList names) {
  const QString title = QStringLiteral("Choose Library for Website");
  QDialog* dialog = newDialog(parent, title);
  dialog->setMinimumWidth(420);
  dialog->setMaximumWidth(520);
  // The floor of 200 wins in small windows: a 200-pixel window gives 160, which is raised to 200.
  dialog->setMaximumHeight(std::max(200, mostOfWindowHeight(parent)));
  auto* column = new QVBoxLayout(dialog);
  auto* heading = plainLabel(title, dialog);
  QFont font = heading->font();
  font.setBold(true);
  // The heading is bold and two points larger than the label font it started from.
  font.setPointSizeF(font.pointSizeF() + 2);
  heading->setFont(font);
  column->addWidget(heading);
  column->addWidget(divider(dialog));
  auto* list = new QListWidget(dialog);
  // The object name lets the list be found with findChild.
  list->setObjectName(QStringLiteral("libraries"));
  // A long name wraps within the dialog's width instead of scrolling sideways.
  list->setWordWrap(true);
  list->setTextElideMode(Qt::ElideNone);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Adjust lays the items out again when the list is resized, so wrapped rows take their new
  // heights.
  list->setResizeMode(QListView::Adjust);
  list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 8px 6px; }"));
  for (const QString& name : names) list->addItem(name);  // items draw plain text
  column->addWidget(list);
  // Cancel is the only button; a choice is made in the list itself and read by chosenListRow.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  co_return co_await chosenListRow(dialog, list);
}

// Each button stores its own index in |chosen| and closes the dialog with Accepted. Closing by
// Escape or the window frame rejects, so the answer is nullopt. Button 0 gets RejectRole only for
// its place in the box: clicking it still answers 0.
QCoro::Task<std::optional<int>> DialogQuonSitesQuestions::choose(QWidget* parent, Choice choice) {
  QDialog* dialog = newDialog(parent, choice.title);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(choice.text, dialog));
  auto* buttons = new QDialogButtonBox(dialog);
  // The slot is shared between every click lambda and the read lambda, so whichever button closed
  // the dialog is the one read.
  auto chosen = std::make_shared<std::optional<int>>();
  for (int i = 0; i < choice.buttons.size(); ++i) {
    QPushButton* button =
        buttons->addButton(choice.buttons[i], i == 0 ? QDialogButtonBox::RejectRole : QDialogButtonBox::ActionRole);
    button->setObjectName(QStringLiteral("choice%1").arg(i));
    // A negative |emphasised| leaves every button plain; otherwise every other button is drawn
    // outlined.
    if (i == choice.emphasised)
      emphasise(button);
    else if (choice.emphasised >= 0)
      deemphasise(button);
    // Only the emphasised button may become the default on focus, so Enter never lands on another.
    button->setAutoDefault(i == choice.emphasised);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, i] {
      *chosen = i;
      dialog->done(QDialog::Accepted);
    });
  }
  column->addWidget(buttons);
  // |chosen| is read only when the dialog was accepted, which only a button click does.
  auto read = [chosen](QDialog&, int result) -> std::optional<int> {
    if (result != QDialog::Accepted) return std::nullopt;
    return *chosen;
  };
  co_return co_await dialogAnswer(dialog, read);
}

// With AcceptSave and a default suffix, a typed "site" comes back as "site.html". The dialog opens
// in the Documents folder with |suggestedName> preselected.
QCoro::Task<std::optional<QString>> DialogQuonSitesQuestions::chooseSavePath(QWidget* parent, QString suggestedName) {
  auto* dialog = new QFileDialog(parent, QStringLiteral("Save QuonSite HTML"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("HTML files (*.html)"));
  dialog->setDefaultSuffix(QStringLiteral("html"));
  dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dialog->selectFile(suggestedName);
  co_return co_await chosenFilePath(dialog);
}

// The answer is the field's text, trimmed, of at most six characters. The digits-only hint guides
// input methods; no validator is set on the field.
QCoro::Task<std::optional<QString>> DialogQuonSitesQuestions::askCode(QWidget* parent, CodePrompt prompt) {
  QDialog* dialog = newDialog(parent, prompt.title);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(prompt.text, dialog));
  column->addWidget(plainLabel(prompt.label, dialog));
  auto* field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("codeField"));
  field->setMaxLength(6);
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  field->setAccessibleName(prompt.label);
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox(dialog);
  deemphasise(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole));
  emphasise(buttons->addButton(prompt.acceptText, QDialogButtonBox::AcceptRole));
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  // Enter in the field accepts, like the accept button.
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The focus starts in the field, so typing can begin at once.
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

// Each row is a widget with the name in bold, the address under it and an open button. The button
// calls |open| with the site's index and leaves the dialog open; an empty |open> is never called.
QCoro::Task<std::optional<int>> DialogQuonSitesQuestions::chooseSite(QWidget* parent, QList<Site> sites,
                                                                     std::function<void(int)> open) {
  QDialog* dialog = newDialog(parent, QStringLiteral("Select the Correct Website"));
  auto* column = new QVBoxLayout(dialog);
  column->setSizeConstraint(QLayout::SetMinimumSize);  // the list's width wins over the dialog's own minimum
  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("sites"));
  // A 550-pixel floor, which the layout's SetMinimumSize passes on to the dialog.
  list->setMinimumWidth(550);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  for (int i = 0; i < sites.size(); ++i) {
    auto* row = new QWidget(list);
    auto* line = new QHBoxLayout(row);
    auto* texts = new QVBoxLayout;
    auto* name = plainLabel(sites[i].name, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    texts->addWidget(plainLabel(sites[i].url, row));
    line->addLayout(texts, 1);
    auto* openButton = new QToolButton(row);
    openButton->setIcon(QIcon::fromTheme(QStringLiteral("internet-web-browser")));
    // A theme without the icon would leave a blank button, so it gets the text "Open".
    if (openButton->icon().isNull()) openButton->setText(QStringLiteral("Open"));
    openButton->setToolTip(QStringLiteral("Open website"));
    openButton->setAccessibleName(QStringLiteral("Open website"));
    QObject::connect(openButton, &QToolButton::clicked, row, [open, i] {
      if (open) open(i);
    });
    line->addWidget(openButton);
    auto* item = new QListWidgetItem(list);
    item->setSizeHint(QSize(0, row->sizeHint().height()));  // as wide as the list
    list->setItemWidget(item, row);
  }
  column->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  co_return co_await chosenListRow(dialog, list);
}

// Both buttons accept. Copy Address also puts the address on the clipboard before closing, and the
// label stays selectable for copying by hand.
QCoro::Task<> DialogQuonSitesQuestions::showPublished(QWidget* parent, QString address) {
  QDialog* dialog = newDialog(parent, QStringLiteral("QuonSite Published!"));
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(QStringLiteral("Your website is available at:"), dialog));
  auto* shown = plainLabel(address, dialog);
  shown->setObjectName(QStringLiteral("address"));
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(shown);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* copy = buttons->addButton(QStringLiteral("Copy Address"), QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
  emphasise(close);
  deemphasise(copy);
  column->addWidget(buttons);
  QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, address] {
    QApplication::clipboard()->setText(address);
    dialog->accept();
  });
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  co_await dialogAccepted(dialog);
}

// True only when "Delete a Website" accepts; Close has RejectRole, and so do Escape and the window
// frame.
QCoro::Task<bool> DialogQuonSitesQuestions::manageWebsites(QWidget* parent) {
  QDialog* dialog = newDialog(parent, QStringLiteral("Manage Websites"));
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(plainLabel(QStringLiteral("Manage websites published to QuonSites."), dialog));
  auto* buttons = new QDialogButtonBox(dialog);
  deemphasise(buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole));
  QPushButton* remove = buttons->addButton(QStringLiteral("Delete a Website"), QDialogButtonBox::AcceptRole);
  remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
  emphasise(remove);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  co_return co_await dialogAccepted(dialog);
}

}  // namespace marrowvane
