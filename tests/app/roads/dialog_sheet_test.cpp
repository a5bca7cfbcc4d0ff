// Every dialog of the program, opened through the real questions object its feature
// uses, over a window like the app's, under Xvfb: each must wear the one look (the
// title inside, at most one filled button and that one last, the button that leaves
// first, nothing scrolled sideways, every button's text whole). With
// MARROWVANE_SCREENSHOT_DIR set, all of them are drawn into one sheet there,
// "dialogs.png". Qt's own file and print dialogs are not ours and are left out.
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/widgets/app_theme.h"
#include "app/core/home/close_app_questions.h"
#include "app/core/file_actions/file_action_questions.h"
#include "app/core/libraries/library_manager_questions.h"
#include "app/core/security/security_dialogs.h"
#include "app/core/home/quon_welcome_dialog.h"
#include "app/exchange/backup/backup_restore_questions.h"
#include "app/exchange/portable/portable_file_questions.h"
#include "app/exchange/website/quon_sites_questions.h"
#include "app/exchange/transfer/transfer_questions.h"
#include "app/file/editor/editor_questions.h"
#include "dialog_driver.h"

using namespace marrowvane;
using namespace marrowvane::test;

namespace {

// One captured dialog: the title it was opened with, which becomes its caption on the sheet, and
// its rendered image.
struct Shot {
  QString name;
  QImage image;
};

// Callbacks for the dialogs that take one. Each returns at once, with an empty result, no text, or
// nothing.
QCoro::Task<SecurityAnswerResult> neverChecked(QString) { co_return SecurityAnswerResult{}; }
QCoro::Task<std::optional<QString>> neverSaved(QString, QString) { co_return std::nullopt; }
QCoro::Task<> neverStored(QString, QString) { co_return; }

class DialogSheet : public ::testing::Test {
 protected:
  // The app theme is applied once before any dialog is built, so the look checks see the app's
  // styling.
  static void SetUpTestSuite() { applyAppTheme(*qApp); }

  // Runs once after all tests of the suite, so the sheet holds the dialogs of every test. Nothing
  // is written when the variable is unset or no shot was kept.
  static void TearDownTestSuite() {
    const QByteArray folder = qgetenv("MARROWVANE_SCREENSHOT_DIR");
    if (folder.isEmpty() || shots().empty()) return;
    QDir().mkpath(QString::fromUtf8(folder));
    saveSheet(QString::fromUtf8(folder) + QStringLiteral("/dialogs.png"));
  }

  // The list is a function-local static, so it outlives each test's fixture object and collects
  // shots across the whole suite.
  static std::vector<Shot>& shots() {
    static std::vector<Shot> all;
    return all;
  }

  // Opens the dialog |task| shows, titled |title|, lets |prepare| work on it, checks
  // its look, keeps a picture of it and closes it.
  template <typename T>
  void open(const QString& title, QCoro::Task<T> task, const std::function<void(QDialog*)>& prepare = {}) {
    // The trace names the dialog in any failure below. The order is: wait for the dialog by title,
    // let |prepare| fill it, run 150 ms of the event loop so the layout settles, check the look,
    // grab it, reject it, and expect the asking task to end.
    SCOPED_TRACE(title.toStdString());
    Asking asked(std::move(task));
    QDialog* dialog = WaitForDialog(title);
    // An ASSERT in a void helper leaves only this helper, so the test goes on with its next
    // dialog.
    ASSERT_NE(dialog, nullptr);
    if (prepare) prepare(dialog);
    RunFor(std::chrono::milliseconds(150));
    expectTheLook(dialog, title);
    shots().push_back({title, dialog->grab().toImage()});
    dialog->done(QDialog::Rejected);
    EXPECT_TRUE(asked.wait());
  }

  // The look rules, in detail. The title label must be visible, match the title and sit 24 pixels
  // below the dialog's top. Visible buttons must run left to right without overlap. At most one
  // button may be filled (not marked "outlined"), and it must stand last. Cancel must stand first.
  // Every button must be at least as wide as its size hint. No scroll area may show a horizontal
  // scroll bar.
  static void expectTheLook(QDialog* shown, const QString& title) {
    auto* dialog = qobject_cast<AppDialog*>(shown);
    ASSERT_NE(dialog, nullptr) << "not built by the app's dialog helper";
    ASSERT_TRUE(dialog->titleLabel()->isVisible());
    EXPECT_EQ(dialog->titleLabel()->text(), title);
    EXPECT_EQ(dialog->titleLabel()->mapTo(dialog, QPoint()).y(), 24);  // the first thing inside

    QList<QPushButton*> buttons;
    // Hidden buttons are left out, so their positions and styles do not count.
    for (QPushButton* button : dialog->buttons())
      if (button->isVisible()) buttons.append(button);
    // Compares neighbours: each button's right edge must lie left of the next one's left edge, so
    // buttons() must list them in drawn order.
    for (int i = 1; i < buttons.size(); ++i)
      EXPECT_LT(buttons[i - 1]->geometry().right(), buttons[i]->geometry().left()) << "the order drawn";
    int filled = 0;
    for (int i = 0; i < buttons.size(); ++i) {
      QPushButton* button = buttons[i];
      const bool outlined = button->property("outlined").toBool();
      if (!outlined) {
        ++filled;
        EXPECT_EQ(i, buttons.size() - 1) << "the filled button stands last: " << button->text().toStdString();
      }
      if (ReadText(button->text()) == u"Cancel") EXPECT_EQ(i, 0) << "Cancel stands first";
      // A button narrower than its size hint would cut its text, which is how a clipped label is
      // caught.
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    EXPECT_LE(filled, 1);
    for (QAbstractScrollArea* area : dialog->findChildren<QAbstractScrollArea*>())
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << area->objectName().toStdString();
  }

  // Cells are as large as the largest shot, capped at 720 by 760; larger shots are cropped from
  // their top-left corner. With full-size cells, 30 shots make 8 rows, and the sheet is 4 × (720 +
  // 24) + 24 = 3000 wide and 8 × (760 + 28 + 24) + 24 = 6520 high.
  static void saveSheet(const QString& path) {
    constexpr int kColumns = 4, kCaption = 28, kGap = 24;
    int cellWidth = 0, cellHeight = 0;
    for (const Shot& shot : shots()) {
      cellWidth = std::max(cellWidth, shot.image.width());
      cellHeight = std::max(cellHeight, shot.image.height());
    }
    cellWidth = std::min(cellWidth, 720);
    cellHeight = std::min(cellHeight, 760);
    // Rounds up, so 5 shots need (5 + 3) / 4 = 2 rows.
    const int rows = (int(shots().size()) + kColumns - 1) / kColumns;
    QImage sheet(kColumns * (cellWidth + kGap) + kGap, rows * (cellHeight + kCaption + kGap) + kGap,
                 QImage::Format_RGB32);
    sheet.fill(QColor(0x60, 0x64, 0x6c));
    QPainter painter(&sheet);
    QFont caption = painter.font();
    caption.setPixelSize(15);
    caption.setBold(true);
    painter.setFont(caption);
    for (size_t i = 0; i < shots().size(); ++i) {
      // Shot i goes in column i % 4 and row i / 4, and its caption is numbered from 1.
      const int x = kGap + int(i % kColumns) * (cellWidth + kGap);
      const int y = kGap + int(i / kColumns) * (cellHeight + kCaption + kGap);
      painter.setPen(Qt::white);
      painter.drawText(QRect(x, y, cellWidth, kCaption), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(i + 1) + QStringLiteral(". ") + shots()[i].name);
      const QImage& image = shots()[i].image;
      painter.drawImage(QPoint(x, y + kCaption), image.copy(0, 0, std::min(image.width(), cellWidth),
                                                            std::min(image.height(), cellHeight)));
    }
    painter.end();
    sheet.save(path);
  }

  // The window, styled like the app's, that every dialog is opened over; host.page() is passed as
  // each dialog's parent.
  DialogHost host;
};

TEST_F(DialogSheet, TheHomeScreensDialogs) {
  DialogWelcomeQuestions welcome;
  // An email address is typed before the welcome dialog is shot, so the sheet shows a filled
  // field.
  open(QStringLiteral("Welcome to Marrowvane"), welcome.welcome(host.page(), QStringLiteral("Ada"), neverStored),
       [](QDialog* dialog) { TypeInto(FieldLabelled(dialog, QStringLiteral("Email Address")), QStringLiteral("ada@example.org")); });

  DialogFileActionQuestions files;
  open(QStringLiteral("Rename File"), files.askNewName(host.page(), QStringLiteral("Weekly groceries")));
  QStringList names;
  // Forty long names, enough to fill the list and to check that long rows bring no horizontal
  // scroll bar.
  for (int i = 1; i <= 40; ++i) names.append(QStringLiteral("Recipe %1: a dish with a rather long name to read").arg(i));
  open(QStringLiteral("Merge into \"Weekly groceries\""),
       files.chooseMergeSource(host.page(), QStringLiteral("Weekly groceries"), names));
  open(QStringLiteral("Merge Files?"),
       files.confirmMerge(host.page(), QStringLiteral("Market list"), QStringLiteral("Weekly groceries")));
  open(QStringLiteral("Delete Saved Text?"), files.confirmDelete(host.page(), QStringLiteral("Weekly groceries")));

  DialogCloseAppQuestions close;
  open(QStringLiteral("Close Marrowvane?"), close.confirmCloseApp(host.page()));

  DialogLibraryManagerQuestions libraries;
  open(QStringLiteral("New Library"), libraries.askForName(host.page(), QStringLiteral("New Library"), QString()));
  open(QStringLiteral("Permanently Delete Library?"),
       libraries.confirmDeleteLibrary(host.page(), QStringLiteral("Recipes"), 512));
}

TEST_F(DialogSheet, TheSecurityDialogs) {
  DialogSecurityQuestions security;
  open(QStringLiteral("Security Protection"),
       security.askSecurityAnswer(host.page(), QStringLiteral("Favorite color?"), 1, neverChecked));
  open(QStringLiteral("Confirm Security Answer"),
       security.confirmSecurityAnswer(host.page(), QStringLiteral("Favorite color?"), 0, neverChecked));
  // A fixed lock time keeps the shown text the same on every run.
  open(QStringLiteral("Security Locked"),
       security.showSecurityLocked(host.page(), QDateTime(QDate(2030, 3, 5), QTime(14, 7))));
  open(QStringLiteral("Security Locked for 24 Hours"), security.showSecurityLockedFor24Hours(host.page()));
  open(QStringLiteral("Set Up Security Protection"), security.setUpSecurityProtection(host.page(), neverSaved),
       [](QDialog* dialog) { TypeInto(FieldLabelled(dialog, QStringLiteral("Security Answer")), QStringLiteral("blue")); });
  open(QStringLiteral("Change Security Prompt"),
       security.changeSecurityPrompt(host.page(), QStringLiteral("Favorite color?"), neverSaved));
}

TEST_F(DialogSheet, TheEditorsDialogs) {
  DialogEditorQuestions editor;
  open(QStringLiteral("Unsaved Changes"), editor.confirmDiscardChanges(host.page()));
  open(QStringLiteral("PDF Section Title"), editor.askPdfTitle(host.page(), QStringLiteral("Invoice March")));
  open(QStringLiteral("How should this PDF appear?"), editor.askPdfDisplay(host.page()));
}

TEST_F(DialogSheet, TheExchangeDialogs) {
  DialogPortableFileQuestions portable;
  open(QStringLiteral("Import / Export"), portable.chooseImportExport(host.page()));
  // A body with blank lines and a list of names, so the shot shows a multi-line confirmation.
  ImportConfirmation import{QStringLiteral("Import Library?"),
                            QStringLiteral("QUON file: Recipes.quon\nType: Library\nName: Recipes\nFiles: 2\n\n"
                                           "Bread\nSoup\n\nIt will be imported into a new Library \"Recipes\". "
                                           "Nothing will be overwritten."),
                            QStringLiteral("Import")};
  open(QStringLiteral("Import Library?"), portable.confirmImport(host.page(), import));
  open(QStringLiteral("Choose Library to Export"),
       portable.chooseLibrary(host.page(), QStringLiteral("Choose Library to Export"),
                              {QStringLiteral("Documentation"), QStringLiteral("Recipes")}));
  // One folder with files and one empty folder, so both kinds of group are drawn.
  QList<PortableFileQuestions::FolderGroup> groups;
  groups.append({QStringLiteral("Kitchen"), {QStringLiteral("Bread"), QStringLiteral("Soup")}});
  groups.append({QStringLiteral("Work"), {}});
  open(QStringLiteral("Choose Folder to Export"),
       portable.chooseFolder(host.page(), QStringLiteral("Choose Folder to Export"), groups));

  DialogBackupRestoreQuestions backup;
  open(QStringLiteral("Backup / Restore"), backup.chooseBackupOrRestore(host.page()));
  RestoreConfirmation restore;
  restore.text = QStringLiteral("Restore from \"quon-backup.quonbackup\"?\n\nThis replaces every Library, File and "
                                "setting on this device.");
  open(QStringLiteral("Restore Backup?"), backup.confirmRestore(host.page(), restore));

  DialogTransferQuestions transfer;
  open(QStringLiteral("Choose File to Send"),
       transfer.chooseFromList(host.page(), QStringLiteral("Choose File to Send"),
                               {QStringLiteral("Bread"), QStringLiteral("Soup")}));
  open(QStringLiteral("Send File?"), transfer.confirm(host.page(), QStringLiteral("Send File?"),
                                                      QStringLiteral("Send \"Bread\" (1 file) to the transfer service?"),
                                                      QStringLiteral("Send")));
  open(QStringLiteral("Transfer Ready"),
       transfer.showTransferCode(host.page(), QStringLiteral("Bread"), QStringLiteral("123456"),
                                 QStringLiteral("The code expires in 24 hours.")));
  open(QStringLiteral("Receive Transfer"), transfer.askTransferCode(host.page()));
  open(QStringLiteral("Download Library"),
       transfer.chooseDownload(host.page(), {QStringLiteral("Recipes.quon"), QStringLiteral("Garden.quon")}));

  DialogQuonSitesQuestions sites;
  open(QStringLiteral("Choose Library for Website"),
       sites.chooseLibrary(host.page(), {QStringLiteral("Documentation"), QStringLiteral("Recipes")}));
  QuonSitesQuestions::Choice publish{QStringLiteral("Publish Your QuonSite?"),
                                     QStringLiteral("\"Recipes\" is ready.\n\nWould you like to publish your QuonSite "
                                                    "or save the HTML file?"),
                                     {QStringLiteral("Cancel"), QStringLiteral("Save HTML"), QStringLiteral("Publish")},
                                     2};
  open(QStringLiteral("Publish Your QuonSite?"), sites.choose(host.page(), publish));
  QuonSitesQuestions::CodePrompt code{QStringLiteral("Verify Email"),
                                      QStringLiteral("Enter the code sent to ada@example.org."),
                                      QStringLiteral("Verification code"), QStringLiteral("Verify")};
  open(QStringLiteral("Verify Email"), sites.askCode(host.page(), code));
  open(QStringLiteral("Find a Website to Delete"), sites.askWebsiteName(host.page()));
  // chooseSite takes name and address pairs and a callback given an int; here that callback does
  // nothing.
  open(QStringLiteral("Select the Correct Website"),
       sites.chooseSite(host.page(), {{QStringLiteral("Recipes"), QStringLiteral("https://sites.example/recipes")}},
                        [](int) {}));
  open(QStringLiteral("QuonSite Published!"),
       sites.showPublished(host.page(), QStringLiteral("https://sites.example/recipes")));
  open(QStringLiteral("Manage Websites"), sites.manageWebsites(host.page()));
}

}  // namespace
