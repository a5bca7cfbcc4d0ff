#pragma once

// Drives the app's dialogs as a person does: a question is asked by the real code,
// the test finds the dialog it opened, types into its fields, clicks its buttons by
// the texts they show, presses Enter or Escape, and then reads the answer.
//   DialogHost host;
//   Asking<std::optional<QString>> asked(questions.askNewName(host.page(), "Tea"));
//   QDialog* dialog = WaitForDialog("Rename File");
//   ReplaceText(FieldLabelled(dialog, "File name"), "Green tea");
//   Click(ButtonLabelled(dialog, "Rename"));
//   ASSERT_TRUE(asked.wait());
//   EXPECT_EQ(asked.answer(), "Green tea");
// Links Qt6::Test.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <type_traits>
#include <variant>

#include "app/core/outlined_field.h"
#include "test_support.h"

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '{';
  for (const QString& text : texts) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}

namespace marrowvane::test {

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
  bool isOpen() const { return !window_.isNull(); }

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> page_;
};

// The dialog of type D on show titled |title| (any title when it is empty), or nullptr.
template <typename D = QDialog>
D* ShownDialog(const QString& title = {}) {
  D* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<D*>(widget);
    if (dialog && dialog->isVisible() && (title.isEmpty() || dialog->windowTitle() == title)) found = dialog;
  }
  return found;
}

// Waits for the dialog of type D titled |title| to show and become the active window,
// as a person waits before typing into it; nullptr when none showed.
template <typename D = QDialog>
D* WaitForDialog(const QString& title = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  D* found = nullptr;
  RunUntil([&] { return (found = ShownDialog<D>(title)) != nullptr; }, timeout);
  if (!found) return nullptr;
  QPointer<D> dialog(found);
  if (!RunUntil([&] { return !dialog || QApplication::activeWindow() == dialog; }, std::chrono::seconds(2)) && dialog)
    QApplication::setActiveWindow(dialog);
  return dialog;
}

// Waits until no dialog of type D titled |title| is on show.
template <typename D = QDialog>
bool WaitUntilGone(const QString& title = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return RunUntil([&] { return ShownDialog<D>(title) == nullptr; }, timeout);
}

// Runs |act| on the dialog titled |title| as soon as it shows, from the event loop:
// for dialogs that run their own loop (exec()) inside the click that opens them.
inline void WhenDialogShows(const QString& title, std::function<void(QDialog*)> act) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, title, act = std::move(act)] {
    QDialog* dialog = ShownDialog(title);
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    act(dialog);
  });
  poll->start();
}

// The button on show in |within| whose text, without its mnemonic marks, is |text|.
inline QAbstractButton* ButtonLabelled(QWidget* within, const QString& text) {
  if (!within) return nullptr;
  for (QAbstractButton* button : within->findChildren<QAbstractButton*>()) {
    QString shown = button->text();
    shown.remove(QLatin1Char('&'));
    if (shown == text && button->isVisible()) return button;
  }
  return nullptr;
}

// The texts of |within|'s visible labels, in the order they were made.
inline QStringList ShownTexts(QWidget* within) {
  QStringList texts;
  if (!within) return texts;
  for (QLabel* label : within->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text());
  return texts;
}

// The visible label of |within| that shows exactly |text|, or nullptr.
inline QLabel* LabelShowing(QWidget* within, const QString& text) {
  if (!within) return nullptr;
  for (QLabel* label : within->findChildren<QLabel*>())
    if (label->isVisible() && label->text() == text) return label;
  return nullptr;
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

// A press and release of the left button at the middle of |widget|; on a check box,
// at the middle of its box and text, where a person aims (the widget may be wider).
inline void Click(QWidget* widget) {
  if (!widget) return;
  QPoint at = widget->rect().center();
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    at = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
  }
  QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// A click on the row of |list| that shows |text| (its first line, without indent), at
// the row's middle.
inline bool ClickRow(QListWidget* list, const QString& text) {
  if (!list) return false;
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    if (item->text().section(QLatin1Char('\n'), 0, 0).trimmed() != text) continue;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    return true;
  }
  return false;
}

// Where a key pressed for |widget| goes: to an open popup first (a completer's list, a
// drop-down), as the keyboard's grab sends it, else to |widget|.
inline QWidget* KeyTarget(QWidget* widget) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  return widget;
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

// Keys typed into |field| one by one, each pressed and released.
inline void Type(QWidget* field, const QString& text) {
  if (!field) return;
  for (const QChar c : text) QTest::keyClicks(KeyTarget(field), QString(c));
}

// One key pressed and released on |widget|.
inline void Press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  if (widget) QTest::keyClick(KeyTarget(widget), key, modifiers);
}

// Everything in |field| selected with Ctrl+A and typed over with |text|.
inline void ReplaceText(QWidget* field, const QString& text) {
  if (!field) return;
  Press(field, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty())
    Press(field, Qt::Key_Delete);
  else
    Type(field, text);
}

// The widget of |dialog| that takes the keys: the one with the focus.
inline QWidget* FocusOf(QWidget* dialog) {
  if (!dialog) return nullptr;
  return dialog->focusWidget() ? dialog->focusWidget() : dialog;
}

// Qt's own file dialog: |path| typed over its file name field, then Enter.
inline bool TypePathAndAccept(QFileDialog* dialog, const QString& path) {
  if (!dialog) return false;
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name || !name->isVisible()) return false;  // a native dialog: nothing to type into here
  ReplaceText(name, path);
  Press(name, Qt::Key_Return);
  return true;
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

// The text of the file name field of Qt's own file dialog.
inline QString FileNameShown(QFileDialog* dialog) {
  auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  return name ? name->text() : QString();
}

}  // namespace marrowvane::test
