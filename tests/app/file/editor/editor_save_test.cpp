/*
 * Tests for saving an edited File. One set checks the pure rules in editor_save: checklist text,
 * joined content, stored folder names and the untouched-new-file test. The other runs
 * storeEditedFile against the fixture's store and media folders. A TextEditorState becomes a job
 * through jobFor, the fixture attaches its store and media, and the tests then inspect the
 * saved_texts rows, the copied media files under documents(), and which earlier media files a save
 * deletes or keeps.
 */
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/file/editor/editor_save.h"
#include "app/file/editor/text_editor_state.h"
#include "tests/app/file/editor_fixture.h"

namespace marrowvane {
namespace {

using test::Await;

// Fixture helpers put every save through the same path, so each test differs only in the state it
// builds.
class EditorSaveTest : public test::EditorFixture {
 protected:
  EditorSaveJob jobOf(const TextEditorState& state) {
    // jobFor works from the editor state alone. The store and media are attached afterwards, so
    // the save writes into this fixture's database and folders.
    EditorSaveJob job = editor_save::jobFor(state);
    job.store = &store();
    job.media = media();
    return job;
  }

  // save expects success and returns the stored File. saveFailure expects failure and returns its
  // message text.
  SavedText save(const TextEditorState& state) { return Await(storeEditedFile(jobOf(state))); }
  std::string saveFailure(const TextEditorState& state) { return test::FailureOf(storeEditedFile(jobOf(state))); }

  // A File in the store, made as a save would.
  SavedText existing(QList<QuonContentBlock> blocks, QString name = QStringLiteral("Existing")) {
    // Inserted straight through addSavedText, so no media is copied. The blocks name whatever
    // paths the test passes, often files made by storedFile.
    SavedText file(SavedText::Fields{.name = std::move(name), .blocks = std::move(blocks)});
    return Await(store().addSavedText(file));
  }

  static TextEditorState newFile(QString name) {
    // No other Files, page library 1 and no File being edited. A new File takes the page's
    // library, as the libraryId check further down shows.
    TextEditorState state({{}, 1, std::nullopt});
    state.name = std::move(name);
    return state;
  }
};

TEST(EditorSaveRules, ChecklistsContentAndUntouchedFiles) {
  // Every non-blank line without a leading marker gets "[ ] ". Empty and whitespace-only lines
  // pass through unchanged.
  EXPECT_EQ(editor_save::asChecklist(QStringLiteral("milk\n\n[x] eggs\n  \nbread")),
            QStringLiteral("[ ] milk\n\n[x] eggs\n  \n[ ] bread"));
  // A marker counts only at the very start of a line, in either case of x. " [x] indented" starts
  // with a space, so it gets its own "[ ] " in front. "[ ]  open" already has one and is kept as
  // is.
  EXPECT_EQ(editor_save::asChecklist(QStringLiteral("[X] done\n [x] indented\n[ ]  open")),
            QStringLiteral("[X] done\n[ ]  [x] indented\n[ ]  open"));
  // The expected "\n\nabc" shows that the empty first text block still takes its place in the
  // joined content.
  EXPECT_EQ(editor_save::contentOf({QuonContentBlock::textBlock({}), QuonContentBlock::imageBlock(QStringLiteral("/i")),
                                    QuonContentBlock::textBlock(QStringLiteral("abc"))}),
            QStringLiteral("\n\nabc"));
  // storedFolder trims the name and matches "unfiled" in any letter case, storing it as an empty
  // folder.
  EXPECT_EQ(editor_save::storedFolder(QStringLiteral(" UnFiled ")), QString());
  EXPECT_EQ(editor_save::storedFolder(QStringLiteral(" Work ")), QStringLiteral("Work"));

  TextEditorState state({{}, 1, std::nullopt});
  state.folder = QStringLiteral("unfiled");
  state.blocks[0].text = QStringLiteral("   ");
  // A folder of "unfiled" and whitespace-only text still count as untouched. Adding any block,
  // even a pending video, makes the state touched.
  EXPECT_TRUE(editor_save::isUntouchedNewFile(state));
  state.appendBlock(EditableContentBlock::pendingVideo(QStringLiteral("/v.mp4")));
  EXPECT_FALSE(editor_save::isUntouchedNewFile(state));
}

TEST_F(EditorSaveTest, StoresEveryPendingItemAndTheFile) {
  // The name and folder are trimmed on save, and folder2 "UNFILED" is stored empty, as the checks
  // below show.
  TextEditorState state = newFile(QStringLiteral("  Trip  "));
  state.folder = QStringLiteral(" Travel ");
  state.folder2 = QStringLiteral("UNFILED");
  // With file type "list", the stored content is run through the checklist rule.
  state.fileType = QStringLiteral("list");
  state.blocks[0].text = QStringLiteral("passport\n[x] tickets");
  state.appendBlock(EditableContentBlock::pendingImage(png(QSize(4, 3))));
  state.appendBlock(EditableContentBlock::pendingPdf(userFile(QStringLiteral("My Report (2).pdf"), "%PDF"),
                                                     QStringLiteral("Report"), QStringLiteral("inline")));
  // A name with non-ASCII letters: "été.mp3" is expected to be stored as "_t_.mp3", with each such
  // letter replaced by an underscore.
  state.appendBlock(EditableContentBlock::pendingAudio(userFile(QStringLiteral("\u00e9t\u00e9.mp3"), "ID3")));
  state.appendBlock(EditableContentBlock::pendingVideo(userFile(QStringLiteral("clip.mp4"), "mp4")));
  // A media block with nothing stored and nothing pending is left out.
  state.appendBlock(EditableContentBlock::pendingAudio({}));

  std::vector<std::pair<qint64, qint64>> progress;
  EditorSaveJob job = jobOf(state);
  // Records every progress report. The last one must have done equal to total.
  job.progress = [&](qint64 done, qint64 total) { progress.emplace_back(done, total); };
  const SavedText saved = Await(storeEditedFile(std::move(job)));

  ASSERT_TRUE(saved.id());
  EXPECT_EQ(saved.name(), QStringLiteral("Trip"));
  EXPECT_EQ(saved.folder(), QStringLiteral("Travel"));
  EXPECT_EQ(saved.folder2(), QString());
  EXPECT_EQ(saved.libraryId(), 1);
  EXPECT_EQ(saved.content(), QStringLiteral("[ ] passport\n[x] tickets"));
  const QList<QuonContentBlock>& blocks = saved.blocks();
  // Six blocks went in. The empty pending audio is dropped, leaving the text block and four media
  // blocks.
  ASSERT_EQ(blocks.size(), 5);
  // The File's imagePath mirrors its first image block.
  EXPECT_EQ(saved.imagePath(), blocks[1].imagePath());
  EXPECT_EQ(blocks[1].imagePath(), documents() + QStringLiteral("/quon_images/quon_1712345678901234_4294967295.png"));
  // Spaces and brackets become underscores: "My Report (2).pdf" becomes "My_Report__2_.pdf". The
  // expected stamps grow by one for each copied file, in block order.
  EXPECT_EQ(blocks[2].pdfPath(), documents() + QStringLiteral("/quon_pdfs/quon_1712345678901235_My_Report__2_.pdf"));
  EXPECT_EQ(blocks[2].pdfTitle(), QStringLiteral("Report"));
  EXPECT_EQ(blocks[2].pdfDisplay(), QStringLiteral("inline"));
  EXPECT_TRUE(blocks[3].audioPath().endsWith(QStringLiteral("/quon_audio/quon_1712345678901236__t_.mp3")));
  EXPECT_TRUE(blocks[4].videoPath().endsWith(QStringLiteral("/quon_videos/quon_1712345678901237_clip.mp4")));
  // Four copies are expected in the media folders: image, PDF, audio and video.
  EXPECT_EQ(storedCount(), 4);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, progress.back().second);

  const auto rows = query("SELECT name, folder, folder2, file_type, blocks_json, image_path FROM saved_texts");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "Trip");
  EXPECT_EQ(rows[0][3], "list");
  // The row's blocks_json matches the blocks the returned File carries, byte for byte.
  EXPECT_EQ(QString::fromStdString(rows[0][4]), saved.blocksJson());
  EXPECT_EQ(QString::fromStdString(rows[0][5]), saved.imagePath());
}

TEST_F(EditorSaveTest, ASaveFailingHalfwayLeavesNoRowAndNoStrayFile) {
  TextEditorState state = newFile(QStringLiteral("Trip"));
  state.appendBlock(EditableContentBlock::pendingPdf(userFile(QStringLiteral("a.pdf"), "%PDF"), QStringLiteral("A"),
                                                     QStringLiteral("open")));
  state.appendBlock(EditableContentBlock::pendingAudio(userFile(QStringLiteral("b.mp3"), "ID3")));
  const QString third = userFile(QStringLiteral("c.mp4"), "mp4");
  state.appendBlock(EditableContentBlock::pendingVideo(third));
  // The save copies the earlier pending files before reaching this one. The checks below show that
  // those copies and the row do not survive the failure.
  QFile::remove(third);  // the user's file went away before the save

  // The message names only the file's own name, not its folder.
  EXPECT_EQ(saveFailure(state), "Cannot read \"c.mp4\": No such file or directory");
  EXPECT_EQ(rowCount(), 0);
  EXPECT_EQ(storedCount(), 0);
}

TEST_F(EditorSaveTest, AFailedCheckOfTheNewRowRemovesTheRowBeforeTheCopies) {
  // Text that is not valid UTF-16 cannot be stored as typed: the row read back differs.
  TextEditorState state = newFile(QStringLiteral("Broken"));
  // QChar(0xD800) is a lone high surrogate. The row read back from storage therefore does not
  // equal the one written, and the check fails.
  state.blocks[0].text = QStringLiteral("half a pair: ") + QChar(0xD800);
  state.appendBlock(EditableContentBlock::pendingImage(png(QSize(2, 2))));

  // The check runs after the row and the image copy exist. On failure both are removed, leaving no
  // row and no stored file.
  EXPECT_EQ(saveFailure(state), editor_save::kCheckFailed);
  EXPECT_EQ(rowCount(), 0);
  EXPECT_EQ(storedCount(), 0);
  // Saving again does not leave a second row either.
  EXPECT_EQ(saveFailure(state), editor_save::kCheckFailed);
  EXPECT_EQ(rowCount(), 0);
}

TEST_F(EditorSaveTest, ReplacingALoadedImageDeletesItsFileRotatingKeepsIt) {
  const QString replacedFile = storedFile(MediaKind::Image, QStringLiteral("quon_1_1.png"));
  const QString rotatedFile = storedFile(MediaKind::Image, QStringLiteral("quon_2_2.png"));
  const SavedText file = existing({QuonContentBlock::imageBlock(replacedFile), QuonContentBlock::imageBlock(rotatedFile)});

  // The state edits the stored File itself, so the save updates that row in place instead of
  // adding a new one.
  TextEditorState state({{file}, 1, file});
  ASSERT_TRUE(state.replaceImage(0, png(QSize(2, 2), Qt::blue)));
  // The rotated bytes become a new pending image for block 1. The earlier file stays on disk,
  // while the block points at the new copy after the save.
  ASSERT_TRUE(state.setRotatedImage(1, "rotated jpeg"));
  const SavedText saved = save(state);

  EXPECT_FALSE(QFileInfo::exists(replacedFile));
  EXPECT_TRUE(QFileInfo::exists(rotatedFile));
  ASSERT_EQ(saved.blocks().size(), 2);
  EXPECT_NE(saved.blocks()[1].imagePath(), rotatedFile);
  // Three images are expected: the replacement, the rotated copy and the rotated block's earlier
  // file. The replaced file is gone.
  EXPECT_EQ(stored(MediaKind::Image).size(), 3);  // two new, the rotated one's earlier file
  EXPECT_EQ(saved.id(), file.id());
  EXPECT_EQ(saved.quonFileId(), file.quonFileId());
  EXPECT_EQ(rowCount(), 1);
}

TEST_F(EditorSaveTest, AFileAnotherStoredFileNamesIsNeverDeleted) {
  const QString shared = storedFile(MediaKind::Image, QStringLiteral("shared.png"));
  const QString inSignedSource = storedFile(MediaKind::Pdf, QStringLiteral("signed source.pdf"));
  const QString legacy = storedFile(MediaKind::Image, QStringLiteral("legacy.png"));
  const QString onlyHere = storedFile(MediaKind::Audio, QStringLiteral("only here.mp3"));
  // Four media files, each named by this File. The tests below make three of them also named
  // elsewhere, in three different ways.
  const SavedText file = existing({QuonContentBlock::imageBlock(shared), QuonContentBlock::pdfBlock(inSignedSource, {}),
                                   QuonContentBlock::imageBlock(legacy), QuonContentBlock::audioBlock(onlyHere)});

  // Another File names the first in its blocks, a signed File the second inside its
  // "signed_source" record, and a File from before blocks existed the third.
  existing({QuonContentBlock::textBlock(QStringLiteral("x")), QuonContentBlock::imageBlock(shared)}, QStringLiteral("Copy"));
  nlohmann::ordered_json before = nlohmann::ordered_json::array();
  before.push_back(QuonContentBlock::pdfBlock(inSignedSource, QStringLiteral("Deed")).toMap());
  // The signed File names inSignedSource only inside the JSON text of its signed_source block, not
  // as a block path of its own.
  existing({QuonContentBlock::pdfBlock(storedFile(MediaKind::Pdf, QStringLiteral("deed_signed.pdf")), {}),
            QuonContentBlock::signedSourceBlock(QString::fromStdString(before.dump()))},
           QStringLiteral("Signed"));
  // A row written with raw SQL that has image_path set and an empty blocks_json, so legacy is
  // named only through image_path.
  makeFile({"INSERT INTO saved_texts (name, content, image_path, blocks_json) VALUES ('Old', 'old', '" +
            legacy.toStdString() + "', '')"});

  TextEditorState state({{file}, 1, file});
  // Removing block 0 four times empties the File. Every earlier media file becomes a candidate for
  // deletion.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(state.removeBlock(0));
  save(state);

  EXPECT_TRUE(QFileInfo::exists(shared));
  EXPECT_TRUE(QFileInfo::exists(inSignedSource));
  EXPECT_TRUE(QFileInfo::exists(legacy));
  // Only the file that no other row names in any of the three ways is deleted.
  EXPECT_FALSE(QFileInfo::exists(onlyHere));
}

TEST_F(EditorSaveTest, KeepsStoredPathsOfMissingFilesAndTheFilesOwnFields) {
  // A PDF path whose file does not exist. The save must keep the path rather than drop the block.
  SavedText file = existing({QuonContentBlock::pdfBlock(documents() + QStringLiteral("/quon_pdfs/gone.pdf"), QStringLiteral("Gone"))});
  Await(store().setFileLocked(*file.id(), true));
  // The local copy is brought in line with the store: locked, in library 1.
  file = file.with([](SavedText::Fields& f) {
    f.isLocked = true;
    f.libraryId = 1;
  });
  // The page's library is 9. The save keeps the File's own library and lock, and takes the file
  // type from the state.
  TextEditorState state({{file}, 9, file});
  state.fileType = QStringLiteral("list");
  const SavedText saved = save(state);
  ASSERT_EQ(saved.blocks().size(), 1);
  EXPECT_EQ(saved.blocks()[0].pdfPath(), documents() + QStringLiteral("/quon_pdfs/gone.pdf"));
  EXPECT_EQ(saved.libraryId(), 1);  // the File's own, not the page's
  EXPECT_TRUE(saved.isLocked());
  const auto rows = query("SELECT is_locked, file_type, content FROM saved_texts");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][1], "list");
  // No text block: the content is empty.
  EXPECT_EQ(rows[0][2], "");
}

TEST_F(EditorSaveTest, ANamedPathSearchFindsPathsThatJsonEscapes) {
  const QString quoted = documents() + QStringLiteral("/quon_pdfs/say \"hi\".pdf");
  // In blocks_json the quotes are stored escaped. The search must still match the plain path it is
  // given.
  existing({QuonContentBlock::pdfBlock(quoted, {})});
  const QSet<QString> found = Await(pathsNamedByStoredFiles(store(), {quoted, QStringLiteral("/nowhere.pdf")}));
  // Only paths that some stored File names come back, so "/nowhere.pdf" is absent.
  EXPECT_EQ(found, QSet<QString>{quoted});
}

}  // namespace
}  // namespace marrowvane
