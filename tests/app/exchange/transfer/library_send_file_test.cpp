// The temporary file of a Library send: the same bytes as the in-memory writer,
// created exclusively and owner-only, gone after a failure.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/exchange/transfer/library_send_file.h"
#include "tests/app/exchange/exchange_test_support.h"

namespace marrowvane {
namespace {

using test::Q;
using test::S;

class LibrarySendFile : public ::testing::Test {
 protected:
  void SetUp() override { setTransferReadChunkSize(6); }  // the Base64 seams run
  void TearDown() override { setTransferReadChunkSize(3 * 1024 * 1024); }

  QList<SavedText> files() {
    test::WriteAll(folder.filePath("quon_1.png"), QByteArray(1000, 'p'));
    test::WriteAll(folder.filePath("quon_2.pdf"), "%PDF-1.4 small");
    QList<SavedText> all;
    for (int i = 0; i < 3; ++i) {
      SavedText::Fields f;
      f.quonFileId = QStringLiteral("quon_%1_00000000aaaaaaaa").arg(i);
      f.name = QStringLiteral("File %1 \"é\"").arg(i);
      f.folder = i == 1 ? "Work" : "";
      f.blocks = {QuonContentBlock::textBlock(QStringLiteral("text %1").arg(i)),
                  QuonContentBlock::imageBlock(folder.filePath("quon_1.png")),
                  QuonContentBlock::pdfBlock(folder.filePath("quon_2.pdf"), "Doc", "open")};
      all.append(SavedText(f));
    }
    return all;
  }
  TransferHeader header() const {
    return TransferHeader{"Lib", "Lib", "library", "", "", "quonlib_1_00000000bbbbbbbb", "2026-01-02T03:04:05.678Z"};
  }

  QTemporaryDir folder;
};

TEST_F(LibrarySendFile, SameBytesAsTheDocumentInMemory) {
  const QString path = librarySendFilePath(folder.path(), 1'700'000'000'123'456);
  EXPECT_EQ(path, folder.path() + "/quon_send_1700000000123456.quon");
  std::vector<int> progress;
  writeLibrarySendFile(path, header(), files(), [&](int written) { progress.push_back(written); });
  QByteArray memory;
  writeTransferDocument(byteArraySink(memory), header(), files());
  EXPECT_EQ(test::ReadAll(path), memory);
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LibrarySendFile, NeverWritesIntoWhatIsThere) {
  // A file or a planted link at the name is refused and left alone.
  const QString taken = folder.filePath("quon_send_1.quon");
  test::WriteAll(taken, "someone else's");
  EXPECT_THROW(writeLibrarySendFile(taken, header(), files()), std::runtime_error);
  EXPECT_EQ(test::ReadAll(taken), "someone else's");
  const QString target = folder.filePath("target");
  test::WriteAll(target, "target");
  const QString link = folder.filePath("quon_send_2.quon");
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_THROW(writeLibrarySendFile(link, header(), files()), std::runtime_error);
  EXPECT_EQ(test::ReadAll(target), "target");

  // A File whose media cannot be read midway: nothing is left behind.
  QList<SavedText> broken = files();
  const QString unreadable = folder.filePath("unreadable.png");
  ASSERT_TRUE(QDir().mkdir(unreadable));  // a folder where a picture should be
  broken.append(SavedText(SavedText::Fields{.name = "Broken", .blocks = {QuonContentBlock::imageBlock(unreadable)}}));
  const QString path = folder.filePath("quon_send_3.quon");
  EXPECT_THROW(writeLibrarySendFile(path, header(), broken), std::runtime_error);
  EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
}  // namespace marrowvane
