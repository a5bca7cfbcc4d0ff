// quon-tool's send, receive and download-list against the fake service on 127.0.0.1:
// a Library, a file and a text from one Documents folder to another.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/build_values.h"
#include "app/core/store/plovex_database.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/exchange/fake_transfer_service.h"
#include "test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FakeTransferService;
using test::S;

// Runs the built quon-tool as a child process against a FakeTransferService that answers only
// while this test's event loop turns. SetUp fills one Documents folder's database with the Library
// "Travel" and its two files. The test sends that Library, then a single file, then a text, and
// receives each into a second Documents folder, using the first output line of "send" as the code.
// download-list prints each link of a listing page with its title after a tab.
struct TransferToolRun {
  int exitCode = -1;
  QStringList lines;
  std::string errors;
};

// Runs quon-tool while this process's event loop serves the fake.
TransferToolRun RunTool(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(QUON_TOOL), arguments);
  // Polling with RunUntil keeps the event loop turning so the fake can answer the child. After 60
  // seconds the expectation fails, and whatever the child wrote is still collected.
  EXPECT_TRUE(test::RunUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
  TransferToolRun run;
  run.exitCode = process.exitCode();
  // SkipEmptyParts drops the empty piece left by the final newline.
  run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  run.errors = process.readAllStandardError().toStdString();
  return run;
}

class ToolTransfers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is given the build's transfer key, since none of the command lines here pass one.
    fake.accessKey = QByteArray(build_values::kTransferAccessKey);
    // The database is open only during SetUp. It closes when store goes out of scope, before any
    // tool run opens the same file.
    PlovexDatabase store(test::StoreAt(from.filePath("quon.db")));
    const Library library = Await(store.addLibrary("Travel"));
    for (const char* name : {"Packing", "Route"}) {
      SavedText::Fields f;
      f.libraryId = library.id();
      f.name = name;
      f.blocks = {QuonContentBlock::textBlock(QStringLiteral("%1 notes").arg(name))};
      Await(store.addSavedText(SavedText(f)));
    }
  }
  // Added to every send and receive so that the tool talks to the fake.
  QStringList service() const { return {"--service", fake.base().toString()}; }

  FakeTransferService fake;
  QTemporaryDir from, to, saved;
};

TEST_F(ToolTransfers, SendAndReceiveALibraryAFileAndAText) {
  TransferToolRun sent = RunTool(QStringList{"send", "--documents", from.path(), "--library", "Travel"} + service());
  ASSERT_EQ(sent.exitCode, 0) << sent.errors;
  ASSERT_EQ(sent.lines.size(), 2);
  // The first output line is the 6-character code that is passed to "receive". The second line
  // begins "The code ".
  EXPECT_EQ(sent.lines[0].size(), 6);
  EXPECT_TRUE(sent.lines[1].startsWith("The code ")) << S(sent.lines[1]);
  // The upload's file name comes from the Library's name.
  EXPECT_EQ(fake.requests.back().header("X-QUON-Filename"), "Travel.quon");

  TransferToolRun received =
      RunTool(QStringList{"receive", sent.lines[0], "--documents", to.path(), "--save-to", saved.path()} + service());
  ASSERT_EQ(received.exitCode, 0) << received.errors;
  EXPECT_EQ(S(received.lines.last()), "2 files received successfully.");
  // No payload is left on the fake, so the receive confirmed the transfer and the service deleted
  // it.
  EXPECT_TRUE(fake.payloads.empty());
  {
    PlovexDatabase store(test::StoreAt(to.filePath("quon.db")));
    QStringList names;
    for (const SavedText& file : Await(store.getSavedTexts())) names.append(file.name());
    names.sort();
    EXPECT_EQ(names, QStringList({"Packing", "Route"}));
  }

  const QString report = from.filePath("report 1.pdf");
  test::WriteAll(report, "%PDF-1.4 report");
  sent = RunTool(QStringList{"send", "--documents", from.path(), "--file", report} + service());
  ASSERT_EQ(sent.exitCode, 0) << sent.errors;
  // A plain file from --file is uploaded as an "external" transfer.
  EXPECT_EQ(fake.requests.back().header("X-QUON-Transfer-Type"), "external");
  received = RunTool(QStringList{"receive", sent.lines[0], "--documents", to.path(), "--save-to", saved.path()} + service());
  ASSERT_EQ(received.exitCode, 0) << received.errors;
  EXPECT_EQ(test::ReadAll(saved.filePath("report 1.pdf")), "%PDF-1.4 report");

  sent = RunTool(QStringList{"send", "--documents", from.path(), "--text", "Grüße\nzwei"} + service());
  ASSERT_EQ(sent.exitCode, 0) << sent.errors;
  EXPECT_EQ(fake.requests.back().header("X-QUON-Filename"), "Clipboard Text.quon");
  received = RunTool(QStringList{"receive", sent.lines[0], "--documents", to.path(), "--save-to", saved.path()} + service());
  ASSERT_EQ(received.exitCode, 0) << received.errors;
  // A received text is printed line by line, followed by the clipboard notice.
  EXPECT_EQ(received.lines, QStringList({"Grüße", "zwei", "Received text copied to clipboard."}));

  // A code that is gone.
  received = RunTool(QStringList{"receive", sent.lines[0], "--documents", to.path(), "--save-to", saved.path()} + service());
  // The payload was deleted after the first receive, so the same code now fails with exit code 1.
  EXPECT_EQ(received.exitCode, 1);
  EXPECT_EQ(S(received.lines.last()), "That code is not known here.");
}

TEST_F(ToolTransfers, DownloadList) {
  fake.pages["/libs/"] = FakeTransferService::Reply{
      200, {}, R"(<a href="One.quon">1</a><a href="http://127.0.0.1:1/libs/Two%20B.quon">2</a>)", false};
  // The URL is given without a trailing slash, and the listing is still found at /libs/.
  const TransferToolRun run = RunTool({"download-list", fake.url("/libs").toString()});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // The relative link is resolved against the page, the other is kept as written, and each title
  // is percent-decoded.
  EXPECT_EQ(run.lines, QStringList({fake.url("/libs/One.quon").toString(QUrl::FullyEncoded) + "\tOne.quon",
                                    "http://127.0.0.1:1/libs/Two%20B.quon\tTwo B.quon"}));
  // A non-http scheme is refused with exit code 1.
  EXPECT_EQ(RunTool({"download-list", "ftp://127.0.0.1/"}).exitCode, 1);
}

}  // namespace
}  // namespace marrowvane
