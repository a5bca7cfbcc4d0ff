/*
 * Tests FileActions against a real store and a fake home context from FeatureFixture, with
 * FakeFileActionQuestions answering each dialog and RecordingFilePages standing in for the editor
 * and viewer. Each TEST_F builds Files in the store, often calls load() so the context's list
 * matches the store, and then awaits one action. It checks the rows, the media files on disk, the
 * questions asked, the messages and the counters the fake context keeps. The free TESTs call the
 * pure file_action_rules helpers directly. HomeFileActions drives the same actions through the
 * home screen's list signal, and the last two tests reach the real dialogs through their object
 * names.
 */
#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>
#include <tuple>

#include "app/core/file_actions/file_action_rules.h"
#include "app/core/file_actions/file_actions.h"
#include "app/core/home/home_preview_pane.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/store/message_text.h"
#include "app/core/widgets/wrapping_label.h"
#include "tests/app/core/fake_feature_questions.h"
#include "tests/app/core/feature_fixture.h"
#include "tests/app/core/home_fixture.h"
#include "test_support.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;
namespace rules = marrowvane::file_action_rules;

namespace {

// The File pages as the editor and viewer will be: records what was opened; the
// viewer ends with |viewerAction|.
class RecordingFilePages : public FilePagesFeature {
 public:
  // The arguments of one openEditor call, kept so a test can check which Files, library and
  // existing File the editor was given.
  struct Editor {
    QList<SavedText> libraryItems;
    qint64 libraryId;
    std::optional<SavedText> existing;
  };
  std::vector<Editor> editors;
  std::vector<SavedText> viewers;
  // What every openViewer call returns. When it is empty, the viewer ends with no action.
  std::optional<SavedTextViewAction> viewerAction;

  // Records the call and finishes at once, so the awaiting action goes on as if the editor had
  // been closed.
  QCoro::Task<> openEditor(QList<SavedText> items, qint64 libraryId, std::optional<SavedText> existing) override {
    editors.push_back({items, libraryId, existing});
    co_return;
  }
  QCoro::Task<std::optional<SavedTextViewAction>> openViewer(SavedText item) override {
    viewers.push_back(item);
    co_return viewerAction;
  }
};

// Every TEST_F here gets a FileActions attached to the fixture's fake context, with its dialogs
// answered by questions_ and its media kept under documents_.
class FileActionsTest : public FeatureFixture {
 public:
  // The base SetUp must run first because it asserts the fixture's store folder. The pages are
  // moved into home() before attach(), and pages_ keeps only a raw pointer that stays valid while
  // home() owns the object.
  void SetUp() override {
    FeatureFixture::SetUp();
    ASSERT_TRUE(documents_.isValid());
    FileActions::Options options;
    options.questions = &questions_;
    options.documentsFolder = documents_.path();
    // Each URL is recorded before the outcome is decided, so opened_ counts failed and throwing
    // attempts too. openThrows_ wins over openWorks_.
    options.openUrl = [this](const QUrl& url) {
      opened_.push_back(url);
      if (openThrows_) throw std::runtime_error("no browser");
      return openWorks_;
    };
    actions_ = std::make_unique<FileActions>(options);
    auto pages = std::make_unique<RecordingFilePages>();
    pages_ = pages.get();
    home().pagesFeature = std::move(pages);
    actions_->attach(&home());
  }
  // actions_ goes first, so the FileActions is destroyed before the base resets the context it was
  // attached to and the store.
  void TearDown() override {
    actions_.reset();
    FeatureFixture::TearDown();
  }

  // A media file of the store under |folder|, made on disk.
  QString mediaFile(const QString& folder, const QString& name) {
    // mkpath makes any missing folders. The one byte written leaves a real file whose existence
    // the delete tests can check.
    QDir(documents_.path()).mkpath(folder);
    const QString path = documents_.filePath(folder + "/" + name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return path;
  }

  // Sets the lock in the store and returns the re-read row, so the copy matches what stored()
  // gives later, including anything the store changed.
  SavedText locked(const SavedText& file) {
    Await(store().setFileLocked(*file.id(), true));
    return *stored(*file.id());
  }
  // Signed Files are made locked and with fileType "signed". The refusal table and the folder lock
  // test tell them apart from locked Files by that type.
  SavedText signedFile(const QString& name) {
    return add(SavedText::Fields{.name = name, .content = "", .isLocked = true, .fileType = "signed"});
  }

  QTemporaryDir documents_;
  FakeFileActionQuestions questions_;
  std::unique_ptr<FileActions> actions_;
  RecordingFilePages* pages_ = nullptr;
  std::vector<QUrl> opened_;
  // Makes openUrl report failure without throwing.
  bool openWorks_ = true;
  // Makes openUrl throw after recording the URL.
  bool openThrows_ = false;
};

// --- copying ---

TEST_F(FileActionsTest, CopyPutsTheContentOnTheClipboardAndSaysSo) {
  // add() fills content as "<name> text", so the clipboard must hold "Tea text".
  const SavedText tea = add("Tea");
  Await(actions_->copySavedText(tea));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Tea text");
  EXPECT_EQ(messages(), QStringList{"Tea copied to clipboard"});
}

// The clipboard is filled in every case. Only the exact value "close" minimizes the window and
// skips the message, so "CLOSE" and "" behave like "copy".
TEST_F(FileActionsTest, TheLeftButtonCopiesAndClosesOnlyForExactlyClose) {
  const SavedText tea = add("Tea");
  struct Case {
    const char* action;
    bool returns;
  };
  for (const Case& c : {Case{"close", true}, Case{"copy", false}, Case{"CLOSE", false}, Case{"", false}}) {
    // The counters and the clipboard are reset for each case, so every expectation sees only that
    // case's call.
    home().messages.clear();
    home().minimized = 0;
    QGuiApplication::clipboard()->clear();
    home().state().leftCopyAction = c.action;
    Await(actions_->copyFromLeft(tea));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Tea text") << c.action;
    EXPECT_EQ(home().minimized, c.returns ? 1 : 0) << c.action;
    EXPECT_EQ(messages(), c.returns ? QStringList() : QStringList{"Tea copied to clipboard"}) << c.action;
  }
}

// --- refusals ---

TEST_F(FileActionsTest, LockedAndSignedFilesAreRefusedBeforeTheGate) {
  // A signed File is refused for rename, merge, edit and lock, and its delete gets the same unlock
  // message as a locked File. The locked note has no "lock" row.
  const SavedText note = locked(add("Note"));
  const SavedText seal = signedFile("Seal");
  struct Case {
    const char* action;
    const SavedText* file;
    const char* message;
  };
  const Case cases[] = {
      {"rename", &seal, "Signed Files cannot be renamed."},
      {"merge", &seal, "Signed Files cannot be merged."},
      {"delete", &seal, "Unlock this File before deleting it."},
      {"edit", &seal, "Signed Files cannot be edited in place."},
      {"lock", &seal, "Signed Files cannot be unlocked."},
      {"rename", &note, "Unlock this File before renaming it."},
      {"merge", &note, "Unlock this File before merging it."},
      {"delete", &note, "Unlock this File before deleting it."},
      {"edit", &note, "Unlock this File before editing it."},
  };
  // Gives rename an answer, so a refusal that failed to stop early would go on to ask and write.
  questions_.newName = "Other";
  for (const Case& c : cases) {
    home().messages.clear();
    const QString action = c.action;
    const SavedText& file = *c.file;
    if (action == "rename") Await(actions_->renameSavedTextFromList(file));
    if (action == "merge") Await(actions_->mergeSavedTextFromList(file));
    if (action == "delete") Await(actions_->deleteSavedTextFromList(file));
    if (action == "edit") Await(actions_->editSavedTextFromList(file));
    if (action == "lock") Await(actions_->toggleFileLock(file));
    // Each case yields exactly one message, so no action both refused and went on.
    EXPECT_EQ(messages(), QStringList{c.message}) << c.action << " " << file.name().toStdString();
  }
  // The gate, the questions and the editor are never reached, and both rows still equal their
  // stored copies.
  EXPECT_EQ(home().unlockAsked, 0);
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_TRUE(home().editorsOpened.empty());
  EXPECT_EQ(stored(*note.id()), note);
  EXPECT_EQ(stored(*seal.id()), seal);
}

// The context refuses unlocking. Each of the six actions then asks the gate once, giving 6, and
// returns without a question, a message, an editor or a write.
TEST_F(FileActionsTest, ARefusedGateChangesNothing) {
  const SavedText tea = add("Tea");
  const SavedText coffee = add("Coffee");
  add(SavedText::Fields{.name = "Work", .folder = "Work"});
  load();
  // A Folder 1 is chosen so that setSelectedFolderLock has a folder to act on.
  home().state().selectedFolder1 = "Work";
  home().unlockAnswer = false;
  questions_.newName = "Other";
  // A snapshot of every row, so any write by the six actions would show up as a difference.
  const QList<SavedText> before = Await(store().getSavedTexts());

  Await(actions_->renameSavedTextFromList(tea));
  Await(actions_->mergeSavedTextFromList(tea));
  Await(actions_->deleteSavedTextFromList(coffee));
  Await(actions_->toggleFileLock(tea));
  Await(actions_->setSelectedFolderLock(true));
  Await(actions_->editSavedTextFromList(tea));

  EXPECT_EQ(home().unlockAsked, 6);
  EXPECT_TRUE(questions_.asked.empty());
  EXPECT_TRUE(home().messages.empty());
  EXPECT_TRUE(home().editorsOpened.empty());
  EXPECT_EQ(Await(store().getSavedTexts()), before);
}

// --- rename ---

TEST_F(FileActionsTest, RenameWritesTheNewNameAndKeepsTheRest) {
  // A File stored before blocks existed: its blocks are written out with the new name.
  const SavedText old = add(SavedText::Fields{.name = "Old", .content = "Body", .folder = "F"});
  questions_.newName = "New";
  Await(actions_->renameSavedTextFromList(old));
  const SavedText renamed = *stored(*old.id());
  EXPECT_EQ(renamed.name(), "New");
  EXPECT_EQ(renamed.folder(), "F");
  // Only name changes. The stored blocks become what effectiveBlocks() gives for the old row, and
  // folder "F" is kept.
  EXPECT_EQ(renamed.blocks(), old.effectiveBlocks());
  // questions_.asked records each question as "kind:name", so this proves exactly one rename
  // prompt was shown, for the old name.
  EXPECT_EQ(questions_.asked, std::vector<QString>{"rename:Old"});
  EXPECT_EQ(messages(), QStringList{"File renamed."});
  EXPECT_EQ(home().reloads, 1);
}

// The menu's File may be older than the store (a line ticked in the preview since):
// rename changes the name of the stored File and nothing else.
TEST_F(FileActionsTest, RenameKeepsWhatChangedSinceTheMenuOpened) {
  // shown stays stale on purpose. The store's copy is changed to "[x] tea" afterwards, and rename
  // is handed the stale one.
  const SavedText shown = add(SavedText::Fields{.name = "List", .content = "[ ] tea",
                                                .blocks = {QuonContentBlock::textBlock("[ ] tea")}});
  Await(store().updateSavedText(shown.with([](SavedText::Fields& f) {
    f.content = "[x] tea";
    f.blocks = {QuonContentBlock::textBlock("[x] tea")};
  })));
  questions_.newName = "Shopping";
  Await(actions_->renameSavedTextFromList(shown));
  const SavedText renamed = *stored(*shown.id());
  EXPECT_EQ(renamed.name(), "Shopping");
  EXPECT_EQ(renamed.content(), "[x] tea");
  // Both content and blocks come from the stored row, so the rename wrote only the name onto the
  // fresh record.
  EXPECT_EQ(renamed.blocks(), QList<QuonContentBlock>{QuonContentBlock::textBlock("[x] tea")});
  EXPECT_EQ(messages(), QStringList{"File renamed."});
}

// Both an answer equal to the current name and a dismissed prompt must leave the row unwritten,
// with no message and no reload.
TEST_F(FileActionsTest, RenameToTheSameNameOrCancelledWritesNothing) {
  const SavedText old = add("Old");
  for (const std::optional<QString>& answer : {std::optional<QString>("Old"), std::optional<QString>()}) {
    questions_.newName = answer;
    Await(actions_->renameSavedTextFromList(old));
  }
  EXPECT_EQ(stored(*old.id()), old);  // updatedAt unchanged: nothing was written
  EXPECT_TRUE(home().messages.empty());
  EXPECT_EQ(home().reloads, 0);
}

// The File was never stored, so it has no id. The store's error text is shown after "Could not
// rename File: ".
TEST_F(FileActionsTest, ARenameTheStoreRefusesSaysWhy) {
  const SavedText unsaved(SavedText::Fields{.name = "Draft"});
  questions_.newName = "Final";
  Await(actions_->renameSavedTextFromList(unsaved));
  EXPECT_EQ(messages(), QStringList{"Could not rename File: Cannot update an item without an ID."});
}

// --- merge ---

TEST_F(FileActionsTest, MergeAppendsTheSourceBlocksAndRemovesTheSource) {
  // The image sits inside quon_images, which delete would clear, so the test can show that merge
  // does not remove it.
  const QString image = mediaFile("quon_images", "b.png");
  const SavedText target = add(SavedText::Fields{.name = "Target", .content = "A",
                                                 .blocks = {QuonContentBlock::textBlock("A")}});
  const SavedText source = add(SavedText::Fields{
      .name = "source", .content = "B", .imagePath = image,
      .blocks = {QuonContentBlock::imageBlock(image), QuonContentBlock::textBlock("B")}});
  load();
  // mergePick is a position in the offered list, which here holds only "source".
  questions_.mergePick = 0;
  Await(actions_->mergeSavedTextFromList(target));

  const SavedText merged = *stored(*target.id());
  EXPECT_EQ(merged.blocks(), (QList<QuonContentBlock>{QuonContentBlock::textBlock("A"),
                                                      QuonContentBlock::imageBlock(image),
                                                      QuonContentBlock::textBlock("B")}));
  // Text blocks are joined with a blank line, so "A" and "B" give "A\n\nB".
  EXPECT_EQ(merged.content(), "A\n\nB");
  EXPECT_EQ(merged.imagePath(), image);
  EXPECT_EQ(merged.name(), "Target");
  EXPECT_FALSE(stored(*source.id()));
  EXPECT_TRUE(QFile::exists(image));  // the source's media now belong to the target
  // The pick comes before the confirmation. The confirmation names the source first, then the
  // target.
  EXPECT_EQ(questions_.asked, (std::vector<QString>{"merge:Target", "confirmMerge:source>Target"}));
  EXPECT_EQ(messages(), QStringList{"\"source\" was merged into \"Target\"."});
  // After the merge the context was reloaded and now holds one File.
  EXPECT_EQ(home().state().savedTexts.size(), 1);
}

// The store refuses the merge's second write: neither is written, so the two Files
// never name the same media (deleting one would take the other's pictures).
TEST_F(FileActionsTest, AMergeThatFailsHalfwayChangesNeitherFile) {
  // A trigger makes every delete on saved_texts fail. The source's removal is refused, and the
  // target's new content must not be kept either.
  const QString image = mediaFile("quon_images", "b.png");
  const SavedText target = add(SavedText::Fields{.name = "Target", .content = "A",
                                                 .blocks = {QuonContentBlock::textBlock("A")}});
  const SavedText source = add(SavedText::Fields{.name = "source", .content = "", .imagePath = image,
                                                 .blocks = {QuonContentBlock::imageBlock(image)}});
  load();
  Await(store().run([](SQLite::Database& db) {
    db.exec("CREATE TRIGGER refuse BEFORE DELETE ON saved_texts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }));
  questions_.mergePick = 0;
  Await(actions_->mergeSavedTextFromList(target));
  // The store's error text, here the trigger's "refused", follows the fixed prefix.
  EXPECT_EQ(messages(), QStringList{"Could not merge Files: refused"});
  EXPECT_EQ(stored(*target.id()), target);
  EXPECT_EQ(stored(*source.id()), source);
}

// Only "beta" and "Alpha" qualify. gamma is in another library, and Locked, Signed and the target
// itself are left out.
TEST_F(FileActionsTest, MergeOffersTheOtherUnlockedFilesOfTheLibraryByName) {
  const Library other = Await(store().addLibrary("Other"));
  const SavedText target = add("Target");
  add("beta");
  add("Alpha");
  add("gamma", other.id());
  locked(add("Locked"));
  signedFile("Signed");
  load();
  // An empty pick means the list was dismissed. All 6 rows remain and no message is shown.
  questions_.mergePick.reset();  // the list is dismissed
  Await(actions_->mergeSavedTextFromList(target));
  // Sorted by name regardless of case, so "Alpha" comes before "beta".
  EXPECT_EQ(questions_.mergeCandidates, (QStringList{"Alpha", "beta"}));
  EXPECT_EQ(Await(store().getSavedTexts()).size(), 6);
  EXPECT_TRUE(home().messages.empty());
}

// With only locked and signed Files besides the target, the dialog is not opened and a message
// explains why.
TEST_F(FileActionsTest, MergeWithNothingToMergeOrNotConfirmedChangesNothing) {
  const SavedText target = add("Target");
  locked(add("Locked"));
  signedFile("Signed");
  load();
  Await(actions_->mergeSavedTextFromList(target));
  EXPECT_EQ(messages(), QStringList{"There are no other unlocked Files available to merge."});

  const SavedText other = add("Other");
  load();
  home().messages.clear();
  // The second half picks the new File but refuses the confirmation, so neither row is written.
  questions_.mergeAnswer = false;
  Await(actions_->mergeSavedTextFromList(target));
  EXPECT_EQ(stored(*target.id()), target);
  EXPECT_EQ(stored(*other.id()), other);
  EXPECT_TRUE(home().messages.empty());
}

TEST(FileActionRules, MergedContentJoinsEveryTextBlockAndTakesTheFirstImage) {
  // The target's image and text blocks are empty, and its stored imagePath is "/old.png".
  const SavedText target(SavedText::Fields{
      .id = 1, .name = "T", .content = "x", .imagePath = "/old.png",
      .blocks = {QuonContentBlock::imageBlock(""), QuonContentBlock::textBlock("")}});
  const SavedText source(SavedText::Fields{
      .id = 2, .name = "S",
      .blocks = {QuonContentBlock::pdfBlock("/p.pdf", "P"), QuonContentBlock::imageBlock("/s.png"),
                 QuonContentBlock::textBlock("S"), QuonContentBlock::imageBlock("/t.png")}});
  const SavedText merged = rules::mergedFile(target, source);
  // The target's 2 blocks plus the source's 4 give 6, the pdf included.
  EXPECT_EQ(merged.blocks().size(), 6);
  EXPECT_EQ(merged.content(), "\n\nS");  // the empty text takes part in the join
  // The target's only image block is empty, so the first image path among the merged blocks is the
  // source's "/s.png", and it replaces "/old.png".
  EXPECT_EQ(merged.imagePath(), "/s.png");
  EXPECT_EQ(merged.id(), target.id());
  EXPECT_EQ(rules::mergeConfirmationText("S", "T"),
            "Merge \"S\" into \"T\"?\n\nThe contents of \"S\" will be added to the end of \"T\", and \"S\" will be "
            "removed as a separate File.");
  EXPECT_EQ(rules::deleteConfirmationText("N"), "Delete \"N\"? This cannot be undone.");
}

// --- delete ---

TEST_F(FileActionsTest, DeleteRemovesTheRowItsImagesAndPdfsButKeepsAudioAndVideo) {
  // Each of the four media kinds gets a real file, so the test can show which ones delete removes.
  const QString image = mediaFile("quon_images", "a.png");
  const QString pdf = mediaFile("quon_pdfs", "b.pdf");
  const QString audio = mediaFile("quon_audio", "c.mp3");
  const QString video = mediaFile("quon_videos", "d.mp4");
  const QString inSource = mediaFile("quon_images", "source.png");
  // A path outside the media folders, as an edited or foreign row may name.
  const QString outside = folder_.filePath("outside.png");
  QFile outsideFile(outside);
  ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
  outsideFile.close();
  // The image is named twice. The signed source's JSON names a further image inside quon_images,
  // which must survive.
  const SavedText file = add(SavedText::Fields{
      .name = "Trip",
      .blocks = {QuonContentBlock::imageBlock(image), QuonContentBlock::imageBlock(image),
                 QuonContentBlock::pdfBlock(pdf, "B"), QuonContentBlock::audioBlock(audio),
                 QuonContentBlock::videoBlock(video), QuonContentBlock::imageBlock(outside),
                 QuonContentBlock::signedSourceBlock("[{\"type\":\"image\",\"imagePath\":\"" + inSource + "\"}]")}});
  const SavedText kept = add("Kept");
  load();
  Await(actions_->deleteSavedTextFromList(file));

  EXPECT_FALSE(stored(*file.id()));
  EXPECT_TRUE(stored(*kept.id()));
  EXPECT_FALSE(QFile::exists(image));
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_TRUE(QFile::exists(audio));
  EXPECT_TRUE(QFile::exists(video));
  EXPECT_TRUE(QFile::exists(inSource));
  // Only the image and the pdf went. Audio, video, the outside file and the image named inside the
  // signed source remain.
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_EQ(questions_.asked, std::vector<QString>{"delete:Trip"});
  EXPECT_EQ(messages(), QStringList{"Trip deleted"});
  EXPECT_EQ(home().state().savedTexts.size(), 1);
  // Delete asks the gate once even for an unlocked File.
  EXPECT_EQ(home().unlockAsked, 1);
}

TEST_F(FileActionsTest, DeleteNotConfirmedKeepsEverything) {
  const QString image = mediaFile("quon_images", "a.png");
  const SavedText file = add(SavedText::Fields{.name = "Trip", .blocks = {QuonContentBlock::imageBlock(image)}});
  // A refused confirmation leaves both the row and its image.
  questions_.deleteAnswer = false;
  Await(actions_->deleteSavedTextFromList(file));
  EXPECT_TRUE(stored(*file.id()));
  EXPECT_TRUE(QFile::exists(image));
  EXPECT_TRUE(home().messages.empty());
}

// deletableMediaFolders gives the folders deleteMediaFiles may touch. It returns the paths it
// removed, in input order.
TEST(FileActionRulesFiles, OnlyFilesInsideTheMediaFoldersAreDeleted) {
  QTemporaryDir documents, elsewhere;
  QDir(documents.path()).mkpath("quon_images/import_1");
  QDir(documents.path()).mkpath("quon_images_old");
  auto make = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  };
  // A file in a subfolder of quon_images is inside the media folder and counts.
  const QString nested = documents.filePath("quon_images/import_1/a.png");
  // quon_images_old shares the prefix but is another folder, so its file is kept.
  const QString sibling = documents.filePath("quon_images_old/b.png");
  // The ".." leads out of quon_images to documents/c.png, so the file is kept.
  const QString dotted = documents.filePath("quon_images/../c.png");
  const QString target = elsewhere.filePath("d.png");
  const QString link = documents.filePath("quon_images/link.png");
  for (const QString& path : {nested, sibling, documents.filePath("c.png"), target}) make(path);
  // A symbolic link inside quon_images that points to a file in another temporary folder.
  ASSERT_TRUE(QFile::link(target, link));

  const QStringList deleted = rules::deleteMediaFiles({nested, sibling, dotted, link, documents.filePath("gone.png")},
                                                      rules::deletableMediaFolders(documents.path()));
  // gone.png does not exist and is not reported, and neither is anything outside the folders.
  EXPECT_EQ(deleted, (QStringList{nested, link}));
  EXPECT_TRUE(QFile::exists(sibling));
  EXPECT_TRUE(QFile::exists(documents.filePath("c.png")));
  EXPECT_TRUE(QFile::exists(target));  // only the link itself went
}

// --- locks ---

TEST_F(FileActionsTest, TheFileLockTurnsAndSaysWhichWay) {
  const SavedText tea = add("Tea");
  Await(actions_->toggleFileLock(tea));
  const SavedText lockedTea = *stored(*tea.id());
  EXPECT_TRUE(lockedTea.isLocked());
  // Locking does not change updatedAt.
  EXPECT_EQ(lockedTea.updatedAt(), tea.updatedAt());
  Await(actions_->toggleFileLock(lockedTea));
  EXPECT_FALSE(stored(*tea.id())->isLocked());
  EXPECT_EQ(messages(), (QStringList{"Tea locked", "Tea unlocked"}));
  // Each toggle reloads the context once: 2 toggles, 2 reloads.
  EXPECT_EQ(home().reloads, 2);
}

TEST_F(FileActionsTest, ALongNameIsCutInTheMessageButNeverTheOutcome) {
  QString name;
  while (name.size() < 300) name += QStringLiteral("Quarterly planning notes ");
  name += QStringLiteral("2024-05-01");
  const SavedText file = add(name.toUtf8().constData());
  Await(actions_->toggleFileLock(file));
  Await(actions_->copySavedText(*stored(*file.id())));
  ASSERT_EQ(messages().size(), 2);
  for (const QString& message : messages()) {
    SCOPED_TRACE(message.toStdString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Quarterly planning notes")));
    EXPECT_TRUE(message.contains(QStringLiteral("2024-05-01")));  // the name's end stays too
    // The 20 spare characters fit the longest outcome, " copied to clipboard", which is exactly 20
    // long. The shortening cuts the middle and keeps both ends of the name.
    EXPECT_LE(message.size(), kMostNameInMessage + 20);
  }
  EXPECT_TRUE(messages()[0].endsWith(QStringLiteral("2024-05-01 locked")));
  EXPECT_TRUE(messages()[1].endsWith(QStringLiteral(" copied to clipboard")));

  // On a narrow window the bar shows it whole, outcome word included.
  QWidget screen;
  // A 360-wide window, with the label's lines asked at 360 - 32, shows that the outcome word stays
  // visible after wrapping.
  screen.resize(360, 640);
  MessageBar bar(&screen);
  bar.showMessage(messages()[0]);
  const QStringList lines = bar.findChild<WrappingLabel*>(QStringLiteral("messageText"))->linesAt(360 - 32);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().endsWith(QStringLiteral("locked"))) << lines.join(u'|').toStdString();
}

// Seven Files around Folder 1 "Work" test which ones a folder lock may touch: another case,
// blanks, another library, a Folder 2, a signed File.
TEST_F(FileActionsTest, TheFolderLockCoversTheChosenFoldersExactly) {
  const Library other = Await(store().addLibrary("Other"));
  const SavedText plain = add(SavedText::Fields{.name = "plain", .folder = "Work"});
  const SavedText withB = add(SavedText::Fields{.name = "withB", .folder = "Work", .folder2 = "B"});
  const SavedText withC = add(SavedText::Fields{.name = "withC", .folder = "Work", .folder2 = "C"});
  const SavedText lower = add(SavedText::Fields{.name = "lower", .folder = "work"});
  const SavedText blanks = add(SavedText::Fields{.name = "blanks", .folder = " Work "});
  const SavedText seal = add(SavedText::Fields{.name = "seal", .folder = "Work", .isLocked = true, .fileType = "signed"});
  const SavedText elsewhere = add(SavedText::Fields{.libraryId = other.id(), .name = "elsewhere", .folder = "Work"});
  // The fixed order of all decides the order of lockedNames().
  const std::vector<SavedText> all = {plain, withB, withC, lower, blanks, seal, elsewhere};
  auto lockedNames = [&] {
    QStringList names;
    for (const SavedText& file : all)
      if (stored(*file.id())->isLocked()) names.append(file.name());
    return names;
  };

  home().state().selectedFolder1 = "Work";
  home().state().selectedFolder2 = "B";
  Await(actions_->setSelectedFolderLock(true));
  // Matching is exact. "work", " Work " and the other library's "Work" stay unlocked, withC's
  // Folder 2 differs, and seal was already locked.
  EXPECT_EQ(lockedNames(), (QStringList{"withB", "seal"}));

  // "Unfiled" and "All Folder 2" both take every Folder 2 of Work.
  for (const char* folder2 : {"__unfiled__", ""}) {
    home().state().selectedFolder2 = folder2;
    Await(actions_->setSelectedFolderLock(true));
    // Each pass locks again and says so, giving three "Folder files locked" messages in all.
    EXPECT_EQ(lockedNames(), (QStringList{"plain", "withB", "withC", "seal"})) << folder2;
  }
  // A signed File is unlocked with its folder like any other.
  Await(actions_->setSelectedFolderLock(false));
  EXPECT_EQ(lockedNames(), QStringList());
  EXPECT_EQ(messages(), (QStringList{"Folder files locked", "Folder files locked", "Folder files locked",
                                     "Folder files unlocked"}));
}

TEST_F(FileActionsTest, TheFolderLockWantsAFolder1) {
  const SavedText tea = add("Tea");
  // An empty Folder 1 and "__unfiled__" are both refused.
  for (const char* folder1 : {"", "__unfiled__"}) {
    home().messages.clear();
    home().state().selectedFolder1 = folder1;
    Await(actions_->setSelectedFolderLock(true));
    EXPECT_EQ(messages(), QStringList{"Choose a Folder 1 first."}) << folder1;
  }
  EXPECT_FALSE(stored(*tea.id())->isLocked());
  // Each of the 2 refused calls first asked the gate.
  EXPECT_EQ(home().unlockAsked, 2);  // the gate comes first
}

// --- opening ---

TEST_F(FileActionsTest, TheEditorGetsTheCurrentLibrarysFilesAndTheFilesAreReadAfter) {
  const Library other = Await(store().addLibrary("Other"));
  const SavedText tea = add("Tea");
  add("Elsewhere", other.id());
  load();
  // Resets the counter after load(), so it counts only reloads caused by the editor.
  home().reloads = 0;
  Await(actions_->editSavedTextFromList(tea));
  ASSERT_EQ(home().editorsOpened.size(), 1u);  // through the screen's entry point
  EXPECT_EQ(home().editorsOpened[0], tea);

  // openTextEditor gives the pages only the current library's Files, so "Elsewhere" is left out.
  // The context is reloaded once after the editor returns.
  Await(actions_->openTextEditor(tea));
  ASSERT_EQ(pages_->editors.size(), 1u);
  EXPECT_EQ(pages_->editors[0].libraryItems, QList<SavedText>{tea});
  EXPECT_EQ(pages_->editors[0].libraryId, 1);
  EXPECT_EQ(pages_->editors[0].existing, tea);
  EXPECT_EQ(home().reloads, 1);
}

TEST_F(FileActionsTest, ASingleLinkOpensTheBrowserAndSaysWhenItCannot) {
  // Content that is a single link with blanks around it opens the browser instead of the viewer,
  // after the blanks are trimmed.
  const SavedText link = add(SavedText::Fields{.name = "Site", .content = "  https://example.com/a?b=1  "});
  Await(actions_->openTextView(link));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl("https://example.com/a?b=1"));
  EXPECT_TRUE(home().messages.empty());
  EXPECT_TRUE(pages_->viewers.empty());

  // A false return and a thrown error both lead to the same message. opened_ still records every
  // attempt.
  openWorks_ = false;
  Await(actions_->openTextView(link));
  openThrows_ = true;
  Await(actions_->openTextView(link));
  EXPECT_EQ(messages(), (QStringList{"Could not open website: https://example.com/a?b=1",
                                     "Could not open website: https://example.com/a?b=1"}));
}

TEST_F(FileActionsTest, TheViewerActsOnTheFilesReReadRecord) {
  // list still holds "[ ] milk", while the store gets the ticked copy before the viewer opens.
  const SavedText list = add(SavedText::Fields{.name = "List", .content = "[ ] milk"});
  // The viewer saved a ticked line meanwhile.
  const SavedText ticked = list.with([](SavedText::Fields& f) { f.content = "[x] milk"; f.blocks = {}; });
  Await(store().updateSavedText(ticked));
  pages_->viewerAction = SavedTextViewAction::Edit;
  Await(actions_->openTextView(list));
  ASSERT_EQ(pages_->viewers.size(), 1u);
  ASSERT_EQ(home().editorsOpened.size(), 1u);
  // After the viewer answers Edit, the editor gets the stored content, not the stale File that was
  // passed in.
  EXPECT_EQ(home().editorsOpened[0]->content(), "[x] milk");
  EXPECT_EQ(home().reloads, 1);
}

// Unlike a delete from the list, a delete chosen in the viewer goes through for a signed File
// after confirmation. A locked File is still refused.
TEST_F(FileActionsTest, TheViewerMayDeleteASignedFileButNotALockedOne) {
  const SavedText seal = signedFile("Seal");
  const SavedText note = locked(add("Note"));
  pages_->viewerAction = SavedTextViewAction::Delete;
  Await(actions_->openTextView(note));
  EXPECT_EQ(messages(), QStringList{"Unlock this File before deleting it."});
  EXPECT_TRUE(stored(*note.id()));

  home().messages.clear();
  Await(actions_->openTextView(seal));
  EXPECT_EQ(questions_.asked, std::vector<QString>{"delete:Seal"});
  EXPECT_FALSE(stored(*seal.id()));
  EXPECT_EQ(messages(), QStringList{"Seal deleted"});
}

// --- on the home screen ---

class HomeFileActions : public HomeFixture {
 public:
  // Swaps the screen's FileActions for one whose dialogs are answered by questions_. No openUrl or
  // documents folder is set.
  HomeFileActions() {
    changeFeatures_ = [this](HomeFeatures& features) {
      FileActions::Options options;
      options.questions = &questions_;
      features.fileActions = std::make_unique<FileActions>(options);
    };
  }
  FakeFileActionQuestions questions_;
};

// The delete comes in through the list's signal and finishes asynchronously, so the checks wait
// with RunUntil.
TEST_F(HomeFileActions, DeletingTheFileInThePreviewTakesItOffTheListAndThePane) {
  knownUser();
  const SavedText tea = add("Tea");
  add("Coffee");
  start();
  HomePageParts::openFromList(page(), tea);
  HomePreviewPane* preview = HomePageParts::preview(page());
  ASSERT_FALSE(preview->showsPlaceholder());

  emit HomePageParts::list(page())->fileActionRequested("delete", tea);
  ASSERT_TRUE(RunUntil([&] { return visibleNames() == std::vector<std::string>{"Coffee"}; }));
  // The preview showed the deleted File and falls back to its placeholder.
  EXPECT_TRUE(preview->showsPlaceholder());
  EXPECT_EQ(questions_.asked, std::vector<QString>{"delete:Tea"});
  ASSERT_TRUE(RunUntil([&] { return page().messageBar()->currentText() == "Tea deleted"; }));
}

TEST_F(HomeFileActions, ALockedRowSaysSoAndTheListShowsTheNewLock) {
  knownUser();
  const SavedText tea = add("Tea");
  start();
  emit HomePageParts::list(page())->fileActionRequested("lock", tea);
  ASSERT_TRUE(RunUntil([&] { return page().visibleFiles().value(0).isLocked(); }));
  // Renames using the row the list now shows, which carries the new lock, so the refusal comes
  // from that row.
  const SavedText locked = page().visibleFiles()[0];
  emit HomePageParts::list(page())->fileActionRequested("rename", locked);
  ASSERT_TRUE(RunUntil([&] { return page().messageBar()->currentText() == "Unlock this File before renaming it."; }));
  EXPECT_TRUE(questions_.asked.empty());
}

// --- the real dialogs ---

TEST_F(FileActionsTest, TheRenameDialogStaysOpenWhileTheNameIsBlank) {
  QWidget window;
  DialogFileActionQuestions dialogs;
  // The task shows its dialog before returning, so the dialog can be found among window's children
  // at once.
  QCoro::Task<std::optional<QString>> asked = dialogs.askNewName(&window, "Old");
  auto* dialog = window.findChild<QDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Rename File");
  auto* field = dialog->findChild<QLineEdit*>("promptField");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "Old");
  QPushButton* rename = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == "Rename") rename = button;
  ASSERT_TRUE(rename);
  // A blank name clicked with Rename leaves the dialog open, and the 20 ms run gives a wrong close
  // the chance to happen.
  field->setText("   ");
  rename->click();
  RunFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(dialog->isVisible());
  field->setText("  New  ");
  // Emits returnPressed directly instead of sending a key. The answer is the trimmed name.
  emit field->returnPressed();
  EXPECT_EQ(Await(std::move(asked)), "New");
}

TEST_F(FileActionsTest, TheDeleteDialogNamesTheFileAndOnlyDeleteSaysYes) {
  QWidget window;
  DialogFileActionQuestions dialogs;
  // Cancel is tried first, then accept, on the same window.
  for (const char* button : {"cancelButton", "acceptButton"}) {
    QCoro::Task<bool> asked = dialogs.confirmDelete(&window, "Trip");
    QDialog* dialog = nullptr;
    // Earlier dialogs may still be children of window, so the visible one is taken.
    for (QDialog* candidate : window.findChildren<QDialog*>())
      if (candidate->isVisible()) dialog = candidate;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Delete Saved Text?");
    EXPECT_EQ(dialog->findChild<QPushButton*>("acceptButton")->text(), "Delete");
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmationText")->text(), "Delete \"Trip\"? This cannot be undone.");
    dialog->findChild<QPushButton*>(button)->click();
    // Only the "acceptButton", labelled "Delete", answers true.
    EXPECT_EQ(Await(std::move(asked)), QString(button) == "acceptButton");
  }
}

}  // namespace
