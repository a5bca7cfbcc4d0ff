#pragma once

// Drives the app's real dialogs, menus and lists as a person does: finds what is on
// show among the top-level widgets, clicks its buttons and rows with the mouse and
// types into its fields key by key. Qt's own file dialog is used (there is no desktop
// dialog in a headless test), so a path is typed into its file name field and taken
// with Enter, as one would.
//
// Each finder waits (runs the event loop) up to |timeout| for the thing to show, and
// returns null when it does not. Needs Qt6::Test.

#include <QAbstractButton>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <chrono>
#include <functional>

#include "test_support.h"

namespace marrowvane::test {

// The visible top-level widget of type W that |match| accepts (the last one found,
// so the topmost of nested dialogs).
template <typename W>
W* ShownTopLevel(const std::function<bool(W*)>& match, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  W* found = nullptr;
  RunUntil(
      [&] {
        found = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* typed = qobject_cast<W*>(widget); typed && typed->isVisible() && (!match || match(typed)))
            found = typed;
        return found != nullptr;
      },
      timeout);
  return found;
}

// The dialog on show whose title (or object name) is |title|; any dialog when empty.
inline QDialog* ShownDialog(const QString& title = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return ShownTopLevel<QDialog>(
      [&](QDialog* dialog) {
        return title.isEmpty() || dialog->windowTitle() == title || dialog->objectName() == title;
      },
      timeout);
}

// Qt's file dialog on show, titled |title| when given.
inline QFileDialog* ShownFileDialog(const QString& title = {},
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return ShownTopLevel<QFileDialog>(
      [&](QFileDialog* dialog) { return title.isEmpty() || dialog->windowTitle() == title; }, timeout);
}

// A button's text as it reads, without the "&" that marks its shortcut.
inline QString ReadText(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(u'&');
  text.replace(QLatin1String("\x01"), QLatin1String("&"));
  return text;
}

// The visible child of |parent| of type W whose text (as it reads, or its object name)
// is |text|.
template <typename W>
W* ChildWithText(QWidget* parent, const QString& text) {
  if (!parent) return nullptr;
  for (W* child : parent->findChildren<W*>())
    if (child->isVisible() && (ReadText(child->text()) == text || child->objectName() == text)) return child;
  return nullptr;
}

// Scrolls every scroll area that holds |widget| until it is in view, as one would
// before clicking it.
inline void ScrollIntoView(QWidget* widget) {
  for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget);
}

// Clicks |widget| in its middle, once it is in view.
inline void Click(QWidget* widget) {
  ScrollIntoView(widget);
  QTest::mouseClick(widget, Qt::LeftButton);
}

// Clicks the button of |parent| that reads |text| (or is named so). False when none
// shows.
inline bool ClickButton(QWidget* parent, const QString& text) {
  QAbstractButton* button = ChildWithText<QAbstractButton>(parent, text);
  if (!button) return false;
  Click(button);
  return true;
}

// Clicks the row of |list| whose text (or, for a row drawn by a widget, its accessible
// text) is |text|, or begins with it when |prefix|; blanks around it do not count.
// False when there is none.
inline bool ClickRow(QListView* list, const QString& text, bool prefix = false) {
  if (!list || !list->model()) return false;
  QAbstractItemModel* model = list->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    QString shown = index.data(Qt::DisplayRole).toString().trimmed();
    if (shown.isEmpty()) shown = index.data(Qt::AccessibleTextRole).toString().trimmed();
    if (prefix ? !shown.startsWith(text) : shown != text) continue;
    list->scrollTo(index);
    const QRect place = list->visualRect(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    return true;
  }
  return false;
}

// The first visible list of |parent|.
inline QListView* ShownList(QWidget* parent) {
  if (!parent) return nullptr;
  for (QListView* list : parent->findChildren<QListView*>())
    if (list->isVisible()) return list;
  return nullptr;
}

// Clicks the entry |text| of the popup menu on show. False when none shows.
inline bool ClickMenuEntry(const QString& text) {
  QMenu* menu = ShownTopLevel<QMenu>({});
  if (!menu) return false;
  for (QAction* action : menu->actions()) {
    if (action->text() != text) continue;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
  }
  return false;
}

// Types |text| into |field| key by key, after selecting what it held, as one would:
// the window takes its turn between keys (completions, validators).
inline void TypeInto(QWidget* field, const QString& text) {
  field->setFocus();
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(field, text, Qt::NoModifier, 1);
}

// Types |path| into the file name field of |dialog| and presses Enter. False when the
// dialog has no such field.
inline bool ChooseInFileDialog(QFileDialog* dialog, const QString& path) {
  if (!dialog) return false;
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!field) return false;
  RunFor(std::chrono::milliseconds(200));  // the folder listed, as a person sees it before typing
  TypeInto(field, path);
  // A path that names something shows the completions; Escape closes them, as the
  // Enter meant for the dialog would otherwise only pick one.
  if (QCompleter* completer = field->completer())
    if (QWidget* popup = completer->popup(); popup && popup->isVisible()) QTest::keyClick(popup, Qt::Key_Escape);
  QTest::keyClick(field, Qt::Key_Return);
  return true;
}

}  // namespace marrowvane::test
