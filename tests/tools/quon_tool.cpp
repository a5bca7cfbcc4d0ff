// quon-tool: the exchange operations of the home screen, run on a Documents folder
// from the command line with every confirmation answered yes. A developer's tool and
// the driver of the round-trip test and the exchange benchmark; never installed.
//
//   quon-tool import FILE --documents DIR [--append]
//   quon-tool export --documents DIR --library NAME [--folder F1[/F2]] [--file NAME] OUT
//   quon-tool backup --documents DIR OUT
//   quon-tool restore --documents DIR FILE
//   quon-tool send --documents DIR (--library NAME | --file PATH | --text TEXT) [--service URL]
//   quon-tool receive CODE --documents DIR --save-to DIR [--service URL]
//   quon-tool download-list URL
//   quon-tool website --documents DIR --library NAME OUT_DIR
//     writes NAME's website (its page and its "audio" and "video" folders) into OUT_DIR
//
// It prints the message the screen would show and exits with 0 when that message
// reports success. "send" prints the transfer code and its expiry sentence, one a
// line. "receive" imports a portable file, saves any other file into --save-to under
// the name it proposes, and writes received clipboard content there too (a text is
// printed). "download-list" prints each offered address and its title, tab-separated.
// The transfer service is the build's; --service points the requests elsewhere (a
// fake on 127.0.0.1), with the build's access key.
#include <QCoreApplication>
#include <QFile>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/widgets/app_page.h"
#include "app/core/home/home_context.h"
#include "app/core/home/home_features.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/exchange/backup/backup_restore.h"
#include "app/exchange/transfer/library_download.h"
#include "app/exchange/portable/portable_file_exchange.h"
#include "app/exchange/transfer/transfer_clipboard.h"
#include "app/exchange/transfer/transfer_exchange.h"
#include "app/exchange/transfer/transfer_questions.h"
#include "app/exchange/website/quon_sites.h"

using namespace marrowvane;

namespace {

// Writes the text as UTF-8 with a newline, so each message, code, expiry or address is one output
// line.
void print(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fprintf(stream, "%s\n", bytes.constData());
}

// The home screen as the operations see it, over the store of one Documents folder.
class ConsoleHome : public HomeContext {
 public:
  // Holds only a reference, so the store must outlive this home; run() declares the store before
  // the home.
  explicit ConsoleHome(PlovexDatabase& store) : store_(store) {}

  // The last text given to showMessage. The exit codes of run() and transfer() are judged by how
  // it begins or ends, so it stays empty when an operation reports nothing.
  QString lastMessage;

  PlovexHomePageState& state() override { return state_; }
  void refresh() override {}
  PlovexDatabase& store() override { return store_; }
  // No messenger and no window: the scripted question classes below ignore the widget they are
  // handed.
  BinaryMessenger* messenger() override { return nullptr; }
  QWidget* window() override { return nullptr; }

  QCoro::Task<> loadSavedTexts() override {
    PlovexDatabase& store = store_;
    state_.savedTexts = co_await store.getSavedTexts();
  }
  // The part of the start-up sequence the operations read: Libraries, Files and the
  // Library on show.
  QCoro::Task<> loadSettingsAndTexts() override {
    PlovexDatabase& store = store_;
    state_.libraries = co_await store.getLibraries();
    state_.savedTexts = co_await store.getSavedTexts();
    const std::optional<QString> current = co_await store.getSetting(QStringLiteral("current_library_id"));
    bool ok = false;
    const qint64 id = current ? current->toLongLong(&ok) : 0;
    // Picks the stored Library when the setting parses and names an existing id, else the first
    // Library, else 1. Example: setting "7" with ids {3, 7} gives 7; setting "x" or "9" gives 3;
    // no Libraries gives 1.
    state_.currentLibraryId = state_.libraries.isEmpty() ? 1 : state_.libraries.first().id();
    for (const Library& library : state_.libraries)
      if (ok && library.id() == id) state_.currentLibraryId = id;
  }
  // Also prints each message to stdout, which is what the tool shows.
  void showMessage(const QString& text) override {
    lastMessage = text;
    print(stdout, text);
  }
  void showWorking(const QString&) override {}
  void setWorkingProgress(qint64, qint64) override {}
  void setWorkingDetail(const QString&) override {}
  void setWorkingCancel(std::function<void()>) override {}
  void hideWorking() override {}
  // Every unlock request is granted.
  QCoro::Task<bool> requestUnlock(bool) override { co_return true; }
  // Takes ownership of the page and deletes it at once, answering with an empty QVariant.
  QCoro::Task<QVariant> showPage(AppPage* page) override {
    delete page;
    co_return QVariant();
  }
  QCoro::Task<> openTextEditor(std::optional<SavedText>) override { co_return; }
  QCoro::Task<> openTextView(SavedText) override { co_return; }
  QCoro::Task<> copySavedText(SavedText) override { co_return; }
  QCoro::Task<> returnToPreviousApp() override { co_return; }
  QCoro::Task<> startTriggerMonitor() override { co_return; }
  FilePagesFeature& filePages() override { return pages_; }

 protected:
  // There is no screen state to reset after a failure.
  void clearAfterFailure() override {}

 private:
  PlovexDatabase& store_;
  PlovexHomePageState state_;
  FilePagesFeature pages_;
};

// The answers given on the command line; every confirmation is yes.
class ScriptedQuestions : public PortableFileQuestions {
 public:
  // Filled in by run() before it starts the operation that asks for them.
  QString importPath, exportPath, library;
  std::optional<FolderChoice> folder;

  // Returns no choice; run() calls the import and export operations directly.
  QCoro::Task<std::optional<MenuChoice>> chooseImportExport(QWidget*) override { co_return std::nullopt; }
  // Copies: co_return of a member would move it away.
  QCoro::Task<std::optional<QString>> chooseFileToImport(QWidget*, QString) override { co_return QString(importPath); }
  QCoro::Task<std::optional<QString>> chooseExportPath(QWidget*, QString, QString) override { co_return QString(exportPath); }
  QCoro::Task<bool> confirmImport(QWidget*, ImportConfirmation) override { co_return true; }
  // The position of the exact name given with --library, or no choice when absent. Example: names
  // {"Tea", "Work"} with "Work" gives 1; with two equal names indexOf gives the first.
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget*, QString, QStringList names) override {
    const int at = int(names.indexOf(library));
    if (at < 0) co_return std::nullopt;
    co_return at;
  }
  // No choice when --folder was not given, so a folder question then counts as cancelled.
  QCoro::Task<std::optional<FolderChoice>> chooseFolder(QWidget*, QString, QList<FolderGroup>) override {
    co_return std::optional(folder);
  }
};

// The backup's and restore's answers: the path given, every confirmation yes.
class ScriptedBackupQuestions : public BackupRestoreQuestions {
 public:
  QString path;

  // Returns no choice; run() calls backupQuon or restoreQuon directly.
  QCoro::Task<std::optional<MenuChoice>> chooseBackupOrRestore(QWidget*) override { co_return std::nullopt; }
  // The one path from the command line is both where a backup goes and what a restore reads.
  QCoro::Task<std::optional<QString>> chooseBackupPath(QWidget*, QString, QString) override { co_return QString(path); }
  QCoro::Task<std::optional<QString>> chooseBackupToRestore(QWidget*, QString) override { co_return QString(path); }
  QCoro::Task<bool> confirmRestore(QWidget*, RestoreConfirmation) override { co_return true; }
};

// The transfer questions answered from the command line; every confirmation is yes.
class ScriptedTransferQuestions : public TransferQuestions {
 public:
  QString fileToSend, code, saveTo;
  // Counted so that send exits with 0 only when exactly one code was shown.
  int codesShown = 0;

  QCoro::Task<std::optional<int>> chooseFromList(QWidget*, QString, QStringList) override { co_return std::nullopt; }
  QCoro::Task<bool> confirm(QWidget*, QString, QString, QString) override { co_return true; }
  QCoro::Task<std::optional<QString>> chooseFileToSend(QWidget*) override { co_return QString(fileToSend); }
  // Prints the code, then the expiry sentence, each on its own line.
  QCoro::Task<> showTransferCode(QWidget*, QString, QString shownCode, QString expiry) override {
    ++codesShown;
    print(stdout, shownCode);
    print(stdout, expiry);
    co_return;
  }
  QCoro::Task<std::optional<QString>> askTransferCode(QWidget*) override { co_return QString(code); }
  // Joins the proposed name to --save-to. Example: saveTo "/tmp/in" and "notes.txt" give
  // "/tmp/in/notes.txt".
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget*, QString proposedName) override {
    co_return QDir(saveTo).absoluteFilePath(proposedName);
  }
  QCoro::Task<std::optional<int>> chooseDownload(QWidget*, QStringList) override { co_return std::nullopt; }
};

// A console has no clipboard: the text to send comes from --text, and what a
// clipboard transfer brings goes into --save-to (a text to the output).
class ConsoleClipboard : public TransferClipboard {
 public:
  QString textToSend, saveTo;

  // Always throws; the co_return makes this a coroutine, so the error is held in the task and
  // surfaces where it is awaited.
  QCoro::Task<QuonClipboard::Content> serviceContent() override {
    throw QuonClipboardError({}, "No program serves the clipboard.");
    co_return {};
  }
  QCoro::Task<std::optional<QByteArray>> image() override { co_return std::nullopt; }
  // The --text value, possibly empty when given so.
  QString text() override { return textToSend; }
  // A received text is printed rather than placed anywhere.
  QCoro::Task<> putText(QString text) override {
    print(stdout, text);
    co_return;
  }
  QCoro::Task<> putImageFile(QString path) override {
    keep(path);
    co_return;
  }
  QCoro::Task<> putFile(QString path) override {
    keep(path);
    co_return;
  }

 private:
  // Copies into --save-to under the file's own name. The old file is removed first because
  // QFile::copy does not overwrite; a failed copy throws.
  void keep(const QString& path) const {
    const QString target = QDir(saveTo).absoluteFilePath(QFileInfo(path).fileName());
    QFile::remove(target);
    if (!QFile::copy(path, target)) throw std::runtime_error("Cannot write into the --save-to folder.");
  }
};

// The website's questions: the Library named, "Save HTML", and the page in the folder
// given, under the name the screen proposes.
class ScriptedWebsiteQuestions : public QuonSitesQuestions {
 public:
  QString library, folder;

  QCoro::Task<std::optional<int>> chooseLibrary(QWidget*, QStringList names) override {
    const int at = int(names.indexOf(library));
    if (at < 0) co_return std::nullopt;
    co_return at;
  }
  // Only the publish question is answered; any other choice is cancelled.
  QCoro::Task<std::optional<int>> choose(QWidget*, Choice choice) override {
    if (choice.title == QLatin1String("Publish Your QuonSite?")) co_return 1;  // Save HTML
    co_return std::nullopt;
  }
  // Joins the suggested page name to the output folder given on the command line.
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget*, QString suggestedName) override {
    co_return QDir(folder).absoluteFilePath(suggestedName);
  }
  // The publishing and managing steps are declined: no code, no name, no site, no management.
  QCoro::Task<std::optional<QString>> askCode(QWidget*, CodePrompt) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> askWebsiteName(QWidget*) override { co_return std::nullopt; }
  QCoro::Task<std::optional<int>> chooseSite(QWidget*, QList<Site>, std::function<void(int)>) override {
    co_return std::nullopt;
  }
  QCoro::Task<> showPublished(QWidget*, QString) override { co_return; }
  QCoro::Task<bool> manageWebsites(QWidget*) override { co_return false; }
};

// Exit code 2 keeps wrong usage apart from a failed operation, which exits with 1.
int usage() {
  std::fprintf(stderr,
               "usage: quon-tool import FILE --documents DIR [--append]\n"
               "       quon-tool export --documents DIR --library NAME [--folder F1[/F2]] [--file NAME] OUT\n"
               "       quon-tool backup --documents DIR OUT\n"
               "       quon-tool restore --documents DIR FILE\n"
               "       quon-tool send --documents DIR (--library NAME | --file PATH | --text TEXT) [--service URL]\n"
               "       quon-tool receive CODE --documents DIR --save-to DIR [--service URL]\n"
               "       quon-tool download-list URL\n"
               "       quon-tool website --documents DIR --library NAME OUT_DIR\n");
  return 2;
}

// |path| holds the one positional value: the file to import or restore, the output path, the
// transfer code or the page address. |hasText| tells "--text" with an empty value from no
// "--text".
struct Arguments {
  QString verb, documents, library, folder, file, path, text, saveTo, service;
  bool append = false;
  bool hasText = false;
};

// The verb comes first; options may follow in any order and a repeated option keeps its last
// value. An option missing its value, or an unknown "--" word, rejects the whole line.
std::optional<Arguments> parse(QStringList args) {
  Arguments a;
  if (args.isEmpty()) return std::nullopt;
  a.verb = args.takeFirst();
  QStringList positional;
  while (!args.isEmpty()) {
    const QString arg = args.takeFirst();
    auto value = [&](QString& into) {
      if (args.isEmpty()) return false;
      into = args.takeFirst();
      return true;
    };
    if (arg == "--documents") {
      if (!value(a.documents)) return std::nullopt;
    } else if (arg == "--library") {
      if (!value(a.library)) return std::nullopt;
    } else if (arg == "--folder") {
      if (!value(a.folder)) return std::nullopt;
    } else if (arg == "--file") {
      if (!value(a.file)) return std::nullopt;
    } else if (arg == "--text") {
      if (!value(a.text)) return std::nullopt;
      a.hasText = true;
    } else if (arg == "--save-to") {
      if (!value(a.saveTo)) return std::nullopt;
    } else if (arg == "--service") {
      if (!value(a.service)) return std::nullopt;
    } else if (arg == "--append") {
      a.append = true;
    } else if (arg.startsWith("--")) {
      return std::nullopt;
    } else {
      positional.append(arg);
    }
  }
  // download-list needs exactly one address and no Documents folder.
  if (a.verb == "download-list") {
    if (positional.size() != 1) return std::nullopt;
    a.path = positional.first();
    return a;
  }
  if (a.verb == "send") {
    // Exactly one source is allowed. Example: "--library A --text ''" counts 2 and is rejected, as
    // is giving none.
    const int sources = int(!a.library.isEmpty()) + int(!a.file.isEmpty()) + int(a.hasText);
    if (!positional.isEmpty() || a.documents.isEmpty() || sources != 1) return std::nullopt;
    // Resolved against the working directory now, before the file is handed to the transfer
    // feature.
    if (!a.file.isEmpty()) a.file = QFileInfo(a.file).absoluteFilePath();
    return a;
  }
  // Every remaining verb needs one positional value and --documents.
  if (positional.size() != 1 || a.documents.isEmpty()) return std::nullopt;
  if (a.verb == "receive") {
    if (a.saveTo.isEmpty()) return std::nullopt;
    a.path = positional.first();  // the code
    a.saveTo = QFileInfo(a.saveTo).absoluteFilePath();
    return a;
  }
  // Unknown verbs get here too, and are rejected by the next check.
  if ((a.verb == "export" || a.verb == "website") && a.library.isEmpty()) return std::nullopt;
  if (a.verb != "import" && a.verb != "export" && a.verb != "backup" && a.verb != "restore" && a.verb != "website")
    return std::nullopt;
  // A relative path is made absolute against the working directory.
  a.path = QFileInfo(positional.first()).absoluteFilePath();
  return a;
}

// download-list: the page's offered files, as Download Library reads them.
QCoro::Task<int> listDownloads(QString address) {
  // An address that cannot be turned into a page address gets the feature's not-valid message and
  // exit code 1.
  const std::optional<QUrl> page = library_download::pageAddress(address, {});
  if (!page) {
    print(stderr, QString::fromUtf8(library_download::kNotValid));
    co_return 1;
  }
  try {
    const library_download::DownloadPage found = co_await library_download::fetchPage(*page);
    const QList<QUrl> links = library_download::links(found.text, found.address);
    if (links.isEmpty()) print(stdout, QString::fromUtf8(library_download::kNoneFound));
    for (const QUrl& link : links) print(stdout, link.toString(QUrl::FullyEncoded) + u'\t' + library_download::title(link));
    // A page offering nothing exits with 1 after the none-found message.
    co_return links.isEmpty() ? 1 : 0;
  } catch (const std::exception& e) {
    print(stderr, QStringLiteral("Could not download library: ") + QString::fromUtf8(e.what()));
    co_return 1;
  }
}

// send and receive, through the transfer feature as the Transfer page runs it.
QCoro::Task<int> transfer(Arguments args, ConsoleHome& home, ScriptedQuestions& portable) {
  // The options hold pointers to these locals, which live in this coroutine's frame while every
  // action below is awaited.
  ScriptedTransferQuestions questions;
  ConsoleClipboard clipboard;
  TransferExchange::Options options;
  options.portable.questions = &portable;
  options.portable.documentsFolder = QDir(args.documents).absolutePath();
  options.questions = &questions;
  options.clipboard = &clipboard;
  // Only the base address is replaced by --service; the rest of the build's configuration, its
  // access key included, stays.
  TransferServiceConfig service = TransferServiceConfig::fromBuildValues();
  if (!args.service.isEmpty()) service.base = QUrl(args.service);
  options.service = service;
  TransferExchange exchange(std::move(options));
  exchange.attach(&home);

  if (args.verb == "send") {
    if (!args.library.isEmpty()) {
      portable.library = args.library;
      // The Library is chosen through the shared portable questions, whose chooseLibrary looks up
      // this name.
      co_await exchange.runTransferAction(QStringLiteral("send_library"));
    } else if (!args.file.isEmpty()) {
      questions.fileToSend = args.file;
      co_await exchange.runTransferAction(QStringLiteral("send_other_file"));
    } else {
      clipboard.textToSend = args.text;
      co_await exchange.runTransferAction(QStringLiteral("send_clipboard"));
    }
    // Success for send is one code shown, not the last message.
    co_return questions.codesShown == 1 ? 0 : 1;
  }
  // The receive folder is made first, so saving and copying into it can succeed.
  QDir().mkpath(args.saveTo);
  questions.code = args.path;
  questions.saveTo = args.saveTo;
  clipboard.saveTo = args.saveTo;
  co_await exchange.runTransferAction(QStringLiteral("receive"));
  const QString& last = home.lastMessage;
  // A receive succeeds when the last message ends as a completed save or import does, or as a
  // clipboard arrival does.
  co_return last.endsWith(QStringLiteral(" successfully.")) || last.endsWith(QStringLiteral(" copied to clipboard.")) ? 0
                                                                                                                       : 1;
}

QCoro::Task<int> run(Arguments args) {
  // Needs no store, so it runs before any Documents folder or database is made.
  if (args.verb == "download-list") co_return co_await listDownloads(args.path);
  QDir().mkpath(args.documents);
  PlovexDatabase::Options storeOptions;
  // The store is the quon.db file in the given Documents folder.
  storeOptions.path = QDir(args.documents).absoluteFilePath("quon.db");
  PlovexDatabase store(storeOptions);
  ConsoleHome home(store);
  ScriptedQuestions questions;
  PortableFileExchange::Options exchangeOptions;
  exchangeOptions.questions = &questions;
  exchangeOptions.documentsFolder = QDir(args.documents).absolutePath();
  PortableFileExchange exchange(exchangeOptions);
  exchange.attach(&home);
  try {
    // Libraries and Files are read before any operation, since export looks up the named Library
    // and File in this state.
    co_await home.loadSettingsAndTexts();
  } catch (const std::exception& e) {
    print(stderr, QStringLiteral("Could not open the store: ") + QString::fromUtf8(e.what()));
    co_return 1;
  }

  // The transfer feature reuses the same portable questions, so a sent Library is chosen by name
  // as in export.
  if (args.verb == "send" || args.verb == "receive") co_return co_await transfer(std::move(args), home, questions);
  if (args.verb == "website") {
    if (!QDir().mkpath(args.path)) {
      print(stderr, QStringLiteral("Cannot create the folder \"%1\".").arg(args.path));
      co_return 1;
    }
    ScriptedWebsiteQuestions websiteQuestions;
    websiteQuestions.library = args.library;
    websiteQuestions.folder = args.path;
    QuonSites::Options siteOptions = QuonSites::Options::fromBuildValues();
    siteOptions.questions = &websiteQuestions;
    QuonSites sites(siteOptions);
    sites.attach(&home);
    co_await sites.createWebsiteFromLibrary();
    // A website run succeeds only when the last message begins with the saved-website text.
    co_return home.lastMessage.startsWith(QStringLiteral("Website saved with ")) ? 0 : 1;
  }

  if (args.verb == "backup" || args.verb == "restore") {
    ScriptedBackupQuestions backupQuestions;
    backupQuestions.path = args.path;
    BackupRestore::Options backupOptions;
    backupOptions.questions = &backupQuestions;
    backupOptions.documentsFolder = QDir(args.documents).absolutePath();
    BackupRestore backupRestore(backupOptions);
    backupRestore.attach(&home);
    if (args.verb == "backup") co_await backupRestore.backupQuon();
    else co_await backupRestore.restoreQuon();
  } else if (args.verb == "import") {
    questions.importPath = args.path;
    // --append adds the file to the Library on show instead of importing it as a new one.
    if (args.append) co_await exchange.appendToOpenLibrary();
    else co_await exchange.importQuonFile();
  } else {
    questions.exportPath = args.path;
    questions.library = args.library;
    std::optional<Library> library;
    // Looks the Library up by exact name; when several share it, the last one wins.
    for (const Library& l : home.state().libraries)
      if (l.name() == args.library) library = l;
    if (!library) {
      print(stderr, QStringLiteral("No library named \"%1\".").arg(args.library));
      co_return 1;
    }
    // Example: "Recipes/Soups" gives folder1 "Recipes" and folder2 "Soups"; "Recipes" gives no
    // folder2; "a/b/c" gives folder2 "b/c".
    const QString folder1 = args.folder.section(u'/', 0, 0);
    const std::optional<QString> folder2 =
        args.folder.contains(u'/') ? std::optional<QString>(args.folder.section(u'/', 1)) : std::nullopt;
    if (!args.file.isEmpty()) {
      std::optional<SavedText> chosen;
      // A File matches by Library, name and, when --folder is given, its folders; when several
      // match, the last one wins.
      for (const SavedText& file : home.state().savedTexts)
        if (file.libraryId() == library->id() && file.name() == args.file &&
            (args.folder.isEmpty() || (file.folder() == folder1 && (!folder2 || file.folder2() == *folder2))))
          chosen = file;
      if (!chosen) {
        print(stderr, QStringLiteral("No file named \"%1\" there.").arg(args.file));
        co_return 1;
      }
      co_await exchange.exportSingleItemToFile(*chosen);
    } else if (!args.folder.isEmpty()) {
      // The folder export is given the named Library as the one on show, and questions.folder
      // answers its folder question.
      home.state().currentLibraryId = library->id();
      questions.folder = PortableFileQuestions::FolderChoice{folder1, folder2};
      co_await exchange.exportFolderToFile();
    } else {
      // The Library is chosen through questions.library, which chooseLibrary matches by name.
      co_await exchange.exportLibraryToFile();
    }
  }
  // Backup, restore, import and export all succeed only when the last message ends with "
  // successfully.".
  co_return home.lastMessage.endsWith(QStringLiteral(" successfully.")) ? 0 : 1;
}

// Catches everything itself: the one task nobody awaits.
QCoro::Task<> runAndExit(Arguments args) {
  // Stays 1 when run() throws, so any uncaught error exits with failure.
  int code = 1;
  try {
    code = co_await run(std::move(args));
  } catch (const std::exception& e) {
    print(stderr, QString::fromUtf8(e.what()));
  }
  // Ends app.exec() in main with this code.
  QCoreApplication::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  // Drops the program name so that the verb comes first.
  args.removeFirst();
  const std::optional<Arguments> parsed = parse(args);
  if (!parsed) return usage();
  // Deferred until app.exec() runs the event loop, since QCoreApplication::exit does nothing
  // before then. The task is dropped unawaited; runAndExit handles its own errors.
  QTimer::singleShot(0, [parsed] { (void)runAndExit(*parsed); });
  return app.exec();
}
