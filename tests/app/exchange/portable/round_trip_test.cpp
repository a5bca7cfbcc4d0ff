// A Library exported with quon-tool and imported into a fresh store, on the same code
// paths as the screens.
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

#include "app/core/store/plovex_database.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::S;
using test::Sha256;
using test::Tool;
using test::ToolRun;


// The media path of |block| whatever its kind; empty for text.
QString MediaPath(const QuonContentBlock& block) {
  // Checks the image, PDF, audio and video paths in that order and returns the first non-empty
  // one, so a block is treated as media if any one of the four is set.
  for (const QString* path : {&block.imagePath(), &block.pdfPath(), &block.audioPath(), &block.videoPath()})
    if (!path->isEmpty()) return *path;
  return {};
}

// Uses three temporary folders: source holds the exported store and its media, target is the fresh
// store the document is imported into, and out holds the .quon documents the tool writes.
class RoundTrip : public ::testing::Test {
 protected:
  // Writes the bytes to source/folder/name and returns that absolute path, so a block made from it
  // points at a real file that the exporter can read.
  QString stored(const char* folder, const char* name, const QByteArray& bytes) {
    const QString path = source.path() + "/" + folder + "/" + name;
    test::WriteAll(path, bytes);
    return path;
  }

  // The fixture Library: text, image, inline PDF with an empty title, audio, video, a
  // block whose media file is missing, and a File stored before blocks existed.
  QList<SavedText> makeLibrary() {
    // The store sits in the source folder because the tool's --documents argument is where it
    // looks for quon.db and the media folders.
    PlovexDatabase store(test::StoreAt(source.path() + "/quon.db"));
    const Library library = Await(store.addLibrary("Round Trip"));
    // Fills in the Library, name and blocks common to every File, lets change set the rest, and
    // returns the row as stored so tests can compare it with the imported copy.
    auto file = [&](const char* name, QList<QuonContentBlock> blocks, auto change) {
      SavedText::Fields f;
      f.libraryId = library.id();
      f.name = name;
      f.blocks = std::move(blocks);
      change(f);
      return Await(store.addSavedText(SavedText(f)));
    };
    // The video is much larger than the other media and its bytes vary with position, so a
    // truncated or shuffled copy would fail the SHA-256 comparison below.
    QByteArray video(300000, 'v');
    for (int i = 0; i < video.size(); ++i) video[i] = char(i * 31 + i / 977);
    QList<SavedText> files;
    files << file("Text only", {QuonContentBlock::textBlock("Just words")}, [](SavedText::Fields& f) { f.content = "Just words"; });
    // Covers every media kind in one File; the sixth block names a file that is never written,
    // which is the case the import must drop.
    files << file("Media",
                  {QuonContentBlock::textBlock("Before"),
                   QuonContentBlock::imageBlock(stored("quon_images", "quon_1_2.png", "\x89PNG image bytes")),
                   QuonContentBlock::pdfBlock(stored("quon_pdfs", "quon_3_report.pdf", "%PDF-1.4 body"), "", "inline"),
                   QuonContentBlock::audioBlock(stored("quon_audio", "quon_4_voice.m4a", "audio bytes")),
                   QuonContentBlock::videoBlock(stored("quon_videos", "quon_5_clip.mp4", video)),
                   QuonContentBlock::imageBlock(source.path() + "/quon_images/quon_6_deleted.png"),
                   QuonContentBlock::textBlock("After")},
                  [](SavedText::Fields& f) {
                    f.content = "Before\n\nAfter";
                    f.folder = "Work";
                    f.folder2 = "2024";
                  });
    // Blocks are left empty and the image is set only through the older imagePath field, so the
    // export has to build its blocks from that field.
    files << file("Legacy", {}, [&](SavedText::Fields& f) {
      f.imagePath = stored("quon_images", "legacy.jpg", "JPEG bytes");
      f.content = "Old content";
    });
    // A locked File of type list checks that isLocked and fileType survive the trip.
    files << file("Signed list", {QuonContentBlock::textBlock("[ ] milk")}, [](SavedText::Fields& f) {
      f.content = "[ ] milk";
      f.isLocked = true;
      f.fileType = "list";
    });
    return files;
  }

  QTemporaryDir source, target, out;
};

TEST_F(RoundTrip, ALibraryComesBackWithItsMedia) {
  const QList<SavedText> original = makeLibrary();
  const QString document = out.path() + "/Round_Trip.quon";
  // Exports the whole Library by name; the count in the message is the four Files made by
  // makeLibrary.
  const ToolRun exported = Tool({"export", "--documents", source.path(), "--library", "Round Trip", document});
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_EQ(exported.out, "4 files exported successfully.");

  // Import times bracket the import, so createdAt and updatedAt must be set when the rows are
  // inserted, not copied from the source.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const ToolRun imported = Tool({"import", document, "--documents", target.path()});
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  EXPECT_EQ(imported.exitCode, 0);
  EXPECT_EQ(imported.out, "4 files imported successfully.");

  PlovexDatabase store(test::StoreAt(target.path() + "/quon.db"));
  const QList<Library> libraries = Await(store.getLibraries());
  // The target store already holds a Library of its own before the import, so the imported Library
  // comes second.
  ASSERT_EQ(libraries.size(), 2);
  EXPECT_EQ(S(libraries[1].name()), "Round Trip");
  const QList<SavedText> files = Await(store.getSavedTexts());
  ASSERT_EQ(files.size(), original.size());
  // Copies are matched to originals by name because the order of getSavedTexts is not relied on;
  // the four fixture names are distinct.
  for (const SavedText& copy : files) {
    SCOPED_TRACE(S(copy.name()));
    const SavedText* from = nullptr;
    for (const SavedText& file : original)
      if (file.name() == copy.name()) from = &file;
    ASSERT_TRUE(from);
    EXPECT_EQ(copy.libraryId(), libraries[1].id());
    // A whole-Library import keeps each File's quonFileId, unlike an append.
    EXPECT_EQ(copy.quonFileId(), from->quonFileId());
    EXPECT_EQ(copy.folder(), from->folder());
    EXPECT_EQ(copy.folder2(), from->folder2());
    EXPECT_EQ(copy.isLocked(), from->isLocked());
    EXPECT_EQ(copy.fileType(), from->fileType());
    EXPECT_EQ(copy.content(), from->content());
    EXPECT_GE(copy.createdAt(), before);
    EXPECT_LE(copy.updatedAt(), after);

    // The same blocks, except the one whose media file was missing.
    QList<QuonContentBlock> expected;
    // A block without a media path is expected only if it is text, and a media block only if its
    // source file exists. For Media that keeps six of its seven blocks, dropping the deleted
    // image. For Legacy the expected block comes from effectiveBlocks.
    for (const QuonContentBlock& block : from->effectiveBlocks())
      if (MediaPath(block).isEmpty() ? block.type() == "text" : QFileInfo::exists(MediaPath(block))) expected.append(block);
    ASSERT_EQ(copy.blocks().size(), expected.size());
    for (qsizetype j = 0; j < expected.size(); ++j) {
      const QuonContentBlock& a = expected[j];
      const QuonContentBlock& b = copy.blocks()[j];
      EXPECT_EQ(a.type(), b.type());
      EXPECT_EQ(a.text(), b.text());
      EXPECT_EQ(a.pdfTitle(), b.pdfTitle());
      EXPECT_EQ(a.pdfDisplay(), b.pdfDisplay());
      if (!MediaPath(a).isEmpty()) {
        // Imported media must be copied into the target's quon_ folders under an import_
        // subfolder, and matched by content hash because the paths differ.
        EXPECT_TRUE(MediaPath(b).startsWith(target.path() + "/quon_")) << S(MediaPath(b));
        EXPECT_TRUE(MediaPath(b).contains("/import_"));
        EXPECT_EQ(Sha256(test::ReadAll(MediaPath(b))), Sha256(test::ReadAll(MediaPath(a))));
      }
    }
    if (copy.name() == "Legacy") {
      // For the File that had no blocks, the old imagePath field must point at the same file as
      // its first imported block.
      EXPECT_EQ(copy.imagePath(), copy.blocks()[0].imagePath());
    }
  }
}

// Exports a folder, a single File and the whole Library. It then shows that only a Library
// document can be appended, and that appending keeps names unique inside folders.
TEST_F(RoundTrip, FoldersFilesAndAppendThroughTheTool) {
  makeLibrary();
  const QString folder = out.path() + "/folder.quon";
  // The folder is given in lower case while the File's folders are Work and 2024; exactly one File
  // is still exported.
  EXPECT_EQ(Tool({"export", "--documents", source.path(), "--library", "Round Trip", "--folder", "work/2024", folder}).out,
            "1 file exported successfully.");
  const QString single = out.path() + "/single.quon";
  EXPECT_EQ(Tool({"export", "--documents", source.path(), "--library", "Round Trip", "--file", "Legacy", single}).out,
            "1 file exported successfully.");
  const QString library = out.path() + "/library.quon";
  Tool({"export", "--documents", source.path(), "--library", "Round Trip", library});

  EXPECT_EQ(Tool({"import", folder, "--documents", target.path()}).out, "1 file imported successfully.");
  // An append of a document holding a single File is refused, with exit code 1.
  const ToolRun refused = Tool({"import", single, "--documents", target.path(), "--append"});
  EXPECT_EQ(refused.out, "Could not append library: Select an exported QUON library.");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(Tool({"import", library, "--documents", target.path(), "--append"}).out, "4 files appended successfully.");

  PlovexDatabase store(test::StoreAt(target.path() + "/quon.db"));
  QStringList placed;
  for (const SavedText& file : Await(store.getSavedTexts())) placed.append(file.folder() + "/" + file.folder2() + "/" + file.name());
  placed.sort();
  // Files with no folders sort first as //name. The folder import is placed as work/2024, the
  // spelling given to --folder. The appended Media then goes to Work/2024, where the existing name
  // still counts as taken despite the case difference, so it gets the counter.
  EXPECT_EQ(placed, QStringList({"//Legacy", "//Signed list", "//Text only", "Work/2024/Media (2)", "work/2024/Media"}))
      << S(placed.join(", "));
}

// An unknown Library name fails with exit code 1 and a message on the error stream. An import with
// no document argument fails with exit code 2 instead.
TEST(QuonTool, RefusesWhatItCannotDo) {
  QTemporaryDir documents;
  const ToolRun run = Tool({"export", "--documents", documents.path(), "--library", "Nope", documents.path() + "/x.quon"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "No library named \"Nope\".");
  EXPECT_EQ(Tool({"import", "--documents", documents.path()}).exitCode, 2);
}

}  // namespace
}  // namespace marrowvane
