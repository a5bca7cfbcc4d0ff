// Export and import as the home screen runs them: the gate, the choices, the messages,
// the overlay, and the confirmation dialog's plain text.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/store/plovex_database.h"
#include "app/exchange/portable/portable_file_exchange.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "test_support.h"
#include "tests/app/core/await.h"
#include "tests/app/core/fake_home_context.h"

namespace marrowvane {
namespace {

using test::Await;
using test::Fixture;
using test::S;

// Answers every question from the public fields below and records what it was asked. A test sets
// the user's choices first and checks the prompts afterwards.
class FakePortableQuestions : public PortableFileQuestions {
 public:
  std::optional<MenuChoice> menu;
  std::optional<QString> importPath, exportPath;
  std::optional<int> library;
  std::optional<FolderChoice> folder;
  // True by default, so an import goes ahead unless a test sets this to false.
  bool confirmAnswer = true;
  // What was asked.
  std::vector<QString> openTitles, saveSuggestions, libraryTitles;
  std::vector<QList<FolderGroup>> folderGroups;
  std::vector<QStringList> libraryNames;
  std::vector<ImportConfirmation> confirmations;
  // Runs inside chooseExportPath before it answers, so a test can act while the save dialog would
  // be open.
  std::function<void()> onSave;

  // Each answer is handed out as a copy: co_return of a member would move it away.
  QCoro::Task<std::optional<MenuChoice>> chooseImportExport(QWidget*) override { co_return std::optional(menu); }
  QCoro::Task<std::optional<QString>> chooseFileToImport(QWidget*, QString title) override {
    openTitles.push_back(title);
    co_return std::optional(importPath);
  }
  QCoro::Task<std::optional<QString>> chooseExportPath(QWidget*, QString title, QString suggested) override {
    // The save dialog's title is checked on every export.
    EXPECT_EQ(S(title), "Export QUON File");
    saveSuggestions.push_back(suggested);
    if (onSave) onSave();
    co_return std::optional(exportPath);
  }
  QCoro::Task<bool> confirmImport(QWidget*, ImportConfirmation confirmation) override {
    confirmations.push_back(confirmation);
    co_return confirmAnswer;
  }
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget*, QString title, QStringList names) override {
    libraryTitles.push_back(title);
    libraryNames.push_back(names);
    co_return std::optional(library);
  }
  QCoro::Task<std::optional<FolderChoice>> chooseFolder(QWidget*, QString, QList<FolderGroup> groups) override {
    folderGroups.push_back(groups);
    co_return std::optional(folder);
  }
};

// Each test gets a temporary documents folder that holds the database. Exports and media therefore
// stay inside that folder.
class PortableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<PlovexDatabase>(test::StoreAt(documents.path() + "/quon.db"));
    home = std::make_unique<test::FakeHomeContext>(*store);
    // The exchange asks through the fake and takes the temporary folder as its documents folder.
    // attach must come before any operation runs.
    exchange = std::make_unique<PortableFileExchange>(PortableFileExchange::Options{&questions, documents.path(), {}});
    exchange->attach(home.get());
    // Library 1 holds Alpha (Work / 2024), Beta (work, no Folder 2) and Gamma (no folder).
    // Elsewhere goes into Other. Work and work differ only in case.
    other = Await(store->addLibrary("Other"));
    add("Alpha", "Work", "2024");
    add("Beta", "work", "");
    add("Gamma", "", "");
    add("Elsewhere", "Far", "", other.id());
    // Reloads home state after the rows are added, since the tests read savedTexts and libraries
    // from there.
    Await(home->loadSettingsAndTexts());
  }

  // Each File gets one text block holding its name. The library defaults to 1.
  SavedText add(const char* name, const char* folder1, const char* folder2, qint64 library = 1) {
    SavedText::Fields f;
    f.name = name;
    f.folder = folder1;
    f.folder2 = folder2;
    f.libraryId = library;
    f.blocks = {QuonContentBlock::textBlock(name)};
    return Await(store->addSavedText(SavedText(f)));
  }
  // Parses whatever sits at exportPath, so exportPath must already be set when this is called.
  nlohmann::ordered_json written() { return nlohmann::ordered_json::parse(test::ReadAll(*questions.exportPath).toStdString()); }
  // Gives an empty string when no message has been shown yet.
  std::string lastMessage() { return home->messages.empty() ? std::string() : S(home->messages.back()); }

  QTemporaryDir documents;
  std::unique_ptr<PlovexDatabase> store;
  std::unique_ptr<test::FakeHomeContext> home;
  FakePortableQuestions questions;
  std::unique_ptr<PortableFileExchange> exchange;
  Library other;
};

TEST_F(PortableFiles, ExportOneFile) {
  questions.exportPath = documents.path() + "/out.quon";
  // An earlier file sits at the path. Reading back the label Elsewhere afterwards shows that the
  // export replaced it.
  test::WriteAll(*questions.exportPath, "earlier file");
  SavedText elsewhere;  // in Library "Other"
  for (const SavedText& file : home->homeState.savedTexts)
    if (file.name() == "Elsewhere") elsewhere = file;
  ASSERT_EQ(elsewhere.libraryId(), other.id());
  // The File belongs to Other, and the document must carry that library name.
  Await(exchange->exportSingleItemToFile(elsewhere));
  EXPECT_EQ(lastMessage(), "1 file exported successfully.");
  // The suggested save name is the File's name with ".quon" added.
  EXPECT_EQ(questions.saveSuggestions, std::vector<QString>{"Elsewhere.quon"});
  const nlohmann::ordered_json document = written();
  EXPECT_EQ(document["transferType"], "file");
  EXPECT_EQ(document["libraryName"], "Other");
  EXPECT_EQ(document["label"], "Elsewhere");
  // The overlay must be off at the end. workingShown shows that it was turned on at some point.
  EXPECT_FALSE(home->working);
  EXPECT_FALSE(home->workingShown.empty());

  // A File of a Library that is not loaded is exported from "My Library".
  const SavedText orphan = elsewhere.with([](SavedText::Fields& f) { f.libraryId = 99; });
  Await(exchange->exportSingleItemToFile(orphan));
  EXPECT_EQ(written()["libraryName"], "My Library");
}

TEST_F(PortableFiles, TheGateAndCancellingStopQuietly) {
  // Security is on and the unlock is refused. Both export and import must stop before any dialog,
  // with no message, and the unlock is asked once for each.
  home->homeState.securityEnabled = true;
  home->unlockAnswer = false;
  questions.exportPath = documents.path() + "/out.quon";
  Await(exchange->exportSingleItemToFile(home->homeState.savedTexts[0]));
  Await(exchange->importQuonFile());
  EXPECT_EQ(home->unlockAsked, 2);
  EXPECT_TRUE(questions.saveSuggestions.empty());
  EXPECT_TRUE(questions.openTitles.empty());
  EXPECT_TRUE(home->messages.empty());

  home->unlockAnswer = true;
  // With no export path the save dialog counts as cancelled. One suggestion shows the dialog was
  // reached, yet no message appears and no file is written.
  questions.exportPath.reset();  // the save dialog cancelled
  Await(exchange->exportSingleItemToFile(home->homeState.savedTexts[0]));
  EXPECT_EQ(questions.saveSuggestions.size(), 1u);
  EXPECT_TRUE(home->messages.empty());
  EXPECT_FALSE(QFileInfo::exists(documents.path() + "/out.quon"));
}

TEST_F(PortableFiles, ExportFailuresKeepAnEarlierFile) {
  // The save path is a folder: nothing can be written there.
  questions.exportPath = documents.path();
  Await(exchange->exportSingleItemToFile(home->homeState.savedTexts[0]));
  // rfind with position 0 returns 0 only when the message starts with the given text, so this is a
  // prefix check.
  EXPECT_EQ(lastMessage().rfind("Could not export QUON file: Cannot write", 0), 0u) << lastMessage();
  EXPECT_FALSE(home->working);

  // A media file that cannot be read stops the export before the save dialog.
  questions.exportPath = documents.path() + "/kept.quon";
  test::WriteAll(*questions.exportPath, "earlier file");
  // An image block that points at a folder cannot be read. The export stops with "Cannot read",
  // the earlier file keeps its bytes, and saveSuggestions stays at the one from the first part.
  const SavedText broken = home->homeState.savedTexts[0].with(
      [&](SavedText::Fields& f) { f.blocks = {QuonContentBlock::imageBlock(documents.path())}; });
  Await(exchange->exportSingleItemToFile(broken));
  EXPECT_EQ(lastMessage().rfind("Could not export QUON file: Cannot read", 0), 0u) << lastMessage();
  EXPECT_EQ(test::ReadAll(*questions.exportPath), QByteArray("earlier file"));
  EXPECT_EQ(questions.saveSuggestions.size(), 1u);
}

TEST_F(PortableFiles, ExportAFolderOrAFolder2) {
  questions.exportPath = documents.path() + "/folder.quon";
  // Choosing Work without a Folder 2 exports 2 files, Alpha from Work and Beta from work.
  questions.folder = PortableFileQuestions::FolderChoice{"Work", std::nullopt};
  Await(exchange->exportFolderToFile());
  ASSERT_EQ(questions.folderGroups.size(), 1u);
  const QList<PortableFileQuestions::FolderGroup>& groups = questions.folderGroups[0];
  // "Work" and "work" both offered; Folder 2 names of both under each.
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(S(groups[0].folder1), "Work");
  EXPECT_EQ(S(groups[1].folder1), "work");
  EXPECT_EQ(groups[0].folder2s, QStringList{"2024"});
  EXPECT_EQ(lastMessage(), "2 files exported successfully.");
  EXPECT_EQ(written()["transferType"], "folder");
  EXPECT_EQ(written()["sourceFolder1"], "Work");
  EXPECT_EQ(questions.saveSuggestions.back(), "Work.quon");

  // With the pair Work / 2024 only Alpha matches. The label becomes "Work - 2024".
  questions.folder = PortableFileQuestions::FolderChoice{"Work", QString("2024")};
  Await(exchange->exportFolderToFile());
  EXPECT_EQ(lastMessage(), "1 file exported successfully.");
  EXPECT_EQ(written()["label"], "Work - 2024");
  EXPECT_EQ(written()["transferType"], "folder2");
  EXPECT_EQ(written()["sourceFolder2"], "2024");
  // The suggestion is the label turned into a stem, spaces to underscores, as in TransferName
  // below.
  EXPECT_EQ(questions.saveSuggestions.back(), "Work_-_2024.quon");

  // Library 77 has no Files, so no group can be offered and a message is shown instead.
  home->homeState.currentLibraryId = 77;  // a Library without Files
  Await(exchange->exportFolderToFile());
  EXPECT_EQ(lastMessage(), "The current library has no folders to export.");
}

TEST_F(PortableFiles, ExportALibrary) {
  questions.exportPath = documents.path() + "/library.quon";
  // The index is taken in the order of the names offered: 0 is My Library, 1 is Other.
  questions.library = 1;  // "Other", after "My Library"
  Await(exchange->exportLibraryToFile());
  ASSERT_EQ(questions.libraryNames.size(), 1u);
  EXPECT_EQ(questions.libraryNames[0], QStringList({"My Library", "Other"}));
  EXPECT_EQ(S(questions.libraryTitles[0]), "Choose Library to Export");
  EXPECT_EQ(lastMessage(), "1 file exported successfully.");
  EXPECT_EQ(written()["quonLibraryId"], S(other.quonLibraryId()));

  Await(store->addLibrary("Empty"));
  Await(home->loadSettingsAndTexts());
  // Once Empty is added it sorts before My Library, so index 0 now picks it. Its zero Files give
  // the message below.
  questions.library = 0;  // "Empty" comes first by name
  Await(exchange->exportLibraryToFile());
  EXPECT_EQ(lastMessage(), "Empty has no files to export.");

  // With no libraries at all, the message comes before any list is offered.
  home->homeState.libraries.clear();
  Await(exchange->exportLibraryToFile());
  EXPECT_EQ(lastMessage(), "There are no libraries to export.");
  // An empty list of Files gives its own message.
  Await(exchange->saveQuonPackage({}, "x", "y", "file"));
  EXPECT_EQ(lastMessage(), "There is nothing to export.");
}

TEST_F(PortableFiles, ImportAndAppendFromAFile) {
  questions.importPath = documents.path() + "/in.quon";
  test::WriteAll(*questions.importPath, Fixture("library.quon"));
  Await(exchange->importQuonFile());
  EXPECT_EQ(questions.openTitles, std::vector<QString>{"Import"});
  ASSERT_EQ(questions.confirmations.size(), 1u);
  // The confirmation's first line names the file by its file name only, not its full path.
  EXPECT_EQ(S(questions.confirmations[0].text.section('\n', 0, 0)), "QUON file: in.quon");
  EXPECT_EQ(lastMessage(), "2 files imported successfully.");
  EXPECT_EQ(home->restarts, 2);  // the fixture's and the import's
  EXPECT_FALSE(home->working);
  EXPECT_GE(home->workingShown.size(), 2u);
  // The progress is that of the bytes read, up to the whole file.
  ASSERT_FALSE(home->progress.empty());
  const qint64 size = Fixture("library.quon").size();
  // The last progress report pairs the bytes read with the file's size, both equal to the
  // fixture's length.
  EXPECT_EQ(home->progress.back(), std::make_pair(size, size));

  // Appending needs a library document; a single-File document is refused with the message below.
  test::WriteAll(*questions.importPath, Fixture("single_file.quon"));
  Await(exchange->appendToOpenLibrary());
  EXPECT_EQ(questions.openTitles.back(), "Append to Open Library");
  EXPECT_EQ(lastMessage(), "Could not append library: Select an exported QUON library.");

  // A refused confirmation ends the append quietly: no restart and no new message.
  questions.confirmAnswer = false;
  test::WriteAll(*questions.importPath, Fixture("library.quon"));
  const int restarts = home->restarts;
  const size_t messages = home->messages.size();
  Await(exchange->appendToOpenLibrary());
  EXPECT_EQ(home->restarts, restarts);
  EXPECT_EQ(home->messages.size(), messages);

  test::WriteAll(*questions.importPath, "");
  Await(exchange->importQuonFile());
  EXPECT_EQ(lastMessage(), "Could not import QUON file: The selected QUON file is empty.");
  test::WriteAll(*questions.importPath, Fixture("root_array.quon"));
  Await(exchange->importQuonFile());
  EXPECT_EQ(lastMessage(), "Could not import QUON file: This is not a valid QUON transfer file.");
  // A path with no file behind it gives a "Cannot read" message naming the file. The overlay is
  // off again afterwards.
  questions.importPath = documents.path() + "/missing.quon";
  Await(exchange->importQuonFile());
  EXPECT_EQ(lastMessage().rfind("Could not import QUON file: Cannot read \"missing.quon\"", 0), 0u) << lastMessage();
  EXPECT_FALSE(home->working);
}

TEST_F(PortableFiles, TheMenuLeadsToItsOperations) {
  questions.menu = PortableFileQuestions::MenuChoice::ExportLibrary;
  Await(exchange->showImportExportMenu());
  EXPECT_EQ(questions.libraryNames.size(), 1u);
  questions.menu = PortableFileQuestions::MenuChoice::ExportFolder;
  Await(exchange->showImportExportMenu());
  EXPECT_EQ(questions.folderGroups.size(), 1u);
  questions.menu = PortableFileQuestions::MenuChoice::Import;
  Await(exchange->showImportExportMenu());
  EXPECT_EQ(questions.openTitles.size(), 1u);
  // With no menu choice nothing is asked and nothing is shown.
  questions.menu.reset();
  Await(exchange->showImportExportMenu());
  EXPECT_TRUE(home->messages.empty());
}

TEST_F(PortableFiles, AScreenThatGoesAwayIsLeftAlone) {
  questions.exportPath = documents.path() + "/out.quon";
  // The save question destroys the home context while the export is waiting on it. The file must
  // then never be written.
  questions.onSave = [this] { home.reset(); };
  Await(exchange->exportSingleItemToFile(SavedText()));
  EXPECT_FALSE(QFileInfo::exists(*questions.exportPath));
}

// The real confirmation dialog: names from the document are plain text, never markup.
TEST(ImportConfirmationDialog, ShowsMarkupAsPlainText) {
  // A real shown window, so the dialog has a parent to open over.
  QWidget window;
  window.resize(900, 600);
  window.show();
  const TransferDocument document = readTransferDocument(QuonSource::bytes(Fixture("markup_name.quon")), false);
  // The fixture's names hold markup, and the file name passed in holds markup too.
  const ImportConfirmation confirmation =
      importConfirmation(document, "<b>evil</b>.quon", {false, true}, "a new library");
  std::optional<bool> answer;
  // The coroutine stores the dialog's answer in answer once the button is clicked.
  auto ask = [&]() -> QCoro::Task<> {
    answer = co_await DialogPortableFileQuestions::shared().confirmImport(&window, confirmation);
  };
  QCoro::Task<> asking = ask();
  QDialog* dialog = nullptr;
  // Events run until a QDialog child of the window exists and is visible.
  ASSERT_TRUE(test::RunUntil([&] {
    dialog = window.findChild<QDialog*>();
    return dialog && dialog->isVisible();
  }));
  EXPECT_EQ(S(dialog->windowTitle()), "Import Library?");
  QLabel* text = nullptr;
  // The body label is found by its text, since the dialog holds more than one label.
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->text().contains("Type: Library")) text = label;
  ASSERT_TRUE(text);
  // Plain text format keeps the markup as literal characters rather than rendering it.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_TRUE(text->text().contains("<b>Bold</b> <img src=x>"));
  EXPECT_TRUE(text->text().contains("Name: <a href='x'>Link</a>"));
  // Events run for 200 ms so the dialog is laid out and painted before the optional pictures are
  // taken.
  test::RunFor(std::chrono::milliseconds(200));
  // Under Xvfb, by hand: the dialog alone and the whole screen as X shows it.
  if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR")) {
    dialog->grab().save(QString::fromUtf8(folder) + "/import_confirmation.png");
    // Runs the external import command to capture the whole X screen.
    QProcess::execute("import", {"-window", "root", QString::fromUtf8(folder) + "/import_confirmation_screen.png"});
  }
  // The confirm button is found by its object name. Its text comes from the confirmation, here
  // Import.
  QPushButton* accept = dialog->findChild<QPushButton*>("acceptButton");
  ASSERT_TRUE(accept);
  EXPECT_EQ(S(accept->text()), "Import");
  accept->click();
  ASSERT_TRUE(test::RunUntil([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
}

}  // namespace
}  // namespace marrowvane

namespace marrowvane {
namespace {

// Waits for the dialog |window| shows, saves a picture of it when asked, and clicks the
// row of |list| whose text (trimmed) begins with |row|.
template <typename Result>
void ChooseRow(QWidget& window, const char* listName, const char* row, const char* shot, std::optional<Result>& answer) {
  // Waits until the window has a visible QDialog child, as in the confirmation test above.
  QDialog* dialog = nullptr;
  ASSERT_TRUE(test::RunUntil([&] {
    dialog = window.findChild<QDialog*>();
    return dialog && dialog->isVisible();
  }));
  // The list is looked up by object name, so the dialog's layout can change without breaking the
  // lookup.
  auto* list = dialog->findChild<QListWidget*>(listName);
  ASSERT_TRUE(list);
  test::RunFor(std::chrono::milliseconds(100));
  if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR")) dialog->grab().save(QString::fromUtf8(folder) + "/" + shot);
  // Rows without ItemIsEnabled are passed over, so a matching row that cannot be chosen is never
  // clicked.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().trimmed().startsWith(row) && (list->item(i)->flags() & Qt::ItemIsEnabled)) {
      // The itemClicked signal is emitted directly, with no mouse click. Only the first match is
      // used.
      emit list->itemClicked(list->item(i));
      break;
    }
  // Waits until the coroutine has stored its answer, even if that answer is no choice.
  ASSERT_TRUE(test::RunUntil([&] { return answer.has_value(); }));
}

TEST(PortableFileDialogs, FolderChoiceWithHeadings) {
  QWidget window;
  window.resize(900, 600);
  window.show();
  // The outer optional stays empty until the question finishes. The inner one is the dialog's
  // answer, empty when it was dismissed.
  std::optional<std::optional<PortableFileQuestions::FolderChoice>> answer;
  QList<PortableFileQuestions::FolderGroup> groups;
  groups.append(PortableFileQuestions::FolderGroup{"Home", {}});
  // The Folder 2 name holds markup and must come back as exactly that text.
  groups.append(PortableFileQuestions::FolderGroup{"Work", {"2023", "<b>2024</b>"}});
  auto ask = [&]() -> QCoro::Task<> {
    answer = co_await DialogPortableFileQuestions::shared().chooseFolder(&window, "Choose Folder to Export", groups);
  };
  QCoro::Task<> asking = ask();
  // Headings are not choices; a Folder 2 row gives its pair.
  ChooseRow(window, "folderChoices", "<b>2024</b>", "folder_choice.png", answer);
  // The answer must hold a choice, with Work as its Folder 1 and the marked-up name as its Folder
  // 2.
  ASSERT_TRUE(*answer);
  EXPECT_EQ(S((*answer)->folder1), "Work");
  EXPECT_EQ((*answer)->folder2, std::optional<QString>("<b>2024</b>"));
}

TEST(PortableFileDialogs, ImportExportSheet) {
  QWidget window;
  window.resize(900, 600);
  window.show();
  // The outer optional is empty until the sheet answers; the inner one holds the row's choice.
  std::optional<std::optional<PortableFileQuestions::MenuChoice>> answer;
  auto ask = [&]() -> QCoro::Task<> { answer = co_await DialogPortableFileQuestions::shared().chooseImportExport(&window); };
  QCoro::Task<> asking = ask();
  // The Export Folder row must map to MenuChoice::ExportFolder.
  ChooseRow(window, "importExportChoices", "Export Folder", "import_export_sheet.png", answer);
  EXPECT_EQ(*answer, PortableFileQuestions::MenuChoice::ExportFolder);
}

}  // namespace
}  // namespace marrowvane
