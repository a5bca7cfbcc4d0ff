/*
 * Tests TextEditorState, the widget-free model behind the editor. The state is built from a
 * library list, a number and an optional SavedText, and tests then edit its name, folders, file
 * type and blocks directly. Each test reads back change detection, folder choices, section
 * numbering, or which stored media files get queued for deletion. The helpers fileWith and editing
 * supply one fixed file and a state that edits it.
 */
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

#include "app/file/editor/text_editor_state.h"

namespace marrowvane {
namespace {

// Every file built here shares id 7, libraryId 3, name "Recipes" and type "normal", so tests vary
// only the blocks and the two folders.
SavedText fileWith(QList<QuonContentBlock> blocks, QString folder = {}, QString folder2 = {}) {
  return SavedText(SavedText::Fields{.id = 7,
                                     .quonFileId = QStringLiteral("quon_1_00000000000000aa"),
                                     .libraryId = 3,
                                     .name = QStringLiteral("Recipes"),
                                     .folder = std::move(folder),
                                     .folder2 = std::move(folder2),
                                     .blocks = std::move(blocks),
                                     .fileType = QStringLiteral("normal")});
}

// The library list holds just this file, and the number passed is 3, the same as the file's
// libraryId; the file itself is the one being edited.
TextEditorState editing(const SavedText& file) { return TextEditorState({{file}, 3, file}); }

// With no file to edit, the state still holds one empty text block, uses the type "normal", and
// counts as unchanged.
TEST(TextEditorState, ANewFileStartsWithOneEmptyTextSection) {
  TextEditorState state({{}, 1, std::nullopt});
  ASSERT_EQ(state.blocks.size(), 1);
  EXPECT_TRUE(state.blocks[0].isText());
  EXPECT_EQ(state.blocks[0].text, QString());
  EXPECT_EQ(state.initialName(), QString());
  EXPECT_EQ(state.initialFileType(), QStringLiteral("normal"));
  EXPECT_EQ(state.textSectionNumber(0), 1);
  EXPECT_FALSE(state.hasUnsavedChanges());
}

// Opening copies each stored media path into its original-path field, so an untouched block
// compares equal to the file and the state reports no unsaved changes.
TEST(TextEditorState, OpensTheFilesEffectiveBlocks) {
  const SavedText file = fileWith({QuonContentBlock::textBlock(QStringLiteral("Hello")),
                                   QuonContentBlock::imageBlock(QStringLiteral("/d/quon_images/a.png")),
                                   QuonContentBlock::pdfBlock(QStringLiteral("/d/quon_pdfs/b.pdf"), QStringLiteral("B"),
                                                              QStringLiteral("inline")),
                                   QuonContentBlock::audioBlock(QStringLiteral("/d/quon_audio/c.mp3")),
                                   QuonContentBlock::videoBlock(QStringLiteral("/d/quon_videos/d.mp4")),
                                   QuonContentBlock::signedSourceBlock(QStringLiteral("[]"))},
                                  QStringLiteral("Work"), QStringLiteral("2024"));
  TextEditorState state = editing(file);
  EXPECT_EQ(state.name, QStringLiteral("Recipes"));
  EXPECT_EQ(state.folder, QStringLiteral("Work"));
  EXPECT_EQ(state.folder2, QStringLiteral("2024"));
  ASSERT_EQ(state.blocks.size(), 6);
  // A loaded image has its path equal to its original path and carries no pending bytes; only
  // pasted or replaced images carry bytes.
  EXPECT_EQ(state.blocks[1].imagePath, state.blocks[1].originalImagePath);
  EXPECT_FALSE(state.blocks[1].pendingImageBytes);
  EXPECT_EQ(state.blocks[2].originalPdfPath, QStringLiteral("/d/quon_pdfs/b.pdf"));
  EXPECT_EQ(state.blocks[2].pdfDisplay, QStringLiteral("inline"));
  EXPECT_EQ(state.blocks[3].originalAudioPath, QStringLiteral("/d/quon_audio/c.mp3"));
  EXPECT_EQ(state.blocks[4].originalVideoPath, QStringLiteral("/d/quon_videos/d.mp4"));
  // A "signed_source" block is edited as text.
  EXPECT_TRUE(state.blocks[5].isText());
  // The block's stored source string becomes the editable text unchanged.
  EXPECT_EQ(state.blocks[5].text, QStringLiteral("[]"));
  EXPECT_FALSE(state.hasUnsavedChanges());

  // A File stored before blocks existed opens by the legacy rule.
  const SavedText legacy(SavedText::Fields{.id = 1, .name = QStringLiteral("Old"), .content = QStringLiteral("Text"),
                                           .imagePath = QStringLiteral("/d/quon_images/old.png")});
  // A file with content and an image path but no blocks opens as two blocks, with the image first
  // and the text after it.
  TextEditorState old = editing(legacy);
  ASSERT_EQ(old.blocks.size(), 2);
  EXPECT_TRUE(old.blocks[0].isImage());
  EXPECT_EQ(old.blocks[1].text, QStringLiteral("Text"));
}

// One row of the table below: a label printed on failure, the edit to apply, and the expected
// hasUnsavedChanges result.
struct ChangeCase {
  const char* what;
  std::function<void(TextEditorState&)> change;
  bool changed;
};

// Change detection compares the current fields and blocks with the opened file by value. Edits
// that end where they began, such as typing and deleting a character, moving a block down and back
// up, or adding and removing a pasted image, count as no change. A PDF title change alone is also
// not counted, while a trailing blank in the name is.
TEST(TextEditorState, UnsavedChanges) {
  const SavedText file = fileWith({QuonContentBlock::textBlock(QStringLiteral("one")),
                                   QuonContentBlock::imageBlock(QStringLiteral("/d/quon_images/a.png")),
                                   QuonContentBlock::pdfBlock(QStringLiteral("/d/quon_pdfs/b.pdf"), QStringLiteral("B"))},
                                  QStringLiteral("Work"));
  const std::vector<ChangeCase> cases = {
      {"nothing", [](TextEditorState&) {}, false},
      {"name typed and deleted again", [](TextEditorState& s) { s.name += QStringLiteral("x"); s.name.chop(1); }, false},
      {"a blank after the name (no trimming)", [](TextEditorState& s) { s.name += u' '; }, true},
      {"Folder 1", [](TextEditorState& s) { s.folder = QStringLiteral("Home"); }, true},
      {"Folder 2", [](TextEditorState& s) { s.folder2 = QStringLiteral("x"); }, true},
      {"only the File Type", [](TextEditorState& s) { s.fileType = QStringLiteral("list"); }, true},
      {"a section's text", [](TextEditorState& s) { s.blocks[0].text = QStringLiteral("two"); }, true},
      {"moved down and back up", [](TextEditorState& s) { s.moveBlock(0, 1); s.moveBlock(1, -1); }, false},
      {"moved down", [](TextEditorState& s) { s.moveBlock(0, 1); }, true},
      {"the PDF title only", [](TextEditorState& s) { s.blocks[2].pdfTitle = QStringLiteral("New"); }, false},
      {"a section added", [](TextEditorState& s) { s.appendBlock(EditableContentBlock::textBlock()); }, true},
      {"a pasted image added and removed again",
       [](TextEditorState& s) {
         s.appendBlock(EditableContentBlock::pendingImage("png"));
         // Removes the block just appended at the last index.
         s.removeBlock(int(s.blocks.size()) - 1);
       },
       false},
      {"a loaded image removed and another pasted in its place",
       [](TextEditorState& s) {
         s.removeBlock(1);
         // Inserted straight into the block list at the removed image's position, without going
         // through appendBlock.
         s.blocks.insert(1, EditableContentBlock::pendingImage("png"));
       },
       true},
      {"a loaded image removed and the same path typed back",
       [](TextEditorState& s) {
         // Copied before removal because removeBlock erases the element. The case still expects a
         // change although the list ends equal to the opened one; the removal test shows that
         // removing a loaded image queues its path.
         EditableContentBlock again = s.blocks[1];
         s.removeBlock(1);
         s.blocks.insert(1, again);
       },
       true},
  };
  // Each case starts from a fresh state, so no edit carries over into the next case.
  for (const ChangeCase& c : cases) {
    TextEditorState state = editing(file);
    c.change(state);
    EXPECT_EQ(state.hasUnsavedChanges(), c.changed) << c.what;
  }
}

// As asserted, the first-level choices trim blanks, so " Work " joins "Work". Names differing only
// in case stay apart, so "work" is listed separately. Empty names and any spelling of "unfiled"
// are dropped, and a single "Unfiled" choice with an empty value comes last. The list is ordered
// without regard to case, so "apple" comes before "Work".
TEST(TextEditorState, FolderChoices) {
  QList<SavedText> files;
  for (const auto& [folder1, folder2] : std::vector<std::pair<const char*, const char*>>{
           {"Work", "B"}, {"work", ""}, {" Work ", "a"}, {"unfiled", "UNFILED"}, {"Unfiled", "c"}, {"", "A"},
           {"apple", "B"}})
    files.append(fileWith({}, QString::fromUtf8(folder1), QString::fromUtf8(folder2)));

  const QList<FolderChoice> first = TextEditorState::folderChoices(files, false);
  const QList<FolderChoice> expectedFirst = {{QStringLiteral("apple"), QStringLiteral("apple")},
                                             {QStringLiteral("Work"), QStringLiteral("Work")},
                                             {QStringLiteral("work"), QStringLiteral("work")},
                                             {QStringLiteral("Unfiled"), QString()}};
  EXPECT_EQ(first, expectedFirst);
  // Folder 2 offers every second-level folder of the Library, whatever Folder 1 holds.
  const QList<FolderChoice> second = TextEditorState::folderChoices(files, true);
  // Second-level folders follow the same rules: the duplicate "B", the empty name and "UNFILED"
  // disappear, leaving a, A, B and c before "Unfiled".
  const QList<FolderChoice> expectedSecond = {{QStringLiteral("a"), QStringLiteral("a")},
                                              {QStringLiteral("A"), QStringLiteral("A")},
                                              {QStringLiteral("B"), QStringLiteral("B")},
                                              {QStringLiteral("c"), QStringLiteral("c")},
                                              {QStringLiteral("Unfiled"), QString()}};
  EXPECT_EQ(second, expectedSecond);
  // An empty library still offers the "Unfiled" choice.
  EXPECT_EQ(TextEditorState::folderChoices({}, false), (QList<FolderChoice>{{QStringLiteral("Unfiled"), QString()}}));
}

// The pasted image at index 1 is skipped when counting, so the text block at index 2 is section 2,
// not 3.
TEST(TextEditorState, TextSectionsAreNumberedAmongTextBlocksOnly) {
  TextEditorState state({{}, 1, std::nullopt});
  state.appendBlock(EditableContentBlock::pendingImage("png"));
  state.appendBlock(EditableContentBlock::textBlock());
  EXPECT_EQ(state.textSectionNumber(0), 1);
  EXPECT_EQ(state.textSectionNumber(2), 2);
}

// Removal rejects out-of-range indices. It queues only paths that came from the stored file, and
// replaces the last remaining block with an empty text block.
TEST(TextEditorState, RemovingQueuesOnlyLoadedFilesAndNeverLeavesNoBlock) {
  const SavedText file = fileWith({QuonContentBlock::imageBlock(QStringLiteral("/i.png")),
                                   QuonContentBlock::pdfBlock(QStringLiteral("/p.pdf"), {}),
                                   QuonContentBlock::audioBlock(QStringLiteral("/a.mp3")),
                                   QuonContentBlock::videoBlock(QStringLiteral("/v.mp4")),
                                   QuonContentBlock::textBlock(QStringLiteral("t"))});
  TextEditorState state = editing(file);
  // A pending audio file picked from the user's own folder is not a stored file, so removing it
  // queues nothing.
  state.appendBlock(EditableContentBlock::pendingAudio(QStringLiteral("/home/song.mp3")));
  EXPECT_FALSE(state.removeBlock(99));
  EXPECT_FALSE(state.removeBlock(-1));
  // Five loaded blocks plus the pending one make six; after the sixth removal an empty text block
  // stands in.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(state.removeBlock(0));
  EXPECT_EQ(state.removedImagePaths.paths(), QStringList{QStringLiteral("/i.png")});
  EXPECT_EQ(state.removedPdfPaths.paths(), QStringList{QStringLiteral("/p.pdf")});
  EXPECT_EQ(state.removedAudioPaths.paths(), QStringList{QStringLiteral("/a.mp3")});  // not the pending one
  EXPECT_EQ(state.removedVideoPaths.paths(), QStringList{QStringLiteral("/v.mp4")});
  ASSERT_EQ(state.blocks.size(), 1);
  EXPECT_TRUE(state.blocks[0].isText());
  // With a single block there is nowhere to move, so moveBlock reports failure.
  EXPECT_FALSE(state.moveBlock(0, 1));
}

// replaceImage refuses a non-image block. On an image block it clears the path, keeps the original
// path, holds the new bytes and queues the old file. Rotation instead keeps the path, stores new
// bytes, changes imageRevision and queues nothing, yet still counts as a change.
TEST(TextEditorState, ReplacingALoadedImageQueuesItsFileRotatingDoesNot) {
  const SavedText file = fileWith({QuonContentBlock::imageBlock(QStringLiteral("/d/quon_images/a.png")),
                                   QuonContentBlock::textBlock(QStringLiteral("t"))});
  TextEditorState replaced = editing(file);
  EXPECT_FALSE(replaced.replaceImage(1, "png"));
  ASSERT_TRUE(replaced.replaceImage(0, "new"));
  EXPECT_EQ(replaced.blocks[0].imagePath, QString());
  EXPECT_EQ(replaced.blocks[0].originalImagePath, QStringLiteral("/d/quon_images/a.png"));
  EXPECT_EQ(replaced.blocks[0].pendingImageBytes, QByteArray("new"));
  EXPECT_EQ(replaced.removedImagePaths.paths(), QStringList{QStringLiteral("/d/quon_images/a.png")});

  TextEditorState rotated = editing(file);
  const quint64 before = rotated.blocks[0].imageRevision;
  ASSERT_TRUE(rotated.setRotatedImage(0, "jpeg"));
  EXPECT_EQ(rotated.blocks[0].imagePath, QStringLiteral("/d/quon_images/a.png"));
  EXPECT_EQ(rotated.blocks[0].pendingImageBytes, QByteArray("jpeg"));
  EXPECT_NE(rotated.blocks[0].imageRevision, before);
  EXPECT_TRUE(rotated.removedImagePaths.isEmpty());
  EXPECT_TRUE(rotated.hasUnsavedChanges());
}

// A signed copy sets both pdfPath and originalPdfPath to the new file, so the block reads as
// stored rather than pending. Title and display are kept, and the unsigned file is not queued for
// deletion.
TEST(TextEditorState, ASignedCopyTakesThePdfsPlaceAndTheOldFileStays) {
  const SavedText file = fileWith({QuonContentBlock::pdfBlock(QStringLiteral("/p.pdf"), QStringLiteral("Deed"),
                                                              QStringLiteral("inline"))});
  TextEditorState state = editing(file);
  ASSERT_TRUE(state.replaceWithSignedPdf(0, QStringLiteral("/p_signed.pdf")));
  const EditableContentBlock& block = state.blocks[0];
  EXPECT_EQ(block.pdfPath, QStringLiteral("/p_signed.pdf"));
  EXPECT_EQ(block.originalPdfPath, QStringLiteral("/p_signed.pdf"));
  EXPECT_EQ(block.pdfTitle, QStringLiteral("Deed"));
  EXPECT_EQ(block.pdfDisplay, QStringLiteral("inline"));
  EXPECT_TRUE(state.removedPdfPaths.isEmpty());
}

}  // namespace
}  // namespace marrowvane
