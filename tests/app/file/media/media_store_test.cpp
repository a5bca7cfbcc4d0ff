/*
 * Tests the media store, which copies or writes media into one folder per kind under a documents
 * folder and hands back the stored path. The first two tests cover the pure naming rules. The
 * fixture then builds stores over two temporary folders: one stands for the documents root, which
 * is created only on the first write, and one holds the source files. Its clock counts up by one
 * per call and its random part is fixed, so every stored name can be predicted exactly. The
 * remaining tests cover naming, collisions, failed writes, sub-folders named by other writers,
 * copy progress and deletion.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

#include "app/file/media/media_store.h"

namespace marrowvane {
namespace {

// One row: the kind picks the fallback name, the source path goes in, and the expected stored name
// comes out.
struct NameCase {
  MediaKind kind;
  QString source;
  QString stored;
};

TEST(MediaStoreNames, SanitisesTheSourcesBaseNameOnly) {
  // Only the text after the last '/' or '\' is kept, on any platform. Blanks, brackets and
  // non-ASCII letters each become '_', so "My Report (2)" turns into "My_Report__2_", while a run
  // of blanks or tabs becomes a single '_'. An empty base name falls back per kind: "document.pdf"
  // for a PDF, but "audio" and "video" with no extension.
  const std::vector<NameCase> cases = {
      {MediaKind::Pdf, QStringLiteral("C:\\Docs\\My Report (2).pdf"), QStringLiteral("My_Report__2_.pdf")},
      {MediaKind::Audio, QStringLiteral("/home/ada/\u00e9t\u00e9.mp3"), QStringLiteral("_t_.mp3")},
      // A character outside the basic plane is one character, one "_".
      {MediaKind::Audio, QStringLiteral("/music/\U0001F600 song.ogg"), QStringLiteral("__song.ogg")},
      {MediaKind::Video, QStringLiteral("/v/two   blanks\tand tab.mp4"), QStringLiteral("two_blanks_and_tab.mp4")},
      // Empty base names.
      {MediaKind::Pdf, QStringLiteral("C:\\Docs\\"), QStringLiteral("document.pdf")},
      {MediaKind::Audio, QString(), QStringLiteral("audio")},
      {MediaKind::Video, QStringLiteral("/videos/"), QStringLiteral("video")},
      // Names holding "../" keep only what follows the last separator.
      {MediaKind::Pdf, QStringLiteral("/tmp/x/../../etc/passwd"), QStringLiteral("passwd")},
      {MediaKind::Pdf, QStringLiteral("..\\..\\evil.pdf"), QStringLiteral("evil.pdf")},
      {MediaKind::Pdf, QStringLiteral("/tmp/.."), QStringLiteral("..")},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(MediaStore::sanitizedBaseName(c.kind, c.source), c.stored) << c.source.toStdString();
}

// A title is no path: its separators are characters like any other, and nothing is
// cut off. Same character rule as above.
TEST(MediaStoreNames, SanitisesAWholeTitle) {
  // Unlike a base name, an empty title stays empty instead of falling back. "2/3: " becomes
  // "2_3__" because the slash, the colon and the blank are each replaced.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("Lease 2/3: final_signed.pdf"), QStringLiteral("Lease_2_3__final_signed.pdf")},
      {QStringLiteral("..\\deed"), QStringLiteral(".._deed")},
      {QStringLiteral("\U0001F600 deed"), QStringLiteral("__deed")},
      {QString(), QString()},
  };
  for (const auto& [title, stored] : cases)
    EXPECT_EQ(MediaStore::sanitizedTitle(title), stored) << title.toStdString();
}

// Each test gets fresh temporary folders. The counter in micros_ lives in the fixture, so every
// store() made within one test draws from the same clock.
class MediaStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(documents_.isValid());
    ASSERT_TRUE(sources_.isValid());
  }

  // An empty clock means the fixture's counter is used.
  MediaStore store(std::function<qint64()> clock = {}) {
    MediaStore::Options options;
    options.documentsFolder = documents_.path() + QStringLiteral("/Documents");  // missing until the first write
    // Returns the counter and then adds one, so the first name made in a test carries
    // 1712345678901234 and the next carries that value plus one.
    options.clock.nowMicros = clock ? clock : [this] { return micros_++; };
    // A fixed random part keeps every name predictable, so only the clock makes two names differ.
    options.clock.random32 = [] { return quint32(4294967295u); };
    return MediaStore(options);
  }

  // Writes a source file among the sources and returns its path. An open failure is recorded, but
  // the path is still returned.
  QString source(const QString& name, const QByteArray& bytes) {
    const QString path = sources_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // An unreadable file reads as empty bytes, which then fails the comparison.
  static QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QString folder(MediaKind kind) const {
    return documents_.path() + QStringLiteral("/Documents/") + MediaStore::folderName(kind);
  }

  QTemporaryDir documents_, sources_;
  qint64 micros_ = 1712345678901234;
};

TEST_F(MediaStoreTest, ImageNamesEndInPngWhateverTheBytesHold) {
  // Making a name takes one clock reading, so the image stored next, even through a fresh store,
  // gets the counter plus one. The bytes are written unchanged, and the name still ends in .png.
  EXPECT_EQ(store().newImageFileName(), QStringLiteral("quon_1712345678901234_4294967295.png"));
  const QString path = store().storeImage("\xff\xd8 jpeg bytes");
  EXPECT_EQ(path, folder(MediaKind::Image) + QStringLiteral("/quon_1712345678901235_4294967295.png"));
  EXPECT_EQ(read(path), QByteArray("\xff\xd8 jpeg bytes"));
}

TEST_F(MediaStoreTest, CopiesIntoTheKindsFolderMadeWhenMissingAndLeavesTheSource) {
  // The stored name is the prefix, the clock reading and the sanitised base name. The PDF folder
  // did not exist before this call, and the source must survive the copy.
  const QString chosen = source(QStringLiteral("My Report (2).pdf"), "%PDF-1.4 report");
  const QString path = store().storeCopy(MediaKind::Pdf, chosen);
  EXPECT_EQ(path, folder(MediaKind::Pdf) + QStringLiteral("/quon_1712345678901234_My_Report__2_.pdf"));
  EXPECT_EQ(read(path), QByteArray("%PDF-1.4 report"));
  EXPECT_TRUE(QFileInfo::exists(chosen));
  // Audio and video copies each land in their own kind's folder.
  for (MediaKind kind : {MediaKind::Audio, MediaKind::Video}) {
    const QString copy = store().storeCopy(kind, chosen);
    EXPECT_EQ(QFileInfo(copy).absolutePath(), folder(kind));
  }
}

TEST_F(MediaStoreTest, ATakenNameIsNeverOverwrittenTheClockIsTakenAgain) {
  // The clock stands still for the first two names.
  std::vector<qint64> times = {5, 5, 6};
  // The index is clamped to the last entry, so every call after the third keeps returning 6.
  size_t next = 0;
  MediaStore media = store([&] { return times[std::min(next++, times.size() - 1)]; });
  const QString first = media.storeImage("first");
  // The second name, made at 5, is already taken by the first file. Instead of overwriting it, the
  // store reads the clock again and gets 6.
  const QString second = media.storeImage("second");
  EXPECT_NE(first, second);
  EXPECT_EQ(read(first), QByteArray("first"));
  EXPECT_EQ(read(second), QByteArray("second"));
  EXPECT_TRUE(second.endsWith(QStringLiteral("/quon_6_4294967295.png")));
}

TEST_F(MediaStoreTest, AFailedCopyLeavesNothingBehind) {
  const QString gone = sources_.filePath(QStringLiteral("gone.mp4"));
  // The error names only the source's base name and adds the system's error text.
  try {
    store().storeCopy(MediaKind::Video, gone);
    FAIL() << "copied a missing file";
  } catch (const MediaStoreError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot read \"gone.mp4\": No such file or directory");
  }
  // No partly written or empty file may stay in the video folder after a failed copy.
  EXPECT_TRUE(QDir(folder(MediaKind::Video)).entryList(QDir::Files).isEmpty());
  // A folder is not a file to copy either.
  EXPECT_THROW(store().storeCopy(MediaKind::Video, sources_.path()), MediaStoreError);
  EXPECT_TRUE(QDir(folder(MediaKind::Video)).entryList(QDir::Files).isEmpty());
}

TEST_F(MediaStoreTest, AFolderThatCannotBeMadeFailsTheWrite) {
  // A plain file is placed where the images folder would be made, so creating that folder must
  // fail.
  QDir().mkpath(documents_.path() + QStringLiteral("/Documents"));
  QFile blocker(folder(MediaKind::Image));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  try {
    store().storeImage("png");
    FAIL() << "wrote through a file";
  } catch (const MediaStoreError& error) {
    // The message names the folder by its own name, not by its full path.
    EXPECT_EQ(std::string(error.what()), "Cannot create the folder \"quon_images\"");
  }
}

TEST_F(MediaStoreTest, OtherWritersNameTheirFilesInsideOneSubFolder) {
  const MediaStore media = store();
  // Here the caller names the file and a sub-folder, and neither gets the prefix or the clock: the
  // path is the kind's folder, then the sub-folder, then the name as given.
  const QString path = media.writeBytes(MediaKind::Image, "png", QStringLiteral("photo.png"), QStringLiteral("import_42"));
  EXPECT_EQ(path, folder(MediaKind::Image) + QStringLiteral("/import_42/photo.png"));
  const QString chosen = source(QStringLiteral("a.pdf"), "pdf");
  EXPECT_EQ(media.copyFile(MediaKind::Pdf, chosen, QStringLiteral("doc.pdf"), QStringLiteral("restore_1")),
            folder(MediaKind::Pdf) + QStringLiteral("/restore_1/doc.pdf"));
  // A name that is taken is refused, and the file there stays as it was.
  EXPECT_THROW(media.writeBytes(MediaKind::Image, "other", QStringLiteral("photo.png"), QStringLiteral("import_42")),
               MediaStoreError);
  // Writing again under a name that exists throws, and the earlier bytes are still there.
  EXPECT_EQ(read(path), QByteArray("png"));
  // Names that are not one path component never reach the disk.
  for (const QString& bad : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b")}) {
    // Each bad value is tried both as the sub-folder and as the file name. "../x" under the images
    // folder would reach Documents/x, which the check below shows was never made.
    EXPECT_THROW(media.writeBytes(MediaKind::Image, "x", QStringLiteral("ok.png"), bad), MediaStoreError);
    EXPECT_THROW(media.writeBytes(MediaKind::Image, "x", bad), MediaStoreError);
  }
  EXPECT_FALSE(QFileInfo::exists(documents_.path() + QStringLiteral("/Documents/x")));
}

TEST_F(MediaStoreTest, CopyReportsItsProgress) {
  // The chunk size is shared by every store, so it is shrunk for this one copy and set back to 4
  // MiB right after.
  MediaStore::setCopyChunkSize(4);
  const QString chosen = source(QStringLiteral("ten.wav"), "0123456789");
  std::vector<qint64> seen;
  store().storeCopy(MediaKind::Audio, chosen, [&](qint64 done) { seen.push_back(done); });
  MediaStore::setCopyChunkSize(4 * 1024 * 1024);
  // Ten bytes in chunks of four report the running total after each chunk: 4, then 8, then 10.
  EXPECT_EQ(seen, (std::vector<qint64>{4, 8, 10}));
}

TEST_F(MediaStoreTest, DeleteIfPresentSwallowsEverything) {
  const QString kept = source(QStringLiteral("keep.txt"), "x");
  // An empty path, a missing file and a folder each pass without an error; only the regular file
  // is removed.
  MediaStore::deleteIfPresent(QString());
  MediaStore::deleteIfPresent(sources_.filePath(QStringLiteral("missing")));
  MediaStore::deleteIfPresent(sources_.path());  // a folder stays
  EXPECT_TRUE(QFileInfo(sources_.path()).isDir());
  MediaStore::deleteIfPresent(kept);
  EXPECT_FALSE(QFileInfo::exists(kept));
}

}  // namespace
}  // namespace marrowvane
