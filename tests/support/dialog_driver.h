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
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>
#include <variant>

#include "app/core/widgets/outlined_field.h"
#include "test_support.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '{';
  for (const QString& text : texts) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}

namespace marrowvane::test {

// The Documents folder of the test's own home, made when missing.
inline QString Documents() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(folder);
  return folder;
}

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

// Clicks |widget| in its middle, once it is in view; a check box where a person aims,
// on its box and text (the widget itself may be wider).
inline void Click(QWidget* widget) {
  ScrollIntoView(widget);
  QPoint at;
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    at = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
  }
  QTest::mouseClick(widget, Qt::LeftButton, {}, at);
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

// --- questions asked by the real code ---------------------------------------------
//   DialogHost host;
//   Asking asked(questions.askNewName(host.page(), "Tea"));
//   QDialog* dialog = WaitForDialog("Rename File");
//   TypeInto(FieldLabelled(dialog, "File name"), "Green tea");
//   ClickButton(dialog, "Rename");
//   ASSERT_TRUE(asked.wait());
//   EXPECT_EQ(asked.answer(), "Green tea");

// A question on its way: the asking coroutine runs on by itself while the test works
// its dialog; the answer is kept here, so the test may end or fail at any point.
template <typename T>
class Asking {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  explicit Asking(QCoro::Task<T> task) : state_(std::make_shared<State>()) { runner_ = run(std::move(task), state_); }

  bool done() const { return state_->done; }
  // Runs the event loop until the question ends; false when it has not within |timeout|.
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::shared_ptr<State> state = state_;
    return RunUntil([state] { return state->done; }, timeout);
  }
  // What the question ended with; rethrows what it threw.
  const Value& answer() const {
    if (state_->error) std::rethrow_exception(state_->error);
    return *state_->value;
  }
  std::exception_ptr error() const { return state_->error; }

 private:
  struct State {
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
  };

  static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<State> state) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        state->value.emplace();
      } else {
        state->value.emplace(co_await std::move(task));
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done = true;
  }

  std::shared_ptr<State> state_;
  QCoro::Task<> runner_;
};

template <typename T>
Asking(QCoro::Task<T>) -> Asking<T>;

// A window as the app's own: shown, with a page inside it that features hand to their
// questions as the parent. close() destroys the window, as the program does with its
// main window, and with it every dialog still open over it.
class DialogHost {
 public:
  DialogHost() : window_(new QWidget) {
    window_->setWindowTitle(QStringLiteral("Marrowvane"));
    window_->resize(1000, 700);
    page_ = new QWidget(window_);
    page_->setGeometry(0, 0, 1000, 700);
    window_->show();
    QApplication::setActiveWindow(window_);
    (void)QTest::qWaitForWindowExposed(window_.data());
  }
  ~DialogHost() { delete window_.data(); }
  DialogHost(const DialogHost&) = delete;
  DialogHost& operator=(const DialogHost&) = delete;

  QWidget* window() const { return window_; }
  QWidget* page() const { return page_; }
  // The window is closed and destroyed; runs the event loop until it is gone.
  void close() {
    if (!window_) return;
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->close();
    RunUntil([this] { return window_.isNull(); });
  }

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> page_;
};

// Waits for the dialog of type D titled |title| (any when empty) to show and become
// the active window, as a person waits before typing into it; null when none showed.
template <typename D = QDialog>
D* WaitForDialog(const QString& title = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QPointer<D> dialog =
      ShownTopLevel<D>([&](D* shown) { return title.isEmpty() || shown->windowTitle() == title; }, timeout);
  if (!dialog) return nullptr;
  if (!RunUntil([&] { return !dialog || QApplication::activeWindow() == dialog; }, std::chrono::seconds(2)) && dialog)
    QApplication::setActiveWindow(dialog);
  return dialog;
}

// Runs |act| on the dialog titled |title| as soon as it shows, from the event loop:
// for dialogs that run their own loop (exec()) inside the click that opens them.
inline void WhenDialogShows(const QString& title, std::function<void(QDialog*)> act) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, title, act = std::move(act)] {
    QDialog* dialog = ShownDialog(title, std::chrono::milliseconds(0));
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    act(dialog);
  });
  poll->start();
}

// The texts of |within|'s visible labels, in the order they were made.
inline QStringList ShownTexts(QWidget* within) {
  QStringList texts;
  if (!within) return texts;
  for (QLabel* label : within->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text());
  return texts;
}

// The text field a person finds by its label: the field an outlined box names, or the
// first field after a label showing |label|.
inline QLineEdit* FieldLabelled(QWidget* within, const QString& label) {
  if (!within) return nullptr;
  for (OutlinedField* box : within->findChildren<OutlinedField*>())
    if (box->label() == label && box->isVisible()) return qobject_cast<QLineEdit*>(box->input());
  bool afterLabel = false;
  for (QWidget* widget : within->findChildren<QWidget*>()) {
    if (auto* shown = qobject_cast<QLabel*>(widget); shown && shown->isVisible() && shown->text() == label)
      afterLabel = true;
    else if (auto* field = qobject_cast<QLineEdit*>(widget); field && afterLabel && field->isVisible())
      return field;
  }
  return nullptr;
}

// A drop-down opened by a click, the pointer moved onto the entry |text| of its list,
// and a click there.
inline bool ChooseInComboBox(QComboBox* box, const QString& text) {
  const int row = box ? box->findText(text) : -1;
  if (row < 0) return false;
  Click(box);
  QAbstractItemView* list = box->view();
  if (!RunUntil([list] { return list->isVisible(); }, std::chrono::seconds(2))) return false;
  // The list takes no click as quick as a double click after it opened.
  RunFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 50));
  const QModelIndex entry = list->model()->index(row, box->modelColumn(), list->rootIndex());
  list->scrollTo(entry);
  const QPoint at = list->visualRect(entry).center();
  QTest::mouseMove(list->viewport(), at);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  return RunUntil([box, row, list] { return box->currentIndex() == row && !list->isVisible(); }, std::chrono::seconds(2));
}

// Where a key pressed for |widget| goes: to an open popup first (a completer's list, a
// drop-down), as the keyboard's grab sends it, else to |widget|.
inline QWidget* KeyTarget(QWidget* widget) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  return widget;
}

// Keys typed at the cursor of |field| one by one, each pressed and released.
inline void Type(QWidget* field, const QString& text) {
  if (!field) return;
  for (const QChar c : text) QTest::keyClicks(KeyTarget(field), QString(c));
}

// One key pressed and released on |widget|.
inline void Press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  if (widget) QTest::keyClick(KeyTarget(widget), key, modifiers);
}

// The widget of |dialog| that takes the keys: the one with the focus.
inline QWidget* FocusOf(QWidget* dialog) {
  if (!dialog) return nullptr;
  return dialog->focusWidget() ? dialog->focusWidget() : dialog;
}

// The names Qt's own file dialog lists in the folder on show (sorted), once it has
// read at least |atLeast| of them.
inline QStringList FileNamesListed(QFileDialog* dialog, int atLeast) {
  auto* view = dialog ? dialog->findChild<QAbstractItemView*>(QStringLiteral("listView")) : nullptr;
  if (!view) return {};
  auto read = [view] {
    QStringList names;
    QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
      names.append(model->index(row, 0, view->rootIndex()).data().toString());
    names.sort();
    return names;
  };
  RunUntil([&] { return read().size() >= atLeast; });
  RunFor(std::chrono::milliseconds(100));  // the folder is read in batches: let the rest come
  return read();
}

// Clicks |widget| (at |at|, else its middle) as the window system delivers a click:
// through its window, so that an open popup (a completer's list, a menu) sees it
// first, as it does under a person's hand.
inline void ClickThroughWindow(QWidget* widget, QPoint at = {}) {
  ScrollIntoView(widget);
  if (at.isNull()) at = widget->rect().center();
  QWidget* window = widget->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

// |clicks| clicks on |widget| at |at| (its middle when null), each following the one
// before as quickly as a person's: through the window, so that the second comes as the
// double click the platform makes of it.
inline void ClickQuickly(QWidget* widget, int clicks, QPoint at = {}) {
  ScrollIntoView(widget);
  if (at.isNull()) at = widget->rect().center();
  QWidget* window = widget->window();
  const QPointF local = widget->mapTo(window, at);
  const QPointF global = window->mapToGlobal(local);
  QWindow* handle = window->windowHandle();
  for (int i = 0; i < clicks; ++i) {
    QTest::lastMouseTimestamp += 60;
    qt_handleMouseEvent(handle, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {},
                        QTest::lastMouseTimestamp);
    QTest::lastMouseTimestamp += 40;
    qt_handleMouseEvent(handle, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                        QTest::lastMouseTimestamp);
    QCoreApplication::processEvents();
  }
  QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;  // the next click is a click of its own
}

// One notch (|notches| of them; positive away from the person, scrolling up) of the
// mouse wheel over |widget| at |at| (its middle when null), as the window system
// delivers it: to the widget under the pointer, then on to its parents until one takes
// it.
inline void Wheel(QWidget* widget, int notches, QPoint at = {}) {
  if (at.isNull()) at = widget->rect().center();
  QWidget* window = widget->window();
  const QPoint inWindow = widget->mapTo(window, at);
  QWidget* under = window->childAt(inWindow);
  if (!under) under = window;
  const QPointF local = under->mapFrom(window, inWindow);
  QWheelEvent wheel(local, window->mapToGlobal(QPointF(inWindow)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  QApplication::instance()->notify(under, &wheel);
  QCoreApplication::processEvents();
}

// The text of the file name field of Qt's own file dialog.
inline QString FileNameShown(QFileDialog* dialog) {
  auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  return name ? name->text() : QString();
}

// Answers a list dialog as |how| says: "Cancel" clicks its Cancel, "Escape" presses
// Escape in the list, any other text clicks that row. False when that cannot be done.
inline bool AnswerList(QDialog* dialog, QListView* list, const QString& how) {
  if (how == "Cancel") return ClickButton(dialog, how);
  if (how == "Escape") {
    Press(list, Qt::Key_Escape);
    return true;
  }
  return ClickRow(list, how);
}

// Acts on |dialog| as |how| says: "Escape" presses Escape where the focus is, "window
// closed" closes the window under it, any other text clicks the button of that text.
// False when there is no such button.
inline bool ActOn(QDialog* dialog, DialogHost& host, const QString& how) {
  if (how == "Escape")
    Press(FocusOf(dialog), Qt::Key_Escape);
  else if (how == "window closed")
    host.close();
  else
    return ClickButton(dialog, how);
  return true;
}

}  // namespace marrowvane::test
