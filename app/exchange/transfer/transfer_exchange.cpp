/*
 * Runs the transfer menu's actions. It sends a file, folder, whole library, clipboard or any
 * outside file to the transfer service, and hands other codes to receiving, website, import/export
 * and backup helpers. Each action captures the home context in a QPointer and checks it again
 * after every await, because the home can be destroyed while a dialog or upload is pending.
 * Settings are copied into a local shared_ptr for the same reason. Sends follow one pattern:
 * choose, confirm, show working, build bytes or a file, upload, then show the returned code with
 * its expiry, or show an error message on failure.
 */
#include "app/exchange/transfer/transfer_exchange.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "app/build_values.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/message_text.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"
#include "app/core/store/background.h"
#include "app/exchange/portable/home_state_lists.h"
#include "app/exchange/transfer/library_send_file.h"
#include "app/exchange/portable/quon_transfer.h"
#include "app/exchange/portable/quon_transfer_writer.h"
#include "app/exchange/transfer/transfer_exchange_settings.h"
#include "app/exchange/transfer/transfer_page.h"

namespace marrowvane {

namespace transfer_exchange_internal {

using home_state_lists::distinctSorted;
using home_state_lists::filesInFolder;
using home_state_lists::filesOfLibrary;
using home_state_lists::folderGroups;
using home_state_lists::filesWord;
using home_state_lists::libraryNameOf;
using home_state_lists::sameIgnoringCase;

// "Send "Notes" with 3 files to NAME?"
QString sendQuestion(const QString& label, qsizetype count, const QString& serviceName) {
  // Example: label "Notes", count 3 and service "Box" give "Send "Notes" with 3 … to Box?", where
  // filesWord(3) supplies the word for the count.
  return QStringLiteral("Send \"%1\" with %2 %3 to %4?").arg(label).arg(count).arg(filesWord(count), serviceName);
}

// The label of a File in "Choose File to Send".
QString sendChoiceLabel(const SavedText& file) {
  // A blank Folder 1 gives the name alone, even when Folder 2 is set. Otherwise the label is "Work
  // / plan" or, with Folder 2, "Work / Q1 / plan".
  if (file.folder().trimmed().isEmpty()) return file.name();
  QString label = file.folder();
  if (!file.folder2().trimmed().isEmpty()) label += QStringLiteral(" / ") + file.folder2();
  return label + QStringLiteral(" / ") + file.name();
}

// Removes the temporary file of a Library send however the send ends.
struct RemovedAtEnd {
  // Stays empty until the file is known to be this send's own. From then on the destructor deletes
  // it on every way out of the coroutine, including early returns and exceptions.
  QString path;
  ~RemovedAtEnd() {
    if (!path.isEmpty()) QFile::remove(path);
  }
};

}  // namespace transfer_exchange_internal

using namespace transfer_exchange_internal;

namespace transfer_exchange {

QString receivedText(qint64 received, qint64 total) {
  const QLocale locale;
  const QString done = locale.formattedDataSize(received, 1, QLocale::DataSizeTraditionalFormat);
  // A total of zero or less means the size is unknown, so only "<size> received" is shown rather
  // than "<size> of <total> received".
  if (total <= 0) return done + QStringLiteral(" received");
  return done + QStringLiteral(" of ") + locale.formattedDataSize(total, 1, QLocale::DataSizeTraditionalFormat) +
         QStringLiteral(" received");
}

std::function<void(qint64, qint64)> downloadProgressOn(QPointer<HomeContext> home) {
  return [home](qint64 done, qint64 total) {
    // Progress that arrives after the home context is gone is dropped.
    if (!home) return;
    home->setWorkingProgress(done, total);
    home->setWorkingDetail(receivedText(done, total));
  };
}

CancellableDownload::CancellableDownload(HomeContext* home) : owner_(new QObject(home)) {
  // The cancel action captures copies of owner_ and cancelled_, so it still works after this
  // object is gone. It sets the shared flag and deletes the owner QObject.
  home->setWorkingCancel([owner = owner_, cancelled = cancelled_] {
    *cancelled = true;
    delete owner.data();
  });
}

// Deleting through the QPointer does nothing when cancel has already deleted the owner, since the
// pointer is then null.
CancellableDownload::~CancellableDownload() { delete owner_.data(); }

}  // namespace transfer_exchange

std::shared_ptr<TransferClipboard> TransferExchange::Settings::clipboardFor(HomeContext* home) const {
  // A supplied clipboard gets a do-nothing deleter, so the shared_ptr never deletes an object it
  // does not own. Otherwise each call builds a new system clipboard.
  if (clipboard) return std::shared_ptr<TransferClipboard>(clipboard, [](TransferClipboard*) {});
  return std::make_shared<SystemTransferClipboard>(home ? home->messenger() : nullptr);
}

TransferExchange::TransferExchange() : TransferExchange(Options{}) {}

TransferExchange::TransferExchange(Options options) : PortableFileExchange(options.portable) {
  auto settings = std::make_shared<Settings>();
  // Each option left unset falls back to its default: the shared dialog questions, the build's
  // service config, the build's web host and the real clocks.
  settings->questions = options.questions ? options.questions : &DialogTransferQuestions::shared();
  settings->service = options.service ? *options.service : TransferServiceConfig::fromBuildValues();
  settings->clientOptions = options.client;
  settings->clipboard = options.clipboard;
  settings->temporaryFolder = options.temporaryFolder;
  settings->webHost = options.webHost ? *options.webHost : QString::fromUtf8(build_values::kWebHost);
  settings->downloadTimeouts = options.downloadTimeouts;
  // The default clock is microseconds since the system epoch; it gives the Library send file its
  // unique name.
  settings->nowMicros = options.nowMicros ? options.nowMicros : [] {
    using namespace std::chrono;
    return qint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
  };
  settings->nowUtc = options.nowUtc ? options.nowUtc : [] { return QDateTime::currentDateTimeUtc(); };
  // Held through a shared_ptr so each running action can keep its own reference for as long as it
  // needs it.
  settings_ = std::move(settings);
  websites_ = std::make_unique<QuonSites>(options.websites ? *options.websites : QuonSites::Options::fromBuildValues());
  BackupRestore::Options backups = options.backups ? *options.backups : BackupRestore::Options{};
  // An empty documents folder in the backup options is replaced by this exchange's
  // documentsFolder().
  if (backups.documentsFolder.isEmpty()) backups.documentsFolder = documentsFolder();
  backups_ = std::make_unique<BackupRestore>(std::move(backups));
}

TransferExchange::~TransferExchange() = default;

void TransferExchange::attach(HomeContext* home) {
  // The base exchange and both helpers are attached to the same home context.
  PortableFileExchange::attach(home);
  websites_->attach(home);
  backups_->attach(home);
}

QCoro::Task<> TransferExchange::showTransferMenu() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  if (!co_await home->passGate()) co_return;
  // Checked again because the home may have been destroyed while the gate was pending.
  if (!home) co_return;
  const QVariant chosen = co_await home->showPage(new TransferPage);
  // An invalid result means the page closed without a choice.
  if (!home || !chosen.isValid()) co_return;
  co_await runTransferAction(chosen.toString());
}

QCoro::Task<> TransferExchange::runTransferAction(QString actionCode) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // Only "send_" codes and "receive" need the transfer service. Website, import/export, append and
  // backup actions still run when it is not available.
  const bool needsService = actionCode.startsWith(QLatin1String("send_")) || actionCode == u"receive";
  if (needsService && !settings_->service.available()) {
    home->showMessage(QString::fromUtf8(kTransferUnavailable));
    co_return;
  }
  // A code that matches none of these branches does nothing.
  if (actionCode == u"send_clipboard") co_await sendClipboardToServer();
  else if (actionCode == u"send_library") co_await sendLibraryToServer();
  else if (actionCode == u"send_folder") co_await sendFolderToServer();
  else if (actionCode == u"send_file") co_await sendFileToServer();
  else if (actionCode == u"send_other_file") co_await sendAnyOtherFileToServer();
  else if (actionCode == u"receive") co_await receiveLatestLibraryFromServer();
  else if (actionCode == u"download_library") co_await downloadLibrary();
  else if (actionCode == u"create_website") co_await createWebsite();
  else if (actionCode == u"quon_sites") co_await manageWebsites();
  else if (actionCode == u"append_library") co_await appendToOpenLibrary();
  else if (actionCode == u"import_export") co_await showImportExportMenu();
  else if (actionCode == u"backup_restore") co_await showBackupRestoreMenu();
}

QCoro::Task<> TransferExchange::sendFileToServer() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  const PlovexHomePageState& state = home->state();
  QList<SavedText> files = filesOfLibrary(state, state.currentLibraryId);
  // stable_sort keeps store order among names that differ only in case, such as "Plan" and "plan".
  std::stable_sort(files.begin(), files.end(),
                   [](const SavedText& a, const SavedText& b) { return a.name().toLower() < b.name().toLower(); });
  if (files.isEmpty()) {
    home->showMessage(QStringLiteral("The current library has no files to send."));
    co_return;
  }
  QStringList labels;
  for (const SavedText& file : files) labels.append(sendChoiceLabel(file));
  const std::optional<int> chosen =
      co_await settings->questions->chooseFromList(home->window(), QStringLiteral("Choose File to Send"), labels);
  // The chosen index is checked against |files|, the list built before the dialog.
  if (!home || !chosen || *chosen < 0 || *chosen >= files.size()) co_return;
  // Copied so the send does not depend on the list after further awaits.
  const SavedText file = files[*chosen];
  const QString libraryName = libraryNameOf(home->state(), home->state().currentLibraryId);
  QList<SavedText> one{file};
  co_await sendTransferToServer(std::move(one), file.name(), libraryName, QStringLiteral("file"));
}

QCoro::Task<> TransferExchange::sendFolderToServer() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const PlovexHomePageState& state = home->state();
  // Folder 1 matched as lower-case text here; distinctSorted leaves out the empty Folder 2.
  const QList<PortableFileQuestions::FolderGroup> groups =
      folderGroups(filesOfLibrary(state, state.currentLibraryId),
                   [](const QString& a, const QString& b) { return a.toLower() == b.toLower(); });
  if (groups.isEmpty()) {
    home->showMessage(QStringLiteral("The current library has no folders to send."));
    co_return;
  }
  const std::optional<PortableFileQuestions::FolderChoice> choice =
      co_await portableQuestions().chooseFolder(home->window(), QStringLiteral("Choose Folder to Send"), groups);
  if (!home || !choice) co_return;

  // State is read again after the dialog, so the files sent are those in the chosen folder now,
  // not when the groups were built.
  const PlovexHomePageState& now = home->state();
  const QString libraryName = libraryNameOf(now, now.currentLibraryId);
  QList<SavedText> chosen = filesInFolder(filesOfLibrary(now, now.currentLibraryId), *choice);
  // With no Folder 2 the type is "folder" and the label is Folder 1. With one the type is
  // "folder2" and the label joins both, e.g. "Work - Q1".
  if (!choice->folder2) {
    co_await sendTransferToServer(std::move(chosen), choice->folder1, libraryName, QStringLiteral("folder"),
                                  choice->folder1);
  } else {
    co_await sendTransferToServer(std::move(chosen), choice->folder1 + QStringLiteral(" - ") + *choice->folder2,
                                  libraryName, QStringLiteral("folder2"), choice->folder1, *choice->folder2);
  }
}

QCoro::Task<> TransferExchange::sendTransferToServer(QList<SavedText> files, QString label, QString libraryName,
                                                     QString transferType, QString sourceFolder1,
                                                     QString sourceFolder2) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  if (files.isEmpty()) {
    home->showMessage(QStringLiteral("There is nothing to send."));
    co_return;
  }
  // Every type other than "file" is worded "folder", so the title reads "Send File?" or "Send
  // Folder?".
  const QString word = transferType == u"file" ? QStringLiteral("file") : QStringLiteral("folder");
  const QString title = QStringLiteral("Send ") + word.at(0).toUpper() + word.mid(1) + u'?';
  const bool yes = co_await settings->questions->confirm(
      home->window(), title, sendQuestion(label, files.size(), settings->service.shownName()), QStringLiteral("Send"));
  if (!home || !yes) co_return;

  home->showWorking();
  try {
    TransferHeader header;
    header.libraryName = libraryName;
    header.label = label;
    header.transferType = transferType;
    header.sourceFolder1 = sourceFolder1;
    header.sourceFolder2 = sourceFolder2;
    PlovexDatabase& store = home->store();
    QList<Library> libraries = home->state().libraries;
    // The whole document is built in memory here, unlike the Library send, which streams through a
    // temporary file.
    QByteArray bytes = co_await buildTransferBytes(store, std::move(files), std::move(header), std::move(libraries));
    if (!home) co_return;
    TransferUpload upload;
    upload.bytes = std::move(bytes);
    // The upload name is the cleaned label plus ".quon", e.g. "Notes.quon" when safeTransferName
    // leaves "Notes" as it is.
    upload.fileName = safeTransferName(label) + QStringLiteral(".quon");
    upload.progress = workingProgressOf(home);
    const TransferServiceClient client = settings->clientFor(home);
    const TransferUploadResult sent = co_await client.upload(std::move(upload));
    if (!home) co_return;
    // The working view is hidden before the code dialog opens, so the two never show together.
    home->hideWorking();
    co_await showTransferCode(sent.code, sent.expiresUtc, label);
  } catch (...) {
    // currentErrorText reads the exception being handled, which can come from building the bytes
    // or from the upload.
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      home->showMessage(QStringLiteral("Could not send ") + word + QStringLiteral(": ") + error);
    }
  }
}

QCoro::Task<std::optional<Library>> TransferExchange::chooseLibraryForTransfer() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return std::nullopt;
  const QList<Library> libraries = home->state().libraries;
  if (libraries.isEmpty()) {
    home->showMessage(QStringLiteral("There are no libraries to send."));
    co_return std::nullopt;
  }
  QStringList names;
  for (const Library& library : libraries) names.append(library.name());
  const std::optional<int> chosen =
      co_await portableQuestions().chooseLibrary(home->window(), QStringLiteral("Choose Library to Send"), names);
  // The index is checked against the libraries read before the dialog, and that same record is
  // returned.
  if (!home || !chosen || *chosen < 0 || *chosen >= libraries.size()) co_return std::nullopt;
  co_return libraries[*chosen];
}

QCoro::Task<> TransferExchange::sendLibraryToServer() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  const std::optional<Library> library = co_await chooseLibraryForTransfer();
  if (!home || !library) co_return;
  const QString name = library->name();
  QList<SavedText> files = filesOfLibrary(home->state(), library->id());
  if (files.isEmpty()) {
    home->showMessage(nameInMessage(name) + QStringLiteral(" has no files to send."));
    co_return;
  }
  const bool yes = co_await settings->questions->confirm(home->window(), QStringLiteral("Send Library?"),
                                                         sendQuestion(name, files.size(), settings->service.shownName()),
                                                         QStringLiteral("Send"));
  if (!home || !yes) co_return;

  home->showWorking(QStringLiteral("Sending library..."));
  RemovedAtEnd temporary;
  try {
    PlovexDatabase& store = home->store();
    for (SavedText& file : files) {
      // Each File is given a permanent id before writing, as writeLibrarySendFile expects. home is
      // checked after each await because every await can outlive it.
      file = co_await withPermanentQuonFileId(store, file);
      if (!home) co_return;
    }
    TransferHeader header;
    header.libraryName = name;
    header.label = name;
    header.transferType = QStringLiteral("library");
    // The chosen record's own id, never looked up by name.
    header.quonLibraryId = library->quonLibraryId();
    const QString path = librarySendFilePath(settings->temporaryFolder, settings->nowMicros());
    const qint64 total = files.size();
    auto progress = workingProgressOf(home);
    // The lambda runs on a background thread after this frame suspends, so it owns copies of
    // everything it uses; the files are moved into it.
    auto write = [path, header, items = std::move(files), progress, total] {
      // The inner callback uses the lambda's own progress and total, which live for the whole
      // write. It reports Files written out of all Files, e.g. 2 of 5.
      writeLibrarySendFile(path, header, items, [&](int written) { progress(written, total); });
    };
    // Removed from here on only: a file that was there before is not this send's (the
    // writer refuses it and removes what it made itself when it fails).
    co_await runInBackground(std::move(write));
    temporary.path = path;
    if (!home) co_return;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error(QStringLiteral("Cannot read the temporary file: %1").arg(file.errorString()).toStdString());
    TransferUpload upload;
    // The upload reads from the open file instead of loading the whole Library into memory.
    upload.device = &file;
    upload.fileName = safeTransferName(name) + QStringLiteral(".quon");
    upload.progress = progress;
    const TransferServiceClient client = settings->clientFor(home);
    const TransferUploadResult sent = co_await client.upload(std::move(upload));
    file.close();
    // Removes the file before the code dialog opens. RemovedAtEnd's later remove then fails
    // quietly on the missing file.
    QFile::remove(path);
    if (!home) co_return;
    home->hideWorking();
    co_await showTransferCode(sent.code, sent.expiresUtc, name);
  } catch (...) {
    const QString error = currentErrorText();
    if (home) home->showMessage(QStringLiteral("Could not send library: ") + error);
  }
  // Runs after both success and failure. Every earlier co_return after showWorking happens only
  // when home is already gone.
  if (home) home->hideWorking();
}

QCoro::Task<> TransferExchange::sendAnyOtherFileToServer() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  const std::optional<QString> picked = co_await settings->questions->chooseFileToSend(home->window());
  if (!home || !picked) co_return;
  try {
    const QString& path = *picked;
    // An empty path, a missing file and a zero-byte file are each rejected before the confirm
    // dialog, with their own message through the catch below.
    if (path.isEmpty()) throw std::runtime_error("The selected file could not be opened.");
    const QFileInfo info(path);
    if (!info.exists()) throw std::runtime_error("The selected file could not be found.");
    if (info.size() == 0) throw std::runtime_error("The selected file is empty.");
    const QString name = info.fileName();
    const bool yes = co_await settings->questions->confirm(
        home->window(), QStringLiteral("Send Any File?"),
        QStringLiteral("Send \"%1\" to %2?").arg(name, settings->service.shownName()), QStringLiteral("Send"));
    if (!home || !yes) co_return;

    home->showWorking();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error(QStringLiteral("Cannot read \"%1\": %2").arg(name, file.errorString()).toStdString());
    TransferUpload upload;
    upload.device = &file;
    // The file's own name is uploaded as it is, with no safeTransferName or ".quon", and external
    // is set, unlike every other send here.
    upload.fileName = name;
    upload.external = true;
    upload.progress = workingProgressOf(home);
    const TransferServiceClient client = settings->clientFor(home);
    const TransferUploadResult sent = co_await client.upload(std::move(upload));
    if (!home) co_return;
    home->hideWorking();
    co_await showTransferCode(sent.code, sent.expiresUtc, name);
  } catch (...) {
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      home->showMessage(QStringLiteral("Could not send file: ") + error);
    }
  }
}

QCoro::Task<> TransferExchange::sendClipboardToServer() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  const std::shared_ptr<TransferClipboard> clipboard = settings->clipboardFor(home);
  // Read before any dialog: what is sent is what was there when the action started.
  ClipboardRead read = co_await readClipboardForTransfer(*clipboard);
  // |failed| means a named clipboard file could not be read; the action then ends without a
  // message.
  if (!home || read.failed) co_return;
  if (!read.content) {
    home->showMessage(QStringLiteral("The clipboard does not contain text or an image to send."));
    co_return;
  }
  ClipboardContent content = std::move(*read.content);
  using Kind = ClipboardContent::Kind;
  // These checks give a message for each kind when content of that kind carries nothing to send.
  if (content.kind == Kind::Image && content.bytes.isEmpty()) {
    home->showMessage(QStringLiteral("The clipboard image could not be read."));
    co_return;
  }
  if (content.kind == Kind::File && content.bytes.isEmpty()) {
    home->showMessage(QStringLiteral("The clipboard file could not be read."));
    co_return;
  }
  if (content.kind == Kind::Text && content.text.isEmpty()) {
    home->showMessage(QStringLiteral("The clipboard does not contain text to send."));
    co_return;
  }
  const bool yes = co_await settings->questions->confirm(
      home->window(), QStringLiteral("Send Clipboard?"),
      clipboard_transfer::sendQuestion(content, settings->service.shownName()), QStringLiteral("Send"));
  if (!home || !yes) co_return;

  home->showWorking();
  try {
    // Both names are taken before |content| is moved into the encoder, which leaves it empty.
    const QString uploadName = clipboard_transfer::uploadName(content.kind);
    const QString readyName = clipboard_transfer::readyName(content);
    auto encode = [held = std::move(content)] { return clipboard_transfer::payload(held); };
    // The payload is encoded on a background thread; a throw there lands in the catch below.
    QByteArray bytes = co_await runInBackground(std::move(encode));
    if (!home) co_return;
    TransferUpload upload;
    upload.bytes = std::move(bytes);
    upload.fileName = uploadName;
    upload.progress = workingProgressOf(home);
    const TransferServiceClient client = settings->clientFor(home);
    const TransferUploadResult sent = co_await client.upload(std::move(upload));
    if (!home) co_return;
    home->hideWorking();
    co_await showTransferCode(sent.code, sent.expiresUtc, readyName);
  } catch (...) {
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      home->showMessage(QStringLiteral("Could not send clipboard: ") + error);
    }
  }
}

QCoro::Task<> TransferExchange::showTransferCode(QString code, QString expiresUtc, QString name) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::shared_ptr<const Settings> settings = settings_;
  // The expiry text is worked out against settings->nowUtc, which is the current UTC time unless
  // the options supplied a clock.
  const QString expiry = transfer_service::formatExpiryMessage(expiresUtc, settings->nowUtc());
  co_await settings->questions->showTransferCode(home->window(), name, code, expiry);
}

QCoro::Task<> TransferExchange::showBackupRestoreMenu() { co_await backups_->showBackupRestoreMenu(); }

QCoro::Task<> TransferExchange::createWebsite() { co_await websites_->createWebsiteFromLibrary(); }

QCoro::Task<> TransferExchange::manageWebsites() { co_await websites_->openQuonSites(); }

}  // namespace marrowvane
