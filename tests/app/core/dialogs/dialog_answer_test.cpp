// How an awaited dialog hands back what was chosen: read as it finishes, before its
// deferred delete, and given to the caller from the event loop.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#include "app/core/dialogs/dialog_closed.h"
#include "app/core/dialogs/standard_dialogs.h"
#include "tests/app/core/await.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace marrowvane {
namespace {

using test::RunUntil;

// What an answer reads as in a failure: the text, or "(none)".
std::string Shown(const std::optional<QString>& answer) { return answer ? answer->toStdString() : "(none)"; }

// A dialog with one field, as the app's own prompts are built.
struct FieldDialog {
  QDialog* dialog;
  QLineEdit* field;
};

// The dialog is a child of |parent|, so destroying the parent destroys the dialog, which the
// window test relies on. The OK and Cancel buttons end the dialog through accept() and reject(),
// so each way of closing gives a result code that the reader can test.
FieldDialog NewFieldDialog(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(QStringLiteral("Name"));
  auto* column = new QVBoxLayout(dialog);
  auto* field = new QLineEdit(dialog);
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  return {dialog, field};
}

// Starts awaiting the answer of a FieldDialog: the field's text when accepted.
struct Asked {
  std::optional<QString> answer;
  bool resumed = false;
};
// The reader captures the field rather than the dialog. The shared |asked| keeps the outcome alive
// for the test after the coroutine frame is gone, since the test calls ask() without awaiting it.
QCoro::Task<> ask(FieldDialog shown, std::shared_ptr<Asked> asked) {
  QLineEdit* field = shown.field;
  // Any result other than Accepted, such as the Rejected from Escape or from closing the window,
  // reads as no answer, whatever was typed.
  auto read = [field](QDialog&, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return field->text();
  };
  asked->answer = co_await dialogAnswer(shown.dialog, read);
  // Set only once the await has returned, so the test can tell a resumption still pending from one
  // that has happened.
  asked->resumed = true;
}

TEST(DialogAnswer, TheAnswerIsWhatTheDialogHeldWhenItClosed) {
  struct Case {
    const char* name;
    std::function<void(QDialog*)> close;
    std::optional<QString> answer;
  };
  const Case cases[] = {
      {"OK clicked", [](QDialog* dialog) { ASSERT_TRUE(test::ClickButton(dialog, QStringLiteral("OK"))); }, QStringLiteral("Ada")},
      {"Enter in the field",
       [](QDialog* dialog) { QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return); },
       QStringLiteral("Ada")},
      {"Escape", [](QDialog* dialog) { QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Escape); },
       std::nullopt},
      {"window closed", [](QDialog* dialog) { dialog->close(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.show();
    FieldDialog shown = NewFieldDialog(&window);
    QPointer<QDialog> dialog(shown.dialog);
    auto asked = std::make_shared<Asked>();
    ask(shown, asked);
    // The QPointer turns to null if the dialog is deleted, so the wait cannot touch a freed
    // dialog.
    ASSERT_TRUE(RunUntil([&] { return dialog && dialog->isVisible(); }));
    QTest::keyClicks(shown.field, QStringLiteral("Ada"));
    c.close(dialog);
    // Closing emits the dialog's signals synchronously; the awaiting code must not have continued
    // yet, only later from the event loop.
    EXPECT_FALSE(asked->resumed) << "resumed inside the dialog's signal";
    ASSERT_TRUE(RunUntil([&] { return asked->resumed; }));
    EXPECT_EQ(Shown(asked->answer), Shown(c.answer));
    // Nothing is left to read after the wait.
    EXPECT_TRUE(RunUntil([&] { return dialog.isNull(); }));
  }
}

TEST(DialogAnswer, ADialogDestroyedWithItsWindowAnswersNothingAfterTheWindowIsGone) {
  auto window = std::make_unique<QWidget>();
  window->show();
  FieldDialog shown = NewFieldDialog(window.get());
  auto asked = std::make_shared<Asked>();
  ask(shown, asked);
  // The raw pointer is safe here because the window, and with it the dialog, still exists.
  ASSERT_TRUE(RunUntil([&] { return shown.dialog->isVisible(); }));
  QTest::keyClicks(shown.field, QStringLiteral("Ada"));
  // Deletes the still-open dialog together with its parent, so it never reports Accepted and the
  // answer must be empty.
  window.reset();
  EXPECT_FALSE(asked->resumed) << "resumed inside a destructor";
  ASSERT_TRUE(RunUntil([&] { return asked->resumed; }));
  EXPECT_EQ(Shown(asked->answer), Shown(std::nullopt));
}

// Qt's own file dialog deletes itself once closed; the path must come out before.
TEST(DialogAnswer, AFileDialogHandsBackThePathTypedIntoIt) {
  QTemporaryDir folder;
  const QString existing = folder.filePath(QStringLiteral("picked.quon"));
  // An empty file on disk is enough for the open case, whose ExistingFile mode accepts only paths
  // that exist.
  QFile(existing).open(QIODevice::WriteOnly);
  struct Case {
    const char* name;
    QFileDialog::AcceptMode mode;
    QString typed;  // empty: cancelled
    std::optional<QString> answer;
  };
  const Case cases[] = {
      {"open an existing file", QFileDialog::AcceptOpen, existing, existing},
      {"save under a new name", QFileDialog::AcceptSave, folder.filePath(QStringLiteral("new.quon")),
       folder.filePath(QStringLiteral("new.quon"))},
      {"cancelled", QFileDialog::AcceptOpen, QString(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.show();
    auto* dialog = new QFileDialog(&window, QStringLiteral("Pick"));
    dialog->setAcceptMode(c.mode);
    // AnyFile lets the save case name a file that does not exist yet.
    dialog->setFileMode(c.mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setDirectory(folder.path());
    // The outer optional means the coroutine finished, and the inner one is the path or nullopt on
    // Cancel. This lets "not yet" and "cancelled" be told apart.
    auto answer = std::make_shared<std::optional<std::optional<QString>>>();
    // The captureless lambda takes its arguments by value, so they live in the coroutine frame
    // after the call returns.
    [](QFileDialog* dialog, auto answer) -> QCoro::Task<> {
      answer->emplace(co_await chosenFilePath(dialog));
    }(dialog, answer);
    QFileDialog* shown = test::ShownFileDialog(QStringLiteral("Pick"));
    ASSERT_TRUE(shown);
    if (c.typed.isEmpty())
      ASSERT_TRUE(test::ClickButton(shown, QStringLiteral("Cancel")));
    else
      ASSERT_TRUE(test::ChooseInFileDialog(shown, c.typed));
    ASSERT_TRUE(RunUntil([&] { return answer->has_value(); }));
    // The double dereference unwraps the outer "finished" layer, leaving the path or "(none)".
    EXPECT_EQ(Shown(**answer), Shown(c.answer));
  }
}

// The row's number is kept by the list's signal; it must outlive the list and the
// coroutine that made it (AddressSanitizer sees a second release).
TEST(DialogAnswer, TheRowClickedInASheetIsTheAnswer) {
  QWidget window;
  window.show();
  auto answer = std::make_shared<std::optional<std::optional<int>>>();
  // Two rows, so clicking "Two" must answer index 1, counting from zero.
  QList<SheetRow> rows{{"document-import", "One", "the first"}, {"document-save", "Two", "the second"}};
  [](QWidget* parent, auto answer, QList<SheetRow> rows) -> QCoro::Task<> {
    answer->emplace(co_await chooseFromSheet(parent, QStringLiteral("Pick"), QStringLiteral("rows"), rows));
  }(&window, answer, rows);
  QDialog* shown = test::ShownDialog(QStringLiteral("Pick"));
  ASSERT_TRUE(shown);
  QPointer<QDialog> sheet(shown);
  ASSERT_TRUE(test::ClickRow(test::ShownList(shown), QStringLiteral("Two\n"), true));
  ASSERT_TRUE(RunUntil([&] { return answer->has_value(); }));
  EXPECT_EQ(**answer, std::optional<int>(1));
  // The sheet is gone once the answer is in, so nothing refers to it afterwards.
  EXPECT_TRUE(RunUntil([&] { return sheet.isNull(); }));
}

}  // namespace
}  // namespace marrowvane
