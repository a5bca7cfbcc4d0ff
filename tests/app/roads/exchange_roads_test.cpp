// The exchange roads, each once end to end through the real window: export, import and
// append of portable files, backup and restore, sending any other file and saving a
// received one, a transfer sent and received and Download Library.
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "app/core/store/app_settings.h"
#include "app/exchange/portable/quon_transfer.h"
#include "home_road_fixture.h"

namespace marrowvane {
namespace {

using namespace test;

// The texts of a dialog's labels, one per line, as a person reads them.
QString DialogText(QDialog* dialog) {
  QStringList texts;
  // Only labels still visible are read, so text a dialog hides stays out of the checks. A null
  // dialog gives an empty string, so the callers' contains() checks fail and print the text
  // instead of crashing.
  if (dialog)
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->isVisible()) texts.append(label->text());
  return texts.join(u'\n');
}

// A small written document, parsed whole: the tests' own files are a few KiB.
nlohmann::ordered_json ParseDocument(const QString& path) {
  const QByteArray bytes = ReadAll(path);
  // The whole file is parsed at once. Malformed JSON makes nlohmann throw, and gtest reports that
  // as a failure of the running test.
  return nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
}

// What a written portable file holds: its type and the names of its items, sorted.
struct Portable {
  QString type;
  QStringList names;
};
Portable ReadPortable(const QString& path) {
  Portable portable;
  // A missing file is a non-fatal failure that returns an empty Portable, so the caller's
  // EXPECT_EQ on type and names still run and show empty values.
  if (!QFile::exists(path)) {
    ADD_FAILURE() << "no file " << S(path);
    return portable;
  }
  const nlohmann::ordered_json root = ParseDocument(path);
  // The type comes from the root's transferType key and each name from an item's name key.
  // root.at("items") throws when the file has no items key.
  portable.type = transferText(root, "transferType");
  for (const auto& item : root.at("items")) portable.names.append(transferText(item, "name"));
  // Sorting makes the check independent of the order the export writes items. Route, Hotels and
  // Packing list written in any order still equal {"Hotels", "Packing list", "Route"}.
  portable.names.sort();
  return portable;
}

QByteArray FixtureBytes(const char* name) {
  // The fixture path is the QUON_FIXTURES directory joined with the name by a slash. A failed open
  // is only an EXPECT, so the test goes on with the empty bytes readAll gives for an unopened
  // file.
  QFile file(QStringLiteral(QUON_FIXTURES "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// The file name a save dialog proposes.
QString Proposed(QFileDialog* dialog) {
  // The first selected file stands for the proposal. value(0) yields an empty string when nothing
  // is selected, and a null dialog does too, so EXPECT_EQ reports a plain mismatch.
  return dialog ? QFileInfo(dialog->selectedFiles().value(0)).fileName() : QString();
}

// travel is set only by addTravelNotes, so a test that reads travel.id() must call it, and it is
// called before start().
class ExchangeRoads : public HomeRoadFixture {
 protected:
  // "Travel Notes": Route and Hotels in Folder 1 Work (Hotels also in Folder 2 Paris),
  // and an unfiled Packing list.
  void addTravelNotes() {
    // The Library is kept so later checks can list its stored Files by its id.
    travel = addLibrary(QStringLiteral("Travel Notes"));
    addFile(QStringLiteral("Route"), travel.id(), QStringLiteral("Work"));
    // Hotels is filed in two folders but is still one File. A Library export counts 3 Files, and
    // an export of Work counts 2: Hotels and Route.
    addFile(QStringLiteral("Hotels"), travel.id(), QStringLiteral("Work"), QStringLiteral("Paris"));
    // With no folder, Packing list is in the Library export but not in Work's.
    addFile(QStringLiteral("Packing list"), travel.id());
  }

  // The Transfer page's "Import / Export", then the sheet's row |title|.
  bool importExport(const QString& title) {
    // && short-circuits, so no sheet row is sought when the Transfer row could not be opened.
    return openTransferRow(QStringLiteral("Import / Export")) &&
           ClickRow(ShownList(ShownDialog(QStringLiteral("Import / Export"))), title + u'\n', true);
  }

  // The code shown by "Transfer Ready", after which it is closed with "Done".
  QString takeTransferCode() {
    QDialog* ready = ShownDialog(QStringLiteral("Transfer Ready"));
    // An empty code means no "Transfer Ready" dialog came up. The callers' size() == 6 assertion
    // then fails with the messages printed.
    if (!ready) return {};
    auto* code = ready->findChild<QLabel*>(QStringLiteral("transferCode"));
    const QString text = code ? code->text() : QString();
    // The code is read before Done is clicked. Done is clicked even when no code label is found,
    // and its result is ignored.
    ClickButton(ready, QStringLiteral("Done"));
    return text;
  }

  // "Receive Transfer" with |code| typed and "Receive" clicked.
  bool receive(const QString& code) {
    if (!openTransferRow(QStringLiteral("Receive Transfer"))) return false;
    QDialog* dialog = ShownDialog(QStringLiteral("Receive Transfer"));
    // A missing dialog leads to a null field and so to false.
    auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("transferCodeField")) : nullptr;
    if (!field) return false;
    TypeInto(field, code);
    // The result only tells whether Receive was clicked. Whether anything arrived is checked by
    // the caller, through the next dialog or message.
    return ClickButton(dialog, QStringLiteral("Receive"));
  }

  Library travel;
};

TEST_F(ExchangeRoads, ALibraryAFolderAndAFileEachExportToAQuonFile) {
  addTravelNotes();
  start();
  ASSERT_TRUE(chooseLibrary(QStringLiteral("Travel Notes")));

  ASSERT_TRUE(importExport(QStringLiteral("Export Library")));
  ASSERT_TRUE(ClickRow(ShownList(ShownDialog(QStringLiteral("Choose Library to Export"))), QStringLiteral("Travel Notes")));
  QFileDialog* save = ShownFileDialog(QStringLiteral("Export QUON File"));
  // The proposed name is the Library's name with its space turned into an underscore and .quon
  // added: "Travel Notes" gives Travel_Notes.quon.
  EXPECT_EQ(Proposed(save), QStringLiteral("Travel_Notes.quon"));
  ASSERT_TRUE(ChooseInFileDialog(save, documents(QStringLiteral("travel.quon"))));
  // 3 is Route, Hotels and Packing list, the whole Library.
  EXPECT_TRUE(waitForMessage(QStringLiteral("3 files exported successfully."))) << S(messages().join(u'|'));
  const Portable library = ReadPortable(documents(QStringLiteral("travel.quon")));
  EXPECT_EQ(library.type, QStringLiteral("library"));
  EXPECT_EQ(library.names, (QStringList{"Hotels", "Packing list", "Route"}));

  ASSERT_TRUE(importExport(QStringLiteral("Export Folder")));
  ASSERT_TRUE(ClickRow(ShownList(ShownDialog(QStringLiteral("Choose Folder to Export"))), QStringLiteral("Work")));
  ASSERT_TRUE(ChooseInFileDialog(ShownFileDialog(QStringLiteral("Export QUON File")), documents(QStringLiteral("work.quon"))));
  // Only Route and Hotels are filed in Work, so 2 Files are exported.
  EXPECT_TRUE(waitForMessage(QStringLiteral("2 files exported successfully."))) << S(messages().join(u'|'));
  const Portable folder = ReadPortable(documents(QStringLiteral("work.quon")));
  EXPECT_EQ(folder.type, QStringLiteral("folder"));
  EXPECT_EQ(folder.names, (QStringList{"Hotels", "Route"}));

  ASSERT_TRUE(fileMenu(QStringLiteral("Route"), QStringLiteral("Export File")));
  save = ShownFileDialog(QStringLiteral("Export QUON File"));
  EXPECT_EQ(Proposed(save), QStringLiteral("Route.quon"));
  ASSERT_TRUE(ChooseInFileDialog(save, documents(QStringLiteral("route.quon"))));
  // A single File gives the singular "1 file".
  EXPECT_TRUE(waitForMessage(QStringLiteral("1 file exported successfully."))) << S(messages().join(u'|'));
  const Portable file = ReadPortable(documents(QStringLiteral("route.quon")));
  EXPECT_EQ(file.type, QStringLiteral("file"));
  EXPECT_EQ(file.names, QStringList{"Route"});
}

TEST_F(ExchangeRoads, AQuonFileImportsAsANewLibraryAndAnotherAppendsToTheLibraryOnShow) {
  addTravelNotes();
  // The fixtures are copied into documents so the file dialogs can choose them there.
  WriteAll(documents(QStringLiteral("fixture.quon")), FixtureBytes("library.quon"));
  WriteAll(documents(QStringLiteral("five.quon")), FixtureBytes("five_items.quon"));
  start();

  ASSERT_TRUE(importExport(QStringLiteral("Import")));
  ASSERT_TRUE(ChooseInFileDialog(ShownFileDialog(QStringLiteral("Import")), documents(QStringLiteral("fixture.quon"))));
  QDialog* confirm = ShownDialog(QStringLiteral("Import Library?"));
  ASSERT_TRUE(confirm) << S(messages().join(u'|'));
  const QString question = DialogText(confirm);
  EXPECT_TRUE(question.contains(QStringLiteral("QUON file: fixture.quon"))) << S(question);
  // library.quon holds two Files, the Notes and Second found after the import.
  EXPECT_TRUE(question.contains(QStringLiteral("Files: 2"))) << S(question);
  EXPECT_TRUE(question.contains(QStringLiteral("It will be imported into a new library. Nothing will be overwritten.")))
      << S(question);
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Import")));
  EXPECT_TRUE(waitForMessage(QStringLiteral("2 files imported successfully."))) << S(messages().join(u'|'));
  // The new Library's name, Fixture Library, comes from inside the file, not from the file name
  // fixture.quon.
  const std::optional<Library> imported = storedLibrary(QStringLiteral("Fixture Library"));
  ASSERT_TRUE(imported);
  EXPECT_EQ(storedNames(imported->id()), (QStringList{"Notes", "Second"}));
  EXPECT_EQ(currentLibraryName(), QStringLiteral("Fixture Library"));  // the new Library is on show

  // Append writes into the Library on show, and the import put Fixture Library on show, so Travel
  // Notes is chosen again first.
  ASSERT_TRUE(chooseLibrary(QStringLiteral("Travel Notes")));
  ASSERT_TRUE(openTransferRow(QStringLiteral("Append to Open Library")));
  ASSERT_TRUE(ChooseInFileDialog(ShownFileDialog(QStringLiteral("Append to Open Library")),
                                 documents(QStringLiteral("five.quon"))));
  confirm = ShownDialog(QStringLiteral("Append to Open Library?"));
  ASSERT_TRUE(confirm) << S(messages().join(u'|'));
  EXPECT_TRUE(DialogText(confirm).contains(QStringLiteral("the currently open library \"Travel Notes\"")))
      << S(DialogText(confirm));
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Append")));
  EXPECT_TRUE(waitForMessage(QStringLiteral("5 files appended successfully."))) << S(messages().join(u'|'));
  // The 5 appended Files join the 3 already there, giving 8 names in sorted order.
  EXPECT_EQ(storedNames(travel.id()),
            (QStringList{"File 1", "File 2", "File 3", "File 4", "File 5", "Hotels", "Packing list", "Route"}));
}

TEST_F(ExchangeRoads, ABackupRestoresWhatWasThereWhenItWasMade) {
  addTravelNotes();
  start();
  ASSERT_TRUE(chooseLibrary(QStringLiteral("Travel Notes")));
  QStringList before;
  // Each entry is libraryId/name across all Libraries. The same name in two Libraries then counts
  // twice, and a File in another Library shows as a change.
  for (const SavedText& file : storedFiles()) before.append(QString::number(file.libraryId()) + u'/' + file.name());
  before.sort();

  ASSERT_TRUE(openTransferRow(QStringLiteral("Backup / Restore")));
  ASSERT_TRUE(ClickRow(ShownList(ShownDialog(QStringLiteral("Backup / Restore"))), QStringLiteral("Backup\n"), true));
  QFileDialog* save = ShownFileDialog(QStringLiteral("Back Up Marrowvane"));
  // The middle of the proposed backup name varies, so only its start and end are checked.
  EXPECT_TRUE(Proposed(save).startsWith(QStringLiteral("QUON_Backup_"))) << S(Proposed(save));
  EXPECT_TRUE(Proposed(save).endsWith(QStringLiteral(".quonbackup"))) << S(Proposed(save));
  ASSERT_TRUE(ChooseInFileDialog(save, documents(QStringLiteral("all.quonbackup"))));
  EXPECT_TRUE(waitForMessage(QStringLiteral("QUON backup saved successfully."))) << S(messages().join(u'|'));
  ASSERT_TRUE(QFile::exists(documents(QStringLiteral("all.quonbackup"))));
  const nlohmann::ordered_json backup = ParseDocument(documents(QStringLiteral("all.quonbackup")));
  // Only the format key is checked, from the backup parsed as JSON.
  EXPECT_EQ(transferText(backup, "format"), QStringLiteral("QUON_BACKUP"));

  // Changed after the backup: one File gone, another new.
  for (const SavedText& file : storedFiles())
    if (file.name() == QStringLiteral("Route")) Await(store().deleteSavedText(*file.id()));
  // After this the restore has to both bring Route back and remove Scratch for after to equal
  // before.
  addFile(QStringLiteral("Scratch"), travel.id());

  ASSERT_TRUE(openTransferRow(QStringLiteral("Backup / Restore")));
  ASSERT_TRUE(ClickRow(ShownList(ShownDialog(QStringLiteral("Backup / Restore"))), QStringLiteral("Restore\n"), true));
  ASSERT_TRUE(ChooseInFileDialog(ShownFileDialog(QStringLiteral("Restore Marrowvane")),
                                 documents(QStringLiteral("all.quonbackup"))));
  QDialog* confirm = ShownDialog(QStringLiteral("Restore Backup?"));
  ASSERT_TRUE(confirm) << S(messages().join(u'|'));
  const QString question = DialogText(confirm);
  EXPECT_TRUE(question.contains(QStringLiteral("Backup: all.quonbackup"))) << S(question);
  // before.size() counts every stored File in all Libraries, as the backup does.
  EXPECT_TRUE(question.contains(QStringLiteral("Files: %1").arg(before.size()))) << S(question);
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Restore")));
  EXPECT_TRUE(waitForMessage(QStringLiteral("QUON restored successfully."))) << S(messages().join(u'|'));

  QStringList after;
  for (const SavedText& file : storedFiles()) after.append(QString::number(file.libraryId()) + u'/' + file.name());
  after.sort();
  EXPECT_EQ(after, before);
  // The list shows the restored Library as it was.
  EXPECT_EQ(currentLibraryName(), QStringLiteral("Travel Notes"));
  QStringList shown;
  for (const SavedText& file : home().visibleFiles()) shown.append(file.name());
  // Route is listed again after Scratch is gone, in sorted order.
  EXPECT_EQ(shown, (QStringList{"Hotels", "Packing list", "Route"}));
}

TEST_F(ExchangeRoads, AnyOtherFileIsSentAndTheReceivedFileSavedAsItWasSent) {
  QByteArray sent;
  for (int i = 0; i < 2000; ++i) sent += "line " + QByteArray::number(i) + " of a file from elsewhere\n";
  WriteAll(documents(QStringLiteral("notes.txt")), sent);
  start();

  ASSERT_TRUE(openTransferRow(QStringLiteral("Send Any Other File")));
  ASSERT_TRUE(ChooseInFileDialog(ShownFileDialog(QStringLiteral("Choose File to Send")), documents(QStringLiteral("notes.txt"))));
  QDialog* confirm = ShownDialog(QStringLiteral("Send Any File?"));
  ASSERT_TRUE(confirm) << S(messages().join(u'|'));
  EXPECT_TRUE(DialogText(confirm).contains(QStringLiteral("Send \"notes.txt\" to QUON Transfer?"))) << S(DialogText(confirm));
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Send")));
  const QString code = takeTransferCode();
  // An empty code from takeTransferCode fails here, with the app's messages printed.
  ASSERT_EQ(code.size(), 6) << S(messages().join(u'|'));
  // count() is checked first because operator[] on the fake service's payloads would add an empty
  // entry for a code it lacks.
  ASSERT_TRUE(service.payloads.count(code));
  EXPECT_EQ(service.payloads[code].bytes, sent);
  EXPECT_EQ(service.payloads[code].fileName, QStringLiteral("notes.txt"));
  // The payload is marked external: sent through "Send Any Other File" rather than as a QUON file.
  EXPECT_TRUE(service.payloads[code].external);

  ASSERT_TRUE(receive(code));
  QFileDialog* save = ShownFileDialog(QStringLiteral("Save Received File"));
  ASSERT_TRUE(save) << S(messages().join(u'|'));
  // The proposal is the name the file was sent under, although it is saved under another name.
  EXPECT_EQ(Proposed(save), QStringLiteral("notes.txt"));
  ASSERT_TRUE(ChooseInFileDialog(save, documents(QStringLiteral("notes from the service.txt"))));
  EXPECT_TRUE(waitForMessage(QStringLiteral("\"notes.txt\" received successfully."))) << S(messages().join(u'|'));
  EXPECT_EQ(ReadAll(documents(QStringLiteral("notes from the service.txt"))), sent);
  // Taken in, so the service was told to delete it.
  EXPECT_TRUE(RunUntil([&] { return service.payloads.count(code) == 0; }));
}

TEST_F(ExchangeRoads, AFileSentAndReceivedByItsCodeAndADownloadedLibraryArrive) {
  addTravelNotes();
  // The listing page is HTML with a single link. Download Library's row below bears that link's
  // target, fixture-library.quon.
  service.pages["/downloads/"] = FakeTransferService::Reply{
      200, {{"Content-Type", "text/html; charset=utf-8"}}, R"(<a href="fixture-library.quon">Fixture</a>)", false};
  service.pages["/downloads/fixture-library.quon"] =
      FakeTransferService::Reply{200, {{"Content-Type", "application/octet-stream"}}, FixtureBytes("library.quon"), false};
  start();
  ASSERT_TRUE(chooseLibrary(QStringLiteral("Travel Notes")));

  ASSERT_TRUE(openTransferRow(QStringLiteral("Send QUON File")));
  // Rows in this list read "Folder / File". Route is filed in Work.
  ASSERT_TRUE(ClickRow(ShownList(ShownDialog(QStringLiteral("Choose File to Send"))), QStringLiteral("Work / Route")));
  QDialog* confirm = ShownDialog(QStringLiteral("Send File?"));
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Send")));
  const QString code = takeTransferCode();
  ASSERT_EQ(code.size(), 6) << S(messages().join(u'|'));

  ASSERT_TRUE(receive(code));
  confirm = ShownDialog(QStringLiteral("Receive Transfer?"));
  ASSERT_TRUE(confirm) << S(messages().join(u'|'));
  // The name on the service is the File's name with .quon added.
  EXPECT_TRUE(DialogText(confirm).contains(QStringLiteral("Server file: Route.quon"))) << S(DialogText(confirm));
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Receive")));
  EXPECT_TRUE(waitForMessage(QStringLiteral("1 file received successfully."))) << S(messages().join(u'|'));
  // Beside the one it was sent from, under a name of its own.
  EXPECT_EQ(storedNames(travel.id()), (QStringList{"Hotels", "Packing list", "Route", "Route (2)"}));
  // As with any other file, a received transfer is deleted from the service once it is taken in.
  EXPECT_TRUE(RunUntil([&] { return service.payloads.count(code) == 0; }));

  ASSERT_TRUE(openTransferRow(QStringLiteral("Download Library")));
  ASSERT_TRUE(ClickRow(ShownList(ShownDialog(QStringLiteral("Download Library"))), QStringLiteral("fixture-library.quon")));
  confirm = ShownDialog(QStringLiteral("Import Library?"));
  ASSERT_TRUE(confirm) << S(messages().join(u'|'));
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Import")));
  EXPECT_TRUE(waitForMessage(QStringLiteral("2 files imported successfully."))) << S(messages().join(u'|'));
  const std::optional<Library> downloaded = storedLibrary(QStringLiteral("Fixture Library"));
  ASSERT_TRUE(downloaded);
  // Fixture Library was not imported before in this test, so storedLibrary finds the downloaded
  // one.
  EXPECT_EQ(storedNames(downloaded->id()), (QStringList{"Notes", "Second"}));
}

}  // namespace
}  // namespace marrowvane
