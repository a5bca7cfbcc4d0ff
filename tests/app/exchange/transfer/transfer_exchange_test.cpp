// The Transfer page and everything it leads to, as the home screen runs it: against a
// fake transfer service and download page on 127.0.0.1, a fake program side of the
// clipboard file service, and the (offscreen) system clipboard.
#include <QBuffer>
#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "app/exchange/portable/quon_transfer_writer.h"
#include "app/exchange/transfer/transfer_clipboard.h"
#include "app/exchange/transfer/transfer_exchange.h"
#include "app/exchange/transfer/transfer_page.h"
#include "app/file/clipboard/quon_clipboard.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "fake_transfer_questions.h"
#include "tests/app/exchange/fake_transfer_service.h"
#include "test_support.h"
#include "tests/app/core/await.h"
#include "tests/app/core/fake_home_context.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FakeTransferService;
using test::Fixture;
using test::S;
using Json = nlohmann::ordered_json;

// The program's clipboard file service: answers "getClipboardContent" with |content|
// and records every file put on the clipboard.
class ProgramClipboard {
 public:
  // Runs TransferExchange the way the home screen does. It uses a PlovexDatabase in a temporary
  // Documents folder, a FakeHomeContext that records pages, messages, progress and the working
  // state, and scripted answers from FakeTransferQuestions and ScriptedPortableQuestions. A
  // FakeTransferService serves both the relay and the download pages, and ProgramClipboard answers
  // the clipboard channel across a MessengerLink. SetUp creates the libraries and four files, and
  // each test sets its answers, awaits one exchange action, then checks requests, the uploaded
  // JSON, messages and files. ScriptedClipboard drives readClipboardForTransfer directly, and
  // ChooseNoLibrary stands behind the website rows.
  explicit ProgramClipboard(BinaryMessenger& host) : channel_(&host, QuonClipboard::kChannel) {
    channel_.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      if (call.method == "getClipboardContent") {
        // With failing set, the call answers with the error "clipboard_error" instead of content.
        if (failing) result->Error("clipboard_error", "broken");
        else result->Success(content);
        return;
      }
      if (call.method == "copyFileToClipboard") {
        const auto* arguments = call.arguments.Get<EncodableMap>();
        // Without an argument map, the iterator is only a default one and is never compared or
        // read.
        const auto path = arguments ? arguments->find(EncodableValue("path")) : EncodableMap::const_iterator();
        // An empty string is recorded when no string "path" argument is present, so every call
        // still adds one entry.
        copied.push_back(arguments && path != arguments->end() && path->second.Get<std::string>()
                             ? QString::fromStdString(*path->second.Get<std::string>())
                             : QString());
        result->Success();
        return;
      }
      // Any other method gets NotImplemented.
      result->NotImplemented();
    });
  }
  // "empty" means the program's side offers nothing, so the system clipboard is used.
  EncodableValue content = EncodableMap{{"type", "empty"}};
  bool failing = false;
  std::vector<QString> copied;

 private:
  MethodChannel channel_;
};

class Transfers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store comes first, then home, which needs the store and link's app, and then the
    // exchange, which attaches to home.
    store = std::make_unique<PlovexDatabase>(test::StoreAt(documents.path() + "/quon.db"));
    home = std::make_unique<test::FakeHomeContext>(*store, &link.app());
    exchange = makeExchange(serviceConfig());
    media = documents.filePath("quon_images/quon_1_photo.png");
    // A 5000-byte image file. Alpha's image block points to it, and an upload must carry it in
    // Base64.
    test::WriteAll(media, QByteArray(5000, 'i'));
    other = Await(store->addLibrary("Other"));
    Await(store->addLibrary("Empty"));
    // Alpha is in "Work"/"2024" with text and the image; beta is in "work", differing only in
    // case; Gamma has no folder and a Folder 2 of blanks. All three are in Library 1. Elsewhere is
    // in "Other".
    add("Alpha", "Work", "2024", {QuonContentBlock::textBlock("alpha"), QuonContentBlock::imageBlock(media)});
    add("beta", "work", "");
    add("Gamma", "", "  ");
    add("Elsewhere", "Far", "", other.id());
    // Loading fills homeState with the libraries and files that the actions read.
    Await(home->loadSettingsAndTexts());
  }
  void TearDown() override {
    // Reset in reverse order of creation, since the exchange is attached to home and home uses the
    // store.
    exchange.reset();
    home.reset();
    store.reset();
  }

  TransferServiceConfig serviceConfig() const {
    TransferServiceConfig config;
    config.base = fake.base();
    config.displayName = QStringLiteral("Test Relay");
    config.accessKey = fake.accessKey;
    return config;
  }
  std::unique_ptr<TransferExchange> makeExchange(TransferServiceConfig service, TransferClipboard* clipboard = nullptr,
                                                 std::optional<QuonSites::Options> websites = std::nullopt) {
    TransferExchange::Options options;
    options.websites = std::move(websites);
    options.portable.questions = &portable;
    options.portable.documentsFolder = documents.path();
    options.questions = &questions;
    options.service = std::move(service);
    options.clipboard = clipboard;
    options.temporaryFolder = temporary.path();
    // With sendClock at 0, the exchange keeps its own clock for the Library send file's name.
    if (sendClock) options.nowMicros = [this] { return sendClock; };
    // Unless a test sets webHost first, the web host is the fake, so a blank Download URL leads to
    // the fake's /downloads/.
    options.webHost = webHost ? *webHost : fake.base().toString();
    // A fixed current time keeps the expiry sentence the same on every run.
    options.nowUtc = [] { return QDateTime::fromString(QStringLiteral("2030-01-01T10:29:30Z"), Qt::ISODate); };
    auto made = std::make_unique<TransferExchange>(std::move(options));
    made->attach(home.get());
    return made;
  }
  SavedText add(const char* name, const char* folder1, const char* folder2, QList<QuonContentBlock> blocks = {},
                qint64 library = 1) {
    SavedText::Fields f;
    f.name = name;
    f.folder = folder1;
    f.folder2 = folder2;
    f.libraryId = library;
    // With no blocks given, a file gets one text block holding its own name.
    f.blocks = blocks.isEmpty() ? QList<QuonContentBlock>{QuonContentBlock::textBlock(name)} : blocks;
    return Await(store->addSavedText(SavedText(f)));
  }
  // Lets a library id be given without listing blocks.
  SavedText add(const char* name, const char* folder1, const char* folder2, qint64 library) {
    return add(name, folder1, folder2, {}, library);
  }
  std::string lastMessage() const { return home->messages.empty() ? std::string() : S(home->messages.back()); }
  // Searches from the newest request back. With no upload it records a failure and returns an
  // empty static request, so callers can still read fields.
  const FakeTransferService::Request& lastUpload() const {
    for (auto it = fake.requests.rbegin(); it != fake.requests.rend(); ++it)
      if (it->path == "/api/upload.php") return *it;
    static FakeTransferService::Request none;
    ADD_FAILURE() << "no upload";
    return none;
  }
  // The uploaded body parsed as JSON, for checking the transfer document's fields.
  Json uploadedDocument() const { return Json::parse(lastUpload().body.toStdString()); }
  int requestsTo(const char* path) const {
    return int(std::count_if(fake.requests.begin(), fake.requests.end(),
                             [&](const auto& request) { return request.path == path; }));
  }
  QStringList temporaryFiles() const { return test::FilesBelow(temporary.path()); }

  QTemporaryDir documents, temporary;
  std::optional<QString> webHost;  // set before makeExchange: the build's web host (default: the fake)
  qint64 sendClock = 0;  // set before makeExchange: the clock that names a Library send's file
  MessengerLink link;
  // link is declared before program, so the host messenger exists when the channel is built.
  ProgramClipboard program{link.host()};
  FakeTransferService fake;
  test::FakeTransferQuestions questions;
  test::ScriptedPortableQuestions portable;
  std::unique_ptr<PlovexDatabase> store;
  std::unique_ptr<test::FakeHomeContext> home;
  std::unique_ptr<TransferExchange> exchange;
  QString media;
  Library other;
};

// Clicks the row of |code| on the page as it is shown.
void clickRow(AppPage* page, const char* code) {
  // Rows carry their action code under Qt::UserRole. The divider is the row whose code is empty.
  auto* list = page->findChild<QListWidget*>(QStringLiteral("transferRows"));
  ASSERT_TRUE(list);
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String(code)) {
      // The itemClicked signal is emitted directly, which runs the same handler a click would.
      emit list->itemClicked(list->item(i));
      return;
    }
  ADD_FAILURE() << "no row " << code;
}

TEST_F(Transfers, ThePageListsItsRowsAndRunsTheOneTapped) {
  QStringList titles;
  int dividerAt = -1;
  // onPage runs each time a page is shown.
  home->onPage = [&](AppPage* page) {
    auto* list = page->findChild<QListWidget*>(QStringLiteral("transferRows"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->data(Qt::UserRole).toString().isEmpty()) dividerAt = i;
      else titles.append(list->item(i)->data(Qt::AccessibleTextRole).toString());
    }
    // Tapped once the page is awaited, as a user would.
    QTimer::singleShot(0, page, [page] { clickRow(page, "send_file"); });
  };
  // The file list gets no answer, so "send_file" ends after asking which file.
  questions.listChoice.reset();
  Await(exchange->showTransferMenu());
  EXPECT_EQ(titles, QStringList({"Send Clipboard", "Send QUON Library", "Send QUON Folder", "Send QUON File",
                                 "Send Any Other File", "Receive Transfer", "Download Library",
                                 "Make a Website (QuonSite)", "Manage Websites", "Append to Open Library",
                                 "Import / Export", "Backup / Restore"}));
  // The divider sits at index 9, after "Manage Websites" and before "Append to Open Library".
  EXPECT_EQ(dividerAt, 9);
  EXPECT_EQ(questions.listTitles, std::vector<QString>{"Choose File to Send"});

  // The close button, and the gate answering no: nothing runs.
  home->onPage = [](AppPage* page) {
    // The close button ends the page without running any row.
    QTimer::singleShot(0, page, [page] { page->findChild<QToolButton*>(QStringLiteral("closeTransferPage"))->click(); });
  };
  Await(exchange->showTransferMenu());
  // Still one list title, so closing the page asked nothing more.
  EXPECT_EQ(questions.listTitles.size(), 1u);
  home->homeState.securityEnabled = true;
  home->unlockAnswer = false;
  // With security on and the unlock refused, the page is not shown.
  Await(exchange->showTransferMenu());
  // Still two pages: the refused unlock showed no third.
  EXPECT_EQ(home->pages.size(), 2u);
  EXPECT_EQ(home->unlockAsked, 1);
  // The refusal leaves no message.
  EXPECT_TRUE(home->messages.empty());
}

TEST_F(Transfers, SendOneFile) {
  questions.listChoice = 0;
  Await(exchange->sendFileToServer());
  ASSERT_EQ(questions.listEntries.size(), 1u);
  // By name in lower case; a blank Folder 1 shows the name only, even with a Folder 2.
  EXPECT_EQ(questions.listEntries[0], QStringList({"Work / 2024 / Alpha", "work / beta", "Gamma"}));
  ASSERT_EQ(questions.confirmations.size(), 1u);
  EXPECT_EQ(S(questions.confirmations[0].title), "Send File?");
  EXPECT_EQ(S(questions.confirmations[0].text), "Send \"Alpha\" with 1 file to Test Relay?");
  EXPECT_EQ(S(questions.confirmations[0].acceptText), "Send");

  const auto& upload = lastUpload();
  EXPECT_EQ(upload.header("X-QUON-Filename"), "Alpha.quon");
  // A QUON document is sent without a transfer-type header; only a plain file is marked
  // "external".
  EXPECT_FALSE(upload.hasHeader("X-QUON-Transfer-Type"));
  // Content-Length matches the body exactly.
  EXPECT_EQ(upload.header("Content-Length").toLongLong(), upload.body.size());
  const Json document = uploadedDocument();
  EXPECT_EQ(document["transferType"], "file");
  EXPECT_EQ(document["label"], "Alpha");
  EXPECT_EQ(document["libraryName"], "My Library");
  // The image block travels inside the document as Base64 of the 5000 bytes.
  EXPECT_EQ(document["items"][0]["blocks"][1]["data"], QByteArray(5000, 'i').toBase64().toStdString());

  ASSERT_EQ(questions.codesShown.size(), 1u);
  EXPECT_EQ(S(questions.codesShown[0].name), "Alpha");
  EXPECT_EQ(questions.codesShown[0].code.size(), 6);
  EXPECT_EQ(S(questions.codesShown[0].expiry), "The code expires in about 1 hour 30 min.");
  // The working state has ended and no message was left.
  EXPECT_FALSE(home->working);
  EXPECT_TRUE(home->messages.empty());

  // Declining sends nothing.
  questions.confirmAnswer = false;
  Await(exchange->sendFileToServer());
  // Declining the confirmation leaves the upload count at one.
  EXPECT_EQ(requestsTo("/api/upload.php"), 1);
}

TEST_F(Transfers, SendAFolderOrAFolder2) {
  // Folder "work" with no Folder 2 sends a whole Folder 1.
  portable.folder = PortableFileQuestions::FolderChoice{"work", std::nullopt};
  Await(exchange->sendFolderToServer());
  ASSERT_EQ(portable.folderGroups.size(), 1u);
  EXPECT_EQ(S(portable.folderTitles[0]), "Choose Folder to Send");
  const auto& groups = portable.folderGroups[0];
  ASSERT_EQ(groups.size(), 2);  // Work and work both
  EXPECT_EQ(S(groups[0].folder1), "Work");
  EXPECT_EQ(groups[0].folder2s, QStringList{"2024"});
  EXPECT_EQ(S(groups[1].folder1), "work");
  // The groups keep "Work" and "work" apart, but sending "work" takes the files of both (Alpha and
  // beta), making 2 files. Gamma, with no folder, is in neither.
  EXPECT_EQ(S(questions.confirmations.back().title), "Send Folder?");
  EXPECT_EQ(S(questions.confirmations.back().text), "Send \"work\" with 2 files to Test Relay?");
  Json document = uploadedDocument();
  EXPECT_EQ(document["transferType"], "folder");
  EXPECT_EQ(document["sourceFolder1"], "work");
  EXPECT_EQ(document["items"].size(), 2u);
  EXPECT_EQ(lastUpload().header("X-QUON-Filename"), "work.quon");

  portable.folder = PortableFileQuestions::FolderChoice{"Work", QString("2024")};
  Await(exchange->sendFolderToServer());
  document = uploadedDocument();
  EXPECT_EQ(document["transferType"], "folder2");
  EXPECT_EQ(document["label"], "Work - 2024");
  // Choosing a Folder 2 makes a "folder2" transfer labelled "Work - 2024".
  EXPECT_EQ(document["sourceFolder2"], "2024");
  // Spaces in the label become underscores in the file name: "Work - 2024" gives
  // "Work_-_2024.quon".
  EXPECT_EQ(lastUpload().header("X-QUON-Filename"), "Work_-_2024.quon");
  EXPECT_EQ(S(questions.codesShown.back().name), "Work - 2024");

  // A failed upload ends with the word of the transfer.
  fake.answer = [](const auto&) { return std::optional(FakeTransferService::json(500, "down")); };
  Await(exchange->sendFolderToServer());
  // The failure is prefixed with the kind of send, and the service's text follows the status.
  EXPECT_EQ(lastMessage(), "Could not send folder: Server returned 500: down");
  EXPECT_FALSE(home->working);
}

TEST_F(Transfers, ALibraryIsStreamedFromATemporaryFileThatGoes) {
  portable.library = 0;  // "Empty", "My Library", "Other" by name
  Await(exchange->sendLibraryToServer());
  EXPECT_EQ(S(portable.libraryTitles[0]), "Choose Library to Send");
  // An empty Library stops with a message before any confirmation or upload.
  EXPECT_EQ(lastMessage(), "Empty has no files to send.");

  portable.library = 1;
  Await(exchange->sendLibraryToServer());
  EXPECT_EQ(S(questions.confirmations.back().title), "Send Library?");
  // Library 1 holds Alpha, beta and Gamma, so the count is 3.
  EXPECT_EQ(S(questions.confirmations.back().text), "Send \"My Library\" with 3 files to Test Relay?");
  EXPECT_EQ(home->workingShown.back(), "Sending library...");
  EXPECT_FALSE(home->working);
  const auto& upload = lastUpload();
  EXPECT_EQ(upload.header("X-QUON-Filename"), "My_Library.quon");
  EXPECT_EQ(upload.header("Content-Length").toLongLong(), upload.body.size());
  EXPECT_EQ(S(questions.codesShown.back().name), "My Library");
  // The temporary send file is removed once the upload is done.
  EXPECT_TRUE(temporaryFiles().isEmpty());
  // Progress was reported while the file was written or sent.
  EXPECT_FALSE(home->progress.empty());

  // The same bytes as the document built in memory, but for the moment of writing.
  const Library mine = home->homeState.libraries[1];
  QList<SavedText> files;
  for (const SavedText& file : home->homeState.savedTexts)
    if (file.libraryId() == mine.id()) files.append(file);
  // Ids and the creation time are left blank here, because the comparison below masks createdUtc
  // in both documents.
  TransferHeader header{mine.name(), mine.name(), "library", "", "", "", ""};
  const QByteArray memory = Await(buildTransferBytes(*store, files, header, home->homeState.libraries));
  const QRegularExpression created(QStringLiteral(R"("createdUtc":"[^"]*")"));
  // Each document's "createdUtc" field is replaced with "T", so only the moment of writing may
  // differ between them.
  EXPECT_EQ(QString::fromUtf8(upload.body).replace(created, "T"), QString::fromUtf8(memory).replace(created, "T"));
  // The uploaded document carries the Library's own quonLibraryId.
  EXPECT_EQ(uploadedDocument()["quonLibraryId"], mine.quonLibraryId().toStdString());

  // One File: the singular; a failed upload leaves no temporary file either.
  portable.library = 2;
  // The upload is refused with 413 after the temporary file was written; the file must still be
  // gone afterwards.
  fake.answer = [](const auto&) { return std::optional(FakeTransferService::json(413, "too large")); };
  Await(exchange->sendLibraryToServer());
  // "Other" holds one file, so the text uses the singular.
  EXPECT_EQ(S(questions.confirmations.back().text), "Send \"Other\" with 1 file to Test Relay?");
  EXPECT_EQ(lastMessage(), "Could not send library: Server returned 413: too large");
  EXPECT_TRUE(temporaryFiles().isEmpty());
  EXPECT_FALSE(home->working);

  // A file already at the temporary name is refused, and stays: it is not this send's.
  fake.answer = nullptr;
  // With the clock fixed at 1234, the send file is named quon_send_1234.quon in the temporary
  // folder. The clock has to be set before makeExchange.
  sendClock = 1234;
  exchange = makeExchange(serviceConfig());
  const QString taken = temporary.filePath("quon_send_1234.quon");
  test::WriteAll(taken, "someone else's");
  const size_t uploads = fake.requests.size();
  Await(exchange->sendLibraryToServer());
  // Creating the temporary file fails, the file already there keeps its bytes, and no upload is
  // made.
  EXPECT_EQ(lastMessage().rfind("Could not send library: Cannot create the temporary file", 0), 0u) << lastMessage();
  EXPECT_EQ(test::ReadAll(taken), "someone else's");
  EXPECT_EQ(fake.requests.size(), uploads);
  EXPECT_FALSE(home->working);
}

TEST_F(Transfers, SendAnyOtherFile) {
  const QString empty = temporary.filePath("../empty-file");
  test::WriteAll(documents.filePath("empty.bin"), "");
  const struct {
    QString picked;
    const char* message;
  } refused[] = {
      {"", "Could not send file: The selected file could not be opened."},
      {documents.filePath("missing.pdf"), "Could not send file: The selected file could not be found."},
      {documents.filePath("empty.bin"), "Could not send file: The selected file is empty."},
  };
  for (const auto& c : refused) {
    questions.fileToSend = c.picked;
    Await(exchange->sendAnyOtherFileToServer());
    EXPECT_EQ(lastMessage(), c.message);
  }
  // None of the refused picks reached the confirmation.
  EXPECT_TRUE(questions.confirmations.empty());

  const QString site = documents.filePath("My Site.zip");
  test::WriteAll(site, QByteArray(100'000, 's'));
  questions.fileToSend = site;
  Await(exchange->sendAnyOtherFileToServer());
  EXPECT_EQ(S(questions.confirmations.back().title), "Send Any File?");
  EXPECT_EQ(S(questions.confirmations.back().text), "Send \"My Site.zip\" to Test Relay?");
  const auto& upload = lastUpload();
  EXPECT_EQ(upload.header("X-QUON-Transfer-Type"), "external");
  EXPECT_EQ(upload.header("X-QUON-Filename"), "My Site.zip");
  // A plain file goes up as its raw bytes, marked "external", with its own name and its exact
  // length.
  EXPECT_EQ(upload.header("Content-Length"), "100000");
  EXPECT_EQ(upload.body, QByteArray(100'000, 's'));
  EXPECT_EQ(S(questions.codesShown.back().name), "My Site.zip");
  EXPECT_FALSE(home->working);
}

TEST_F(Transfers, ReceiveAPortableFileAndConfirmIt) {
  // put stores a payload on the fake and returns its code, which becomes the code typed in.
  questions.typedCode = fake.put(Fixture("single_file.quon"), "Notes.QUON");
  Await(exchange->receiveLatestLibraryFromServer());
  ASSERT_EQ(portable.imports.size(), 1u);
  EXPECT_EQ(S(portable.imports[0].title), "Receive Transfer?");
  // The import question starts with the file name as the service gave it.
  EXPECT_TRUE(portable.imports[0].text.startsWith("Server file: Notes.QUON\n"));
  EXPECT_EQ(lastMessage(), "1 file received successfully.");
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), 1);
  // The confirmed payload is deleted from the fake.
  EXPECT_TRUE(fake.payloads.empty());
  EXPECT_FALSE(home->working);

  // Declined: nothing is confirmed, the payload stays.
  portable.importAnswer = false;
  questions.typedCode = fake.put(Fixture("single_file.quon"), "Again.quon");
  Await(exchange->receiveLatestLibraryFromServer());
  // Declining the import confirms nothing, so the payload stays on the fake.
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), 1);
  EXPECT_EQ(fake.payloads.size(), 1u);

  // Not a portable document: the import's reason, nothing confirmed.
  questions.typedCode = fake.put("not json at all", "Broken.quon");
  Await(exchange->receiveLatestLibraryFromServer());
  // The import's own reason follows the prefix, and nothing is confirmed.
  EXPECT_EQ(lastMessage().rfind("Could not receive transfer: The file is not valid JSON", 0), 0u) << lastMessage();
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), 1);

  // An unknown code: the service's sentence, without the prefix.
  questions.typedCode = QStringLiteral("000000");
  Await(exchange->receiveLatestLibraryFromServer());
  // The service's sentence is shown without the "Could not receive transfer" prefix.
  EXPECT_EQ(lastMessage(), "That code is not known here.");
  EXPECT_FALSE(home->working);

  // Received, but the service would not delete it: the import stays.
  portable.importAnswer = true;
  // Only the confirmation fails; returning nullopt lets every other request get the fake's usual
  // reply.
  fake.answer = [](const FakeTransferService::Request& request) -> std::optional<FakeTransferService::Reply> {
    if (request.path == "/api/confirm_receive.php") return FakeTransferService::json(500, "later");
    return std::nullopt;
  };
  questions.typedCode = fake.put(Fixture("single_file.quon"), "Third.quon");
  const qsizetype before = Await(store->getSavedTexts()).size();
  Await(exchange->receiveLatestLibraryFromServer());
  EXPECT_EQ(lastMessage(),
            "The transfer was received, but the server could not delete it yet. It will expire automatically. Server "
            "returned 500: later");
  // The import is kept even though the confirmation failed: one more file than before.
  EXPECT_EQ(Await(store->getSavedTexts()).size(), before + 1);

  // Cancelling the code asks nothing of the service.
  const size_t requests = fake.requests.size();
  questions.typedCode.reset();
  Await(exchange->receiveLatestLibraryFromServer());
  // Cancelling the code question sends no request at all.
  EXPECT_EQ(fake.requests.size(), requests);
}

TEST_F(Transfers, ReceiveAnyOtherFileWhereTheUserSavesIt) {
  const struct {
    const char* sent;
    const char* proposed;
  } names[] = {
      {"Photo.JPG", "Photo.JPG"},
      {"../../.bashrc", ".bashrc"},
      {"C:\\Users\\a\\report.pdf", "report.pdf"},
      {"..", "received-file"},
      {"  ", "received-file"},
      {"tab\tin.txt", "received-file"},
  };
  // The proposed name keeps only the last part after "/" or "\". "..", blanks and names with a tab
  // fall back to "received-file".
  for (const auto& c : names) {
    SCOPED_TRACE(c.sent);
    // Stored as any other file, so the receive asks where to save it.
    questions.typedCode = fake.put("external bytes", QString::fromUtf8(c.sent), true);
    questions.savePath = documents.filePath("saved.bin");
    Await(exchange->receiveLatestLibraryFromServer());
    EXPECT_EQ(S(questions.proposedNames.back()), c.proposed);
    EXPECT_EQ(lastMessage(), "\"" + std::string(c.proposed) + "\" received successfully.");
    EXPECT_EQ(test::ReadAll(documents.filePath("saved.bin")), "external bytes");
  }
  // Each of the six saves was confirmed once.
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), int(std::size(names)));

  // Cancelled, or a place that cannot be written: nothing confirmed.
  questions.typedCode = fake.put("bytes", "Photo.JPG", true);
  // A cancelled save path confirms nothing.
  questions.savePath.reset();
  Await(exchange->receiveLatestLibraryFromServer());
  // Writing to a folder's path fails, and the failure names the write.
  questions.savePath = documents.path();  // a folder
  Await(exchange->receiveLatestLibraryFromServer());
  EXPECT_EQ(lastMessage().rfind("Could not receive transfer: Cannot write", 0), 0u) << lastMessage();
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), int(std::size(names)));
  EXPECT_FALSE(home->working);
}

// A download whose connection ends early is not received: nothing is saved or
// imported, nothing confirmed, and the payload stays on the service.
TEST_F(Transfers, AReceiveCutShortSavesAndConfirmsNothing) {
  for (const char* name : {"Report.pdf", "Notes.quon"}) {
    SCOPED_TRACE(name);
    const QString code = fake.put(QByteArray(50000, 'x'), QString::fromUtf8(name), true);
    // A reply that ends after 20000 of the 50000 bytes.
    const FakeTransferService::Reply cut = fake.cutDownload(code, 20000);
    // Only the download is cut; every other request is answered as usual.
    fake.answer = [cut](const FakeTransferService::Request& request) -> std::optional<FakeTransferService::Reply> {
      if (request.path == "/api/receive.php") return cut;
      return std::nullopt;
    };
    questions.typedCode = code;
    questions.savePath = documents.filePath("saved.bin");
    const size_t asked = questions.proposedNames.size(), imports = portable.imports.size();
    Await(exchange->receiveLatestLibraryFromServer());
    EXPECT_EQ(lastMessage().rfind("Could not receive transfer: The connection ended before the whole reply arrived", 0),
              0u)
        << lastMessage();
    // Neither the save question nor the import ran, no file was written, nothing was confirmed,
    // and the payload is still there.
    EXPECT_EQ(questions.proposedNames.size(), asked);
    EXPECT_EQ(portable.imports.size(), imports);
    EXPECT_FALSE(QFile::exists(documents.filePath("saved.bin")));
    EXPECT_EQ(requestsTo("/api/confirm_receive.php"), 0);
    EXPECT_EQ(fake.payloads.count(code), 1u);
    EXPECT_FALSE(home->working);
  }
}

// A download that stalls shows what came so far and can be cancelled: nothing is
// saved, nothing confirmed, no failure reported.
TEST_F(Transfers, AStalledReceiveShowsItsBytesAndCanBeCancelled) {
  const QString code = fake.put(QByteArray(40000, 's'), QStringLiteral("Movie.mp4"), true);
  // The third argument keeps the connection open after 12000 bytes instead of ending it.
  const FakeTransferService::Reply stalled = fake.cutDownload(code, 12000, true);
  fake.answer = [stalled](const FakeTransferService::Request& request) -> std::optional<FakeTransferService::Reply> {
    if (request.path == "/api/receive.php") return stalled;
    return std::nullopt;
  };
  questions.typedCode = code;
  questions.savePath = documents.filePath("movie.mp4");
  const size_t messages = home->messages.size();
  bool done = false;
  // Runs the receive without blocking, setting done when it ends, so the test can watch progress
  // and press Cancel.
  auto running = test::RunInBackground(exchange->receiveLatestLibraryFromServer(), &done);
  ASSERT_TRUE(test::RunUntil([&] { return !home->progress.empty() && home->progress.back().first == 12000; }));
  // The total comes from the full 40000-byte length.
  EXPECT_EQ(home->progress.back().second, 40000);
  ASSERT_FALSE(home->details.empty());
  // The sizes are in units of 1024 bytes with one decimal: 12000/1024 gives 11.7 and 40000/1024
  // gives 39.1.
  EXPECT_EQ(S(home->details.back()), "11.7 kB of 39.1 kB received");
  EXPECT_FALSE(done);
  // pressCancel succeeds only while a cancellable working state is shown.
  ASSERT_TRUE(home->pressCancel());
  ASSERT_TRUE(test::RunUntil([&] { return done; }));
  EXPECT_FALSE(home->working);
  EXPECT_TRUE(questions.proposedNames.empty());
  EXPECT_FALSE(QFile::exists(documents.filePath("movie.mp4")));
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), 0);
  // A cancel leaves no message, unlike a failure.
  EXPECT_EQ(home->messages.size(), messages);

  // The same Cancel on Download Library's file: nothing imported.
  fake.answer = nullptr;
  fake.pages["/libs/"] = FakeTransferService::Reply{200, {}, R"(<a href="big.quon">big</a>)", false};
  // The library file stops after 100 bytes and stays open, as the stalled receive above did.
  fake.pages["/libs/big.quon"] = FakeTransferService::cutShort(200, {}, Fixture("single_file.quon"), 100, true);
  Await(store->setSetting(QString(app_settings::kDownloadUrl), fake.url("/libs/").toString()));
  questions.downloadChoice = 0;
  done = false;
  auto downloading = test::RunInBackground(exchange->downloadLibrary(), &done);
  // Waits until Cancel is offered and 100 bytes have arrived.
  ASSERT_TRUE(test::RunUntil([&] { return home->workingCancel && !home->progress.empty() && home->progress.back().first == 100; }));
  ASSERT_TRUE(home->pressCancel());
  ASSERT_TRUE(test::RunUntil([&] { return done; }));
  EXPECT_TRUE(portable.imports.empty());
  EXPECT_FALSE(home->working);
  EXPECT_EQ(home->messages.size(), messages);
}

TEST_F(Transfers, ClipboardRoundTripOfTextImageAndFile) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Sends, takes the code shown, then puts other text on the clipboard and empties the program
  // side, so the receive has to bring the sent content back.
  const auto sendAndReceive = [&] {
    Await(exchange->sendClipboardToServer());
    ASSERT_FALSE(questions.codesShown.empty());
    questions.typedCode = questions.codesShown.back().code;
    clipboard->setText(QStringLiteral("something else"));
    program.content = EncodableMap{{"type", "empty"}};
    Await(exchange->receiveLatestLibraryFromServer());
    EXPECT_TRUE(fake.payloads.empty()) << "confirmed and deleted";
  };

  // Text: the system clipboard's, as the native service has none.
  clipboard->setText(QStringLiteral("Grüße 😀"));
  sendAndReceive();
  EXPECT_EQ(S(questions.confirmations[0].title), "Send Clipboard?");
  EXPECT_EQ(S(questions.confirmations[0].text),
            "Send the current clipboard text to Test Relay?\n\n8 characters will be available for two hours.");
  EXPECT_EQ(lastUpload().header("X-QUON-Filename"), "Clipboard Text.quon");
  EXPECT_EQ(S(questions.codesShown[0].name), "Clipboard text");
  EXPECT_EQ(S(questions.confirmations[1].title), "Receive Clipboard?");
  EXPECT_EQ(S(questions.confirmations[1].acceptText), "Copy to Clipboard");
  EXPECT_EQ(S(clipboard->text()), "Grüße 😀");
  EXPECT_EQ(lastMessage(), "Received text copied to clipboard.");

  // An image: the image clipboard's PNG, back byte for byte.
  QImage picture(QSize(30, 20), QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/png"), png);
  clipboard->setMimeData(data);
  sendAndReceive();
  EXPECT_EQ(lastUpload().header("X-QUON-Filename"), "Clipboard Image.quon");
  EXPECT_EQ(uploadedDocument()["extension"], ".png");
  EXPECT_EQ(S(questions.confirmations.back().title), "Receive Clipboard Image?");
  // The received image comes back as the same PNG bytes.
  EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("image/png")), png);
  EXPECT_EQ(lastMessage(), "Received image copied to clipboard.");
  EXPECT_TRUE(test::FilesBelow(temporary.path()).isEmpty()) << "the image's own file is gone";

  // A file copied in a file manager, named by the native service.
  const QString copied = documents.filePath("reports/summary.txt");
  test::WriteAll(copied, "the summary");
  clipboard->setText(QStringLiteral("not this"));
  // The program side names a file, so the system text is not what gets sent.
  program.content = EncodableMap{{"type", "file"}, {"path", copied.toStdString()}};
  Await(exchange->sendClipboardToServer());
  EXPECT_EQ(lastUpload().header("X-QUON-Filename"), "Clipboard File.quon");
  EXPECT_EQ(S(questions.confirmations.back().text),
            "Send \"summary.txt\" from the clipboard to Test Relay?\n\nThe file will be available for two hours.");
  EXPECT_EQ(S(questions.codesShown.back().name), "summary.txt");
  questions.typedCode = questions.codesShown.back().code;
  Await(exchange->receiveLatestLibraryFromServer());
  ASSERT_EQ(program.copied.size(), 1u);
  const QString landed = program.copied[0];
  EXPECT_EQ(S(QFileInfo(landed).fileName()), "summary.txt");
  // The received file is put in a folder named QUON_Clipboard- followed by the user id, and that
  // path is handed to the program side.
  EXPECT_EQ(S(QFileInfo(landed).dir().dirName()), S(QStringLiteral("QUON_Clipboard-%1").arg(::getuid())));
  EXPECT_EQ(test::ReadAll(landed), "the summary");
  EXPECT_EQ(lastMessage(), "Received file copied to clipboard.");

  // Declining a clipboard payload confirms nothing.
  clipboard->setText(QStringLiteral("x"));
  program.content = EncodableMap{{"type", "empty"}};
  Await(exchange->sendClipboardToServer());
  EXPECT_EQ(S(questions.confirmations.back().text),
            "Send the current clipboard text to Test Relay?\n\n1 character will be available for two hours.");
  questions.typedCode = questions.codesShown.back().code;
  // Declining the clipboard confirmation confirms nothing and leaves the clipboard as it was.
  questions.confirmAnswer = false;
  const int confirmed = requestsTo("/api/confirm_receive.php");
  Await(exchange->receiveLatestLibraryFromServer());
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), confirmed);
  EXPECT_EQ(S(clipboard->text()), "x");
}

// A clipboard as the test sets it, for the order in which the send reads it.
class ScriptedClipboard : public TransferClipboard {
 public:
  std::optional<QuonClipboard::Content> service;  // none: the call fails
  std::optional<QByteArray> picture;
  bool pictureFails = false;
  QString systemText;

  QCoro::Task<QuonClipboard::Content> serviceContent() override {
    // With no service content set, the call throws, as a clipboard with no program behind it
    // would.
    if (!service) throw QuonClipboardError("", "No program serves it.");
    co_return *service;
  }
  QCoro::Task<std::optional<QByteArray>> image() override {
    if (pictureFails) throw std::runtime_error("no image clipboard");
    // A missing picture means no image on the clipboard; an empty QByteArray is a present but
    // empty image.
    co_return std::optional(picture);
  }
  QString text() override { return systemText; }
  QCoro::Task<> putText(QString) override { co_return; }
  QCoro::Task<> putImageFile(QString) override { co_return; }
  QCoro::Task<> putFile(QString) override { co_return; }
};

TEST_F(Transfers, WhatTheClipboardSendReads) {
  const QString empty = documents.filePath("empty.txt");
  test::WriteAll(empty, "");
  const QString tiff = documents.filePath("scan.TIFF");
  test::WriteAll(tiff, "tiff bytes");
  const auto content = [](std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    QuonClipboard::Content map;
    for (const auto& [key, value] : entries) map.insert(QString::fromUtf8(key), value);
    return std::optional(map);
  };
  using Kind = ClipboardContent::Kind;
  const struct {
    const char* name;
    std::optional<QuonClipboard::Content> service;
    std::optional<QByteArray> picture;
    bool pictureFails;
    const char* text;
    std::optional<Kind> kind;  // none: nothing to send
    const char* detail;        // extension, file name or text
  } cases[] = {
      {"a file named by the service", content({{"type", "file"}, {"path", tiff.toStdString()}}), "PNG", false, "t",
       Kind::File, "scan.TIFF"},
      {"an image in an odd format", content({{"type", "image"}, {"path", tiff.toStdString()}}), "PNG", false, "t",
       Kind::Image, ".jpg"},
      {"the service's text", content({{"type", "text"}, {"text", "from the service"}}), "PNG", false, "t", Kind::Text,
       "from the service"},
      {"an empty file falls back to the image", content({{"type", "file"}, {"path", empty.toStdString()}}), "PNG",
       false, "t", Kind::Image, ".png"},
      {"a missing file, no image: the text", content({{"type", "file"}, {"path", "/no/such/file"}}), std::nullopt, false,
       "plain", Kind::Text, "plain"},
      {"no service: the image", std::nullopt, "PNG", false, "t", Kind::Image, ".png"},
      {"no service, the image fails: the text", std::nullopt, std::nullopt, true, "last", Kind::Text, "last"},
      {"nothing at all", content({{"type", "empty"}}), QByteArray(), false, "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClipboard clipboard;
    clipboard.service = c.service;
    clipboard.picture = c.picture;
    clipboard.pictureFails = c.pictureFails;
    clipboard.systemText = QString::fromUtf8(c.text);
    const ClipboardRead read = Await(readClipboardForTransfer(clipboard));
    // None of these reads count as failed, even where the service or the image throws.
    EXPECT_FALSE(read.failed);
    ASSERT_EQ(read.content.has_value(), c.kind.has_value());
    if (!c.kind) continue;
    EXPECT_EQ(read.content->kind, *c.kind);
    const QString detail = *c.kind == Kind::Image ? read.content->extension
                           : *c.kind == Kind::File ? read.content->fileName
                                                   : read.content->text;
    EXPECT_EQ(S(detail), c.detail);
  }

  // Nothing to send, and a named file that cannot be read (a folder): the first says
  // so, the second ends without a word; neither uploads.
  ScriptedClipboard nothing;
  nothing.service = content({{"type", "empty"}});
  exchange = makeExchange(serviceConfig(), &nothing);
  Await(exchange->sendClipboardToServer());
  // With nothing to send there is a message saying so.
  EXPECT_EQ(lastMessage(), "The clipboard does not contain text or an image to send.");
  ScriptedClipboard folder;
  folder.service = content({{"type", "file"}, {"path", documents.path().toStdString()}});
  folder.systemText = "text";
  exchange = makeExchange(serviceConfig(), &folder);
  home->messages.clear();
  Await(exchange->sendClipboardToServer());
  // A named file that is a folder ends without any message, confirmation or upload.
  EXPECT_TRUE(home->messages.empty());
  EXPECT_TRUE(questions.confirmations.empty());
  EXPECT_EQ(requestsTo("/api/upload.php"), 0);
}

TEST_F(Transfers, AClipboardPayloadThatIsNotRightFailsTheReceive) {
  questions.typedCode = fake.put(R"({"format":"QUON_TRANSFER","transferType":"clipboard","clipboardType":"html"})",
                                 "Clipboard Text.quon");
  Await(exchange->receiveLatestLibraryFromServer());
  // An unsupported clipboardType fails the receive before any confirmation.
  EXPECT_EQ(lastMessage(), "Could not receive transfer: This clipboard transfer type is not supported.");
  EXPECT_EQ(requestsTo("/api/confirm_receive.php"), 0);
}

TEST_F(Transfers, DownloadLibraryListsThePageAndImportsTheChoice) {
  // Both anchors point to the same file and collapse into one row. The file: link is dropped.
  // FOLDER.QUON keeps its query.
  fake.pages["/libs/"] = FakeTransferService::Reply{
      200, {}, R"(<a href="Single%20File.quon">one</a> <a href='/libs/Single%20File.quon'>again</a>
                  <a href="FOLDER.QUON?v=3">folder</a> <a href="file:///tmp/x.quon">local</a>)", false};
  fake.pages["/libs/Single%20File.quon"] = FakeTransferService::Reply{200, {}, Fixture("single_file.quon"), false};
  fake.pages["/libs/FOLDER.QUON"] = FakeTransferService::Reply{200, {}, Fixture("folder.quon"), false};
  // The setting is saved without a trailing slash, and the page is still fetched at /libs/.
  Await(store->setSetting(QString(app_settings::kDownloadUrl), fake.url("/libs").toString()));

  questions.downloadChoice = 1;
  Await(exchange->downloadLibrary());
  ASSERT_EQ(questions.downloadTitles.size(), 1u);
  EXPECT_EQ(questions.downloadTitles[0], QStringList({"Single File.quon", "FOLDER.QUON"}));
  // The request keeps the link's query, while the fake looks the page up by its path alone.
  EXPECT_EQ(fake.requests.back().target, "/libs/FOLDER.QUON?v=3");
  ASSERT_EQ(portable.imports.size(), 1u);
  EXPECT_EQ(S(portable.imports[0].title), "Import QUON File?");
  EXPECT_TRUE(portable.imports[0].text.startsWith("QUON file: FOLDER.QUON\n"));
  // "imported successfully." is 22 characters long, so the message must end with it.
  EXPECT_EQ(lastMessage().find("imported successfully."), lastMessage().size() - 22) << lastMessage();
  EXPECT_FALSE(home->working);

  // Dismissed: nothing fetched.
  const size_t requests = fake.requests.size();
  questions.downloadChoice.reset();
  Await(exchange->downloadLibrary());
  // Dismissing the choice still fetched the page once, but no file.
  EXPECT_EQ(fake.requests.size(), requests + 1);  // the page only

  const struct {
    QString setting;
    const char* message;
  } cases[] = {
      {"ftp://127.0.0.1/libs/", "The Download URL in Settings is not valid."},
      {fake.url("/missing/").toString(), "Could not download library: Server returned 404"},
      {fake.url("/downloads/").toString(), "Could not download library: Server returned 404"},
  };
  for (const auto& c : cases) {
    Await(store->setSetting(QString(app_settings::kDownloadUrl), c.setting));
    Await(exchange->downloadLibrary());
    EXPECT_EQ(lastMessage(), c.message);
  }
  // Blank: the maker's page on the web host.
  fake.pages["/downloads/"] = FakeTransferService::Reply{200, {}, "<p>none yet</p>", false};
  Await(store->setSetting(QString(app_settings::kDownloadUrl), QStringLiteral("  ")));
  Await(exchange->downloadLibrary());
  // A blank setting goes to /downloads/ on the web host, which is the fake here; a page without
  // links gives this message.
  EXPECT_EQ(lastMessage(), "No QUON libraries were found at the download location.");
  EXPECT_EQ(fake.requests.back().path, "/downloads/");
}

TEST_F(Transfers, WithoutAWebHostABlankDownloadUrlSaysThePageIsNotAvailable) {
  // An empty web host leaves a blank Download URL with nothing to fall back to.
  webHost = QString();
  exchange = makeExchange(serviceConfig());
  fake.pages["/libs/"] = FakeTransferService::Reply{200, {}, "<p>none yet</p>", false};
  const struct {
    QString setting;
    const char* message;
  } cases[] = {
      {QString(), "Download Library is not available in this version."},
      {QStringLiteral("   "), "Download Library is not available in this version."},
      {QStringLiteral("ftp://127.0.0.1/libs/"), "The Download URL in Settings is not valid."},
      {fake.url("/libs/").toString(), "No QUON libraries were found at the download location."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.toStdString());
    Await(store->setSetting(QString(app_settings::kDownloadUrl), c.setting));
    Await(exchange->downloadLibrary());
    EXPECT_EQ(lastMessage(), c.message);
  }
  // Only the typed-in page was fetched; the blank settings and the ftp setting sent no request.
  EXPECT_EQ(fake.requests.size(), 1u);  // only the page typed in
}

TEST_F(Transfers, WithoutAServiceTheTransferRowsSaySo) {
  // A service config with nothing set means there is no transfer service.
  exchange = makeExchange(TransferServiceConfig{});
  for (const char* code : {"send_clipboard", "send_library", "send_folder", "send_file", "send_other_file", "receive"}) {
    Await(exchange->runTransferAction(QString::fromUtf8(code)));
    // Every row that needs the service stops with kTransferUnavailable, with no question and no
    // request.
    EXPECT_EQ(lastMessage(), kTransferUnavailable);
  }
  EXPECT_TRUE(questions.confirmations.empty());
  EXPECT_EQ(questions.codeAsked, 0);
  EXPECT_TRUE(fake.requests.empty());
  // The rows that need no service still run.
  Await(exchange->runTransferAction(QStringLiteral("download_library")));
  // Download Library does not need the transfer service and fetches its page.
  EXPECT_EQ(fake.requests.size(), 1u);
}

// Only asks which Library; every other question is declined.
class ChooseNoLibrary : public QuonSitesQuestions {
 public:
  std::vector<QStringList> asked;
  // Records the names it was offered and then declines, so creating a website stops here.
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget*, QStringList names) override {
    asked.push_back(names);
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<int>> choose(QWidget*, Choice) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> chooseSavePath(QWidget*, QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> askCode(QWidget*, CodePrompt) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> askWebsiteName(QWidget*) override { co_return std::nullopt; }
  QCoro::Task<std::optional<int>> chooseSite(QWidget*, QList<Site>, std::function<void(int)>) override {
    co_return std::nullopt;
  }
  QCoro::Task<> showPublished(QWidget*, QString) override { co_return; }
  QCoro::Task<bool> manageWebsites(QWidget*) override { co_return false; }
};

TEST_F(Transfers, TheWebsiteRowsOpenTheWebsites) {
  ChooseNoLibrary websiteQuestions;
  QuonSites::Options websites;
  // Only questions are set, with no publishing service.
  websites.questions = &websiteQuestions;  // no publishing service
  exchange = makeExchange(serviceConfig(), nullptr, websites);
  Await(exchange->runTransferAction(QStringLiteral("create_website")));
  ASSERT_EQ(websiteQuestions.asked.size(), 1u);
  // The Libraries are offered sorted by name.
  EXPECT_EQ(websiteQuestions.asked[0], QStringList({"Empty", "My Library", "Other"}));
  Await(exchange->runTransferAction(QStringLiteral("quon_sites")));
  // Managing websites needs the publishing service, so that row only reports that it is not
  // available.
  EXPECT_EQ(lastMessage(), "QuonSites is not available in this version.");
}

}  // namespace
}  // namespace marrowvane
