// A whole installation backed up with quon-tool and restored into a fresh one, on the
// same code paths as the screens.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

#include "backup_test_support.h"

namespace marrowvane {
namespace {

using test::Installation;
using test::MediaPathOf;
using test::S;
using test::Sha256;
using test::Tool;
using test::ToolRun;


// The blocks a restore gives |file|: its effective blocks without "signed_source" and
// without media whose file is gone; one empty text block when none is left.
QList<QuonContentBlock> Travelling(const SavedText& file) {
  // Collects the expected blocks in their stored order, so index b here must match index b of the
  // restored File.
  QList<QuonContentBlock> blocks;
  for (const QuonContentBlock& block : file.effectiveBlocks()) {
    // The backup writer leaves "signed_source" blocks out, so a restored File never has them.
    if (block.type() == u"signed_source") continue;
    // A media block counts only while its file still exists. FillSample's "quon_6_deleted.png"
    // image is never written, so it drops out of "Media".
    if (block.type() != u"text" && !QFileInfo::exists(MediaPathOf(block))) continue;
    blocks.append(block);
  }
  // "Only missing" loses its one video block here. The restore then builds a single empty text
  // block for it, so this mirrors that.
  if (blocks.isEmpty()) blocks.append(QuonContentBlock::textBlock({}));
  return blocks;
}

// Compares Files pairwise by index, so both lists must come back in the same order. The row id
// only has to exist, because a restore inserts new rows rather than keeping the old ids.
void ExpectRestored(const QList<SavedText>& sources, const QList<SavedText>& restored, const QString& documents) {
  ASSERT_EQ(restored.size(), sources.size());
  for (qsizetype i = 0; i < sources.size(); ++i) {
    const SavedText& was = sources[i];
    const SavedText& now = restored[i];
    SCOPED_TRACE(S(was.name()));
    EXPECT_NE(now.id(), std::nullopt);
    EXPECT_EQ(now.quonFileId(), was.quonFileId());
    EXPECT_EQ(now.libraryId(), was.libraryId());
    EXPECT_EQ(now.name(), was.name());
    EXPECT_EQ(now.content(), was.content());
    EXPECT_EQ(now.folder(), was.folder());
    EXPECT_EQ(now.folder2(), was.folder2());
    EXPECT_EQ(now.createdAt(), was.createdAt());
    EXPECT_EQ(now.updatedAt(), was.updatedAt());
    EXPECT_EQ(now.isLocked(), was.isLocked());
    EXPECT_EQ(now.fileType(), was.fileType());
    const QList<QuonContentBlock> expected = Travelling(was);
    ASSERT_EQ(now.blocks().size(), expected.size());
    // Remembers the first restored image block's path. The File's imagePath must equal it, or be
    // empty when the File has no image.
    QString firstImage;
    for (qsizetype b = 0; b < expected.size(); ++b) {
      const QuonContentBlock& block = now.blocks()[b];
      EXPECT_EQ(block.type(), expected[b].type());
      EXPECT_EQ(block.text(), expected[b].text());
      EXPECT_EQ(block.pdfTitle(), expected[b].pdfTitle());
      EXPECT_EQ(block.pdfDisplay(), expected[b].pdfDisplay());
      if (block.type() == u"text") continue;
      const QString path = MediaPathOf(block);
      if (block.type() == u"image" && firstImage.isEmpty()) firstImage = path;
      // Media land under the Documents folder in a "quon_" kind folder, one level below a set
      // folder whose name starts with "restore_".
      EXPECT_TRUE(path.startsWith(documents + "/quon_")) << S(path);
      EXPECT_TRUE(path.section(u'/', -2, -2).startsWith("restore_")) << S(path);
      // The restored bytes must hash the same as the source file that the expected block points
      // to.
      EXPECT_EQ(Sha256(test::ReadAll(path)), Sha256(test::ReadAll(MediaPathOf(expected[b]))));
    }
    EXPECT_EQ(now.imagePath(), firstImage);
  }
}

TEST(BackupRoundTrip, IntoAFreshInstallation) {
  QTemporaryDir root;
  Installation source(root.path() + "/source");
  test::FillSample(source);
  const QString backup = root.path() + "/all.quonbackup";
  // Runs quon-tool's backup command against the source's Documents folder. This is the same path
  // the screens use.
  const ToolRun written = Tool({"backup", "--documents", source.documents(), backup});
  ASSERT_EQ(written.exitCode, 0) << written.out << written.errors;
  EXPECT_EQ(written.out, "QUON backup saved successfully.");

  const QString fresh = root.path() + "/fresh";
  // Restores into a folder that does not exist yet, so the tool has to create the whole
  // installation.
  const ToolRun read = Tool({"restore", "--documents", fresh, backup});
  ASSERT_EQ(read.exitCode, 0) << read.out << read.errors;
  EXPECT_EQ(read.out, "QUON restored successfully.");

  // Opens the restored store the same way the source was opened, so reads go through the same
  // store code.
  Installation target(fresh);
  // Libraries keep their ids (with the gap); settings come back as they were.
  EXPECT_EQ(target.libraries(), source.libraries());
  EXPECT_EQ(target.settings(), source.settings());
  ExpectRestored(source.files(), target.files(), fresh);

  // Restoring again adds a second set of folders; only the newer one is referred to.
  ASSERT_EQ(Tool({"restore", "--documents", fresh, backup}).exitCode, 0);
  // Lists the "restore_*" set folders under quon_videos, sorted by name, so the newer set should
  // come last.
  const QStringList sets = QDir(fresh + "/quon_videos").entryList({"restore_*"}, QDir::Dirs, QDir::Name);
  ASSERT_EQ(sets.size(), 2);
  // The second restore replaces the rows, so the File comparison must hold again unchanged.
  ExpectRestored(source.files(), target.files(), fresh);
  for (const SavedText& file : target.files())
    for (const QuonContentBlock& block : file.blocks())
      if (block.type() == u"video") {
        // Each video block must point into the last set folder. The earlier set stays on disk, but
        // no row refers to it.
        EXPECT_EQ(MediaPathOf(block).section(u'/', -2, -2), sets.last());
      }
}

// A portable-format file given to restore makes the tool exit with 1 and print the failure on its
// standard output.
TEST(BackupRoundTrip, TheToolPrintsTheFailure) {
  QTemporaryDir root;
  const QString other = root.path() + "/other.quonbackup";
  test::WriteAll(other, R"({"format":"QUON_TRANSFER","items":[{"name":"A"}]})");
  const ToolRun run = Tool({"restore", "--documents", root.path() + "/documents", other});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Could not restore backup: This is not a valid QUON backup.");
}

}  // namespace
}  // namespace marrowvane
