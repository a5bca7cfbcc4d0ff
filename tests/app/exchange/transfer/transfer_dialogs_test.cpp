// The transfers' real dialogs (DialogTransferQuestions) over a shown window, by keys
// and clicks; the file dialogs are Qt's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/exchange/transfer/transfer_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Drives the real dialogs of DialogTransferQuestions on a shown DialogHost. Each question starts
// as an Asking; the test waits for its dialog by title, acts by click, key or closing the host
// window, and then waits for the answer. Lists answer with the index of the entry picked, confirm
// is true only for its accept button, the file dialogs answer with a path, and every way of
// leaving answers none. Each case gets a fresh DialogHost, so no dialog carries over from the one
// before.
TEST(DialogTransferQuestions, ChooseFromListGivesThePositionOfTheEntryPicked) {
  DialogTransferQuestions questions;
  const QStringList entries = {QStringLiteral("Apple pie"), QStringLiteral("Work / 2024 / Plan"),
                               QStringLiteral("<i>Tea</i>")};
  // One entry contains slashes and one contains markup. The answer is an index into entries, so
  // neither has to be parsed back.
  for (const char* pick : {"Work / 2024 / Plan", "<i>Tea</i>", "Cancel", "Escape"}) {
    DialogHost host;
    Asking asked(questions.chooseFromList(host.page(), QStringLiteral("Choose File to Send"), entries));
    QDialog* dialog = WaitForDialog(QStringLiteral("Choose File to Send"));
    ASSERT_TRUE(dialog) << pick;
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3);
    const QString how = QString::fromUtf8(pick);
    // Cancel and Escape expect none; a pick expects its position in entries, for example 1 for
    // "Work / 2024 / Plan".
    const std::optional<int> expected =
        how == "Cancel" || how == "Escape" ? std::nullopt : std::optional<int>(entries.indexOf(how));
    // AnswerList picks the row or leaves the dialog in the way that how names.
    ASSERT_TRUE(AnswerList(dialog, list, how)) << pick;
    ASSERT_TRUE(asked.wait()) << pick;
    EXPECT_EQ(asked.answer(), expected) << pick;
  }
}

TEST(DialogTransferQuestions, ConfirmIsYesOnlyForItsAcceptButton) {
  DialogTransferQuestions questions;
  struct Case {
    const char* action;
    bool answer;
  };
  const QString text = QStringLiteral("Send \"Tea\" with 1 file to QUON Transfer?");
  // "window closed" closes the host window under the open dialog, and the answer must still arrive
  // as false.
  for (const Case& c : {Case{"Send", true}, Case{"Cancel", false}, Case{"Escape", false}, Case{"window closed", false}}) {
    DialogHost host;
    Asking asked(questions.confirm(host.page(), QStringLiteral("Send File?"), text, QStringLiteral("Send")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Send File?"));
    ASSERT_TRUE(dialog) << c.action;
    // The question text is shown as a label, quotes included.
    EXPECT_TRUE(ChildWithText<QLabel>(dialog, text));
    ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(c.action))) << c.action;
    ASSERT_TRUE(asked.wait()) << c.action;
    EXPECT_EQ(asked.answer(), c.answer) << c.action;
  }
}

// "Send Any Other File": one file of any type.
TEST(DialogTransferQuestions, ChooseFileToSendListsEveryFileAndGivesThePathChosen) {
  DialogTransferQuestions questions;
  QTemporaryDir folder;
  // Three files with different extensions, one with none, so any filter would show up as a missing
  // name.
  for (const char* name : {"site.html", "Photo.JPG", "notes"}) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  DialogHost host;
  Asking asked(questions.chooseFileToSend(host.page()));
  auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Choose File to Send"));
  ASSERT_TRUE(dialog);
  // ExistingFile means only a file that already exists can be chosen.
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  ASSERT_TRUE(ChooseInFileDialog(dialog, folder.path())) << "Qt's own dialog";
  // The listing waits until 3 names are shown and expects them sorted, with no filter hiding
  // "notes".
  EXPECT_EQ(FileNamesListed(dialog, 3), (QStringList{"Photo.JPG", "notes", "site.html"}));
  // A bare name chosen inside the folder comes back as its full path.
  ASSERT_TRUE(ChooseInFileDialog(dialog, QStringLiteral("Photo.JPG")));
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(asked.answer(), folder.filePath(QStringLiteral("Photo.JPG")));
}

TEST(DialogTransferQuestions, TheFileDialogsGiveNoneWhenCancelledOrTheWindowCloses) {
  DialogTransferQuestions questions;
  for (const char* title : {"Choose File to Send", "Save Received File"}) {
    for (const char* leave : {"Cancel", "Escape", "window closed"}) {
      DialogHost host;
      // The same three ways of leaving are tried on both file dialogs.
      const bool send = QString(title) == "Choose File to Send";
      Asking asked(send ? questions.chooseFileToSend(host.page())
                        : questions.chooseSavePath(host.page(), QStringLiteral("Photo.JPG")));
      auto* dialog = WaitForDialog<QFileDialog>(QString::fromUtf8(title));
      ASSERT_TRUE(dialog) << title;
      ASSERT_TRUE(ActOn(dialog, host, QString::fromUtf8(leave))) << leave;
      ASSERT_TRUE(asked.wait()) << title << " " << leave;
      EXPECT_EQ(asked.answer(), std::nullopt) << title << " " << leave;
    }
  }
}

TEST(DialogTransferQuestions, ShowTransferCodeShowsTheCodeUntilDone) {
  DialogTransferQuestions questions;
  for (const char* leave : {"Done", "window closed"}) {
    DialogHost host;
    Asking asked(questions.showTransferCode(host.page(), QStringLiteral("<b>Tea</b>"), QStringLiteral("482913"),
                                            QStringLiteral("The code expires in about 1 hour 30 min.")));
    QDialog* dialog = WaitForDialog(QStringLiteral("Transfer Ready"));
    ASSERT_TRUE(dialog) << leave;
    // The labels read in order, with the name put into the sentence exactly as given.
    EXPECT_EQ(ShownTexts(dialog), (QStringList{"Transfer Ready", "<b>Tea</b> was uploaded successfully.",
                                               "Transfer code:", "482913",
                                               "The code expires in about 1 hour 30 min."}));
    QLabel* code = ChildWithText<QLabel>(dialog, QStringLiteral("482913"));
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse) << "the code can be copied";
    // PlainText keeps "<b>Tea</b>" from being drawn as bold.
    EXPECT_EQ(ChildWithText<QLabel>(dialog, QStringLiteral("<b>Tea</b> was uploaded successfully."))->textFormat(), Qt::PlainText);
    // After 30 ms with no action the question is still open: the dialog waits for Done or for the
    // window to close.
    RunFor(30ms);
    EXPECT_FALSE(asked.done());
    if (QString(leave) == "Done")
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Done")));
    else
      host.close();
    ASSERT_TRUE(asked.wait()) << leave;
  }
}

// "Receive" takes exactly six digits; Enter the same, without the notice.
TEST(DialogTransferQuestions, AskTransferCodeTakesExactlySixDigits) {
  DialogTransferQuestions questions;
  struct Case {
    const char* typed;
    const char* action;             // "Receive" or "Enter"
    std::optional<QString> answer;  // none: the dialog stays
    bool notice;                    // "Enter all six digits." shows
  };
  const Case cases[] = {
      {"123456", "Receive", QStringLiteral("123456"), false},
      {"123456", "Enter", QStringLiteral("123456"), false},
      {"12a456", "Receive", std::nullopt, true},
      {"12a456", "Enter", std::nullopt, false},
      {"123-456", "Receive", std::nullopt, true},  // only 123-45 fits in the field
      {"1234567", "Receive", QStringLiteral("123456"), false},
      {"", "Receive", std::nullopt, true},
  };
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.askTransferCode(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Receive Transfer"));
    ASSERT_TRUE(dialog) << c.typed;
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Six-digit transfer code"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("000000"));
    EXPECT_EQ(dialog->focusWidget(), field);
    // Type enters the characters one by one, so the field's length limit and any input rules
    // apply.
    Type(field, QString::fromUtf8(c.typed));
    if (QString(c.action) == "Enter")
      Press(field, Qt::Key_Return);
    else
      ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Receive")));
    // Accepted codes finish the question. The other cases must leave the dialog open.
    if (c.answer) {
      ASSERT_TRUE(asked.wait()) << c.typed << " " << c.action;
      EXPECT_EQ(asked.answer(), c.answer) << c.typed << " " << c.action;
      continue;
    }
    // After 50 ms the dialog of a refused code is still shown and unanswered. The notice appears
    // only after the Receive button.
    RunFor(50ms);
    EXPECT_TRUE(dialog->isVisible()) << c.typed << " " << c.action;
    EXPECT_FALSE(asked.done());
    EXPECT_EQ(ChildWithText<QLabel>(dialog, QStringLiteral("Enter all six digits.")) != nullptr, c.notice)
        << c.typed << " " << c.action;
    // Cancel then ends the question with none, so the next case starts clean.
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Cancel")));
    ASSERT_TRUE(asked.wait());
    EXPECT_EQ(asked.answer(), std::nullopt);
  }
}

TEST(DialogTransferQuestions, AskTransferCodeGivesNoneOnEscapeAndWhenTheWindowCloses) {
  DialogTransferQuestions questions;
  for (const bool closeWindow : {false, true}) {
    DialogHost host;
    Asking asked(questions.askTransferCode(host.page()));
    QDialog* dialog = WaitForDialog(QStringLiteral("Receive Transfer"));
    ASSERT_TRUE(dialog);
    QLineEdit* field = FieldLabelled(dialog, QStringLiteral("Six-digit transfer code"));
    // A valid code has been typed, so the none below comes from Escape or from closing the window,
    // not from bad input.
    Type(field, QStringLiteral("123456"));
    if (closeWindow)
      host.close();
    else
      Press(field, Qt::Key_Escape);
    ASSERT_TRUE(asked.wait()) << closeWindow;
    EXPECT_EQ(asked.answer(), std::nullopt) << closeWindow;
  }
}

// "Save Received File" proposes the received name in the Documents folder, for any type.
TEST(DialogTransferQuestions, ChooseSavePathGivesThePathToWrite) {
  DialogTransferQuestions questions;
  QTemporaryDir elsewhere;
  struct Case {
    const char* what;
    QString typed;
    QString answer;
  };
  // Return on the proposal saves it in Documents, a bare name also lands in Documents, and a full
  // path elsewhere is used as it stands.
  const Case cases[] = {
      {"the proposal", QString(), Documents() + QStringLiteral("/Photo.JPG")},
      {"another name", QStringLiteral("holiday.jpg"), Documents() + QStringLiteral("/holiday.jpg")},
      {"a path elsewhere", elsewhere.filePath(QStringLiteral("site")), elsewhere.filePath(QStringLiteral("site"))},
  };
  for (const Case& c : cases) {
    DialogHost host;
    Asking asked(questions.chooseSavePath(host.page(), QStringLiteral("Photo.JPG")));
    auto* dialog = WaitForDialog<QFileDialog>(QStringLiteral("Save Received File"));
    ASSERT_TRUE(dialog) << c.what;
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(FileNameShown(dialog), QStringLiteral("Photo.JPG"));
    // The dialog opens in the Documents folder with the received name already filled in.
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(Documents()).absolutePath());
    // An empty typed value means Return on the focused widget, which accepts the name as proposed.
    if (c.typed.isEmpty())
      Press(FocusOf(dialog), Qt::Key_Return);
    else
      ASSERT_TRUE(ChooseInFileDialog(dialog, c.typed));
    ASSERT_TRUE(asked.wait()) << c.what;
    EXPECT_EQ(asked.answer(), c.answer) << c.what;
  }
}

TEST(DialogTransferQuestions, ChooseDownloadIsASheetOfTheTitlesAlongTheBottom) {
  DialogTransferQuestions questions;
  const QStringList titles = {QStringLiteral("Family Recipes.quon"), QStringLiteral("Garden.quon")};
  for (const char* pick : {"Garden.quon", "Escape", "window closed"}) {
    DialogHost host;
    Asking asked(questions.chooseDownload(host.page(), titles));
    QDialog* sheet = WaitForDialog(QStringLiteral("Download Library"));
    ASSERT_TRUE(sheet) << pick;
    EXPECT_TRUE(ChildWithText<QLabel>(sheet, QStringLiteral("Download Library")));
    EXPECT_TRUE(ChildWithText<QLabel>(sheet, QStringLiteral("Choose a library to download")));
    const QRect window = host.window()->geometry();
    // The sheet sits on the window's bottom edge and takes 80% of its height; with a 600-pixel
    // window that is 480.
    EXPECT_EQ(sheet->geometry().bottom(), window.bottom());
    EXPECT_EQ(sheet->height(), window.height() * 80 / 100);
    auto* list = sheet->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    const QString how = QString::fromUtf8(pick);
    std::optional<int> expected;
    if (how == "Escape") {
      Press(list, Qt::Key_Escape);
    } else if (how == "window closed") {
      host.close();
    } else {
      // A single click on the row picks it. The answer is that title's index, for example 1 for
      // "Garden.quon".
      ASSERT_TRUE(ClickRow(list, how));
      expected = titles.indexOf(how);
    }
    ASSERT_TRUE(asked.wait()) << pick;
    EXPECT_EQ(asked.answer(), expected) << pick;
  }
}

}  // namespace
}  // namespace marrowvane
