/*
 * Tests of the editor page, driven through the fixture. open() builds a page for an optional File
 * and a library list, and Probe reaches its controls. The fixture's `questions` supply dialog
 * answers, `clipboard` supplies pasted bytes or a failure, and `hooks` takes PDF opening and text
 * reading. `finished` counts closes of the page, and the messages record what the user was told.
 * Each test performs user actions, then checks the state's blocks, the cards drawn for them, the
 * messages, and the rows and media files left in the store.
 */
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "tests/app/file/editor_page_fixture.h"

namespace marrowvane {
namespace {

using Probe = TextEditorPageProbe;
using test::Await;
using test::RunUntil;

class TextEditorPageTest : public test::EditorPageFixture {
 protected:
  // qobject_cast gives null when a card is of another kind, so a wrong kind shows up as a null
  // pointer in the checks.
  static TextSectionCard* section(BlockCard* card) { return qobject_cast<TextSectionCard*>(card); }
  static MediaRowCard* row(BlockCard* card) { return qobject_cast<MediaRowCard*>(card); }
  static ImageCard* image(BlockCard* card) { return qobject_cast<ImageCard*>(card); }

  void type(int cardIndex, const QString& text) {
    TextSectionCard* card = section(Probe::cards(page())[cardIndex]);
    ASSERT_TRUE(card);
    // Sets the text directly rather than with key presses. ASSERT in this void helper only ends
    // the helper, not the test.
    card->editor()->setPlainText(text);
  }
};

TEST_F(TextEditorPageTest, ANewPageShowsOneEmptySectionAndFocusesTheName) {
  TextEditorPage& editor = open();
  // The window must be active before the name field can take focus.
  QApplication::setActiveWindow(&editor);
  EXPECT_EQ(Probe::title(editor)->text(), QStringLiteral("New Item"));
  EXPECT_EQ(Probe::saveAction(editor)->text(), QStringLiteral("Add"));
  EXPECT_EQ(Probe::saveButton(editor)->text(), QStringLiteral("Add Item"));
  const auto cards = Probe::cards(editor);
  ASSERT_EQ(cards.size(), 1u);
  ASSERT_TRUE(section(cards[0]));
  EXPECT_EQ(section(cards[0])->label(), QStringLiteral("Text section 1"));
  EXPECT_TRUE(RunUntil([&] { return Probe::nameField(editor)->hasFocus(); }));
  EXPECT_EQ(Probe::maximize(editor)->toolTip(), QStringLiteral("Maximize edit"));
  Probe::maximize(editor)->click();
  EXPECT_EQ(Probe::maximize(editor)->toolTip(), QStringLiteral("Restore edit view"));
  // Maximized, the first section's editor is 68% of the window height, truncated. A window 1000
  // high gives 680.
  EXPECT_EQ(section(Probe::cards(editor)[0])->editor()->height(), int(editor.window()->height() * 0.68));
}

TEST_F(TextEditorPageTest, AnExistingFileShowsEachBlockKind) {
  const QString picture = storedFile(MediaKind::Image, QStringLiteral("quon_1_1.png"), png(QSize(60, 30)));
  const QString song = storedFile(MediaKind::Audio, QStringLiteral("quon_1712345678901234_Song.mp3"));
  // Seven blocks of every kind, including a PDF whose file was never stored, an audio block with
  // no path and a video at a missing path.
  const SavedText file(SavedText::Fields{
      .id = 4,
      .name = QStringLiteral("Trip"),
      .folder = QStringLiteral("Travel"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("first")), QuonContentBlock::imageBlock(picture),
                 QuonContentBlock::textBlock(QStringLiteral("second")),
                 QuonContentBlock::pdfBlock(documents() + QStringLiteral("/quon_pdfs/deleted.pdf"), QStringLiteral("  ")),
                 QuonContentBlock::audioBlock(song), QuonContentBlock::audioBlock({}),
                 QuonContentBlock::videoBlock(QStringLiteral("/gone/clip.mp4"))}});
  TextEditorPage& editor = open(file, {file});
  EXPECT_EQ(Probe::title(editor)->text(), QStringLiteral("Edit Item"));
  EXPECT_EQ(Probe::saveAction(editor)->text(), QStringLiteral("Save"));
  EXPECT_EQ(Probe::saveButton(editor)->text(), QStringLiteral("Save Changes"));
  EXPECT_EQ(Probe::nameField(editor)->text(), QStringLiteral("Trip"));
  EXPECT_EQ(Probe::folderField(editor, false)->text(), QStringLiteral("Travel"));

  const auto cards = Probe::cards(editor);
  ASSERT_EQ(cards.size(), 7u);
  // Labels count text sections only, so the text block in the third card is "Text section 2".
  EXPECT_EQ(section(cards[0])->label(), QStringLiteral("Text section 1"));
  EXPECT_EQ(section(cards[2])->label(), QStringLiteral("Text section 2"));
  EXPECT_TRUE(RunUntil([&] { return image(cards[1])->view()->hasImage(); }));
  EXPECT_EQ(row(cards[3])->title(), QStringLiteral("PDF section"));
  // The blank title gives the generic "PDF section", and the missing file makes the row
  // unopenable.
  EXPECT_EQ(row(cards[3])->subtitle(), QStringLiteral("PDF file is unavailable"));
  EXPECT_FALSE(row(cards[3])->canOpen());
  EXPECT_EQ(row(cards[4])->title(), QStringLiteral("quon_1712345678901234_Song.mp3"));
  EXPECT_EQ(row(cards[4])->subtitle(), QStringLiteral("Audio"));
  // With no path at all, the kind name becomes the title. A path that exists shows its file name,
  // and a missing video still shows its base name.
  EXPECT_EQ(row(cards[5])->title(), QStringLiteral("Audio"));
  EXPECT_EQ(row(cards[5])->subtitle(), QStringLiteral("Audio file is unavailable"));
  EXPECT_EQ(row(cards[6])->title(), QStringLiteral("clip.mp4"));
  EXPECT_EQ(row(cards[6])->subtitle(), QStringLiteral("Video file is unavailable"));
  // Move up is off on the first card, Move down on the last.
  EXPECT_FALSE(cards[0]->findChild<QToolButton*>(QStringLiteral("moveUp"))->isEnabled());
  EXPECT_TRUE(cards[0]->findChild<QToolButton*>(QStringLiteral("moveDown"))->isEnabled());
  EXPECT_FALSE(cards[6]->findChild<QToolButton*>(QStringLiteral("moveDown"))->isEnabled());
  // Showing a File is not a change, so leaving would not ask.
  EXPECT_FALSE(Probe::hasUnsavedChanges(editor));
}

TEST_F(TextEditorPageTest, CardsFollowMovesAndRemovalsAndTypedTextCounts) {
  TextEditorPage& editor = open();
  type(0, QStringLiteral("one"));
  Probe::addTextSection(editor);
  type(1, QStringLiteral("two"));
  // Moving swaps the first two cards. Labels follow position, not content, so the moved "two" is
  // now labelled section 1.
  Probe::moveBlock(editor, 0, +1);
  auto cards = Probe::cards(editor);
  EXPECT_EQ(section(cards[0])->editor()->toPlainText(), QStringLiteral("two"));
  EXPECT_EQ(section(cards[0])->label(), QStringLiteral("Text section 1"));
  EXPECT_EQ(editor.state().blocks[1].text, QStringLiteral("one"));
  Probe::removeBlock(editor, 0);
  Probe::removeBlock(editor, 0);
  cards = Probe::cards(editor);
  // Removing both sections leaves one empty section card. The page then matches a fresh page and
  // reports no unsaved changes.
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(section(cards[0])->editor()->toPlainText(), QString());
  EXPECT_FALSE(Probe::hasUnsavedChanges(editor));
}

TEST_F(TextEditorPageTest, LeavingAsksOnlyWithUnsavedChanges) {
  TextEditorPage& editor = open();
  Await(editor.requestBack());
  // An unchanged page closes at once without the discard question.
  EXPECT_EQ(questions.discardAsked, 0);
  EXPECT_EQ(finished, 1);

  TextEditorPage& changed = open();
  Probe::nameField(changed)->setText(QStringLiteral("Draft"));
  questions.discard = false;  // "Keep Editing"
  // Declining the question keeps the page open and its typed name.
  Await(changed.requestBack());
  EXPECT_EQ(questions.discardAsked, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Probe::nameField(changed)->text(), QStringLiteral("Draft"));
  questions.discard = true;  // "Discard Changes"
  Await(changed.requestBack());
  EXPECT_EQ(finished, 2);
  // Discarding closes the page and stores nothing.
  EXPECT_EQ(rowCount(), 0);
}

TEST_F(TextEditorPageTest, AddsAPdfWithItsTitleAndDisplay) {
  TextEditorPage& editor = open();
  const QString chosen = userFile(QStringLiteral("My Report (2).PDF"), "%PDF");
  questions.pdf = PickedFile{chosen, QStringLiteral("My Report (2).PDF")};
  questions.title = QStringLiteral("  Quarterly  ");
  questions.display = QStringLiteral("inline");
  Await(Probe::addPdf(editor));
  // The suggested title is the picked name without its extension, matched in any case: "My Report
  // (2).PDF" gives "My Report (2)".
  EXPECT_EQ(questions.suggestedTitles, std::vector<QString>{QStringLiteral("My Report (2)")});
  EXPECT_EQ(lastMessage(), QStringLiteral("PDF added. Save the File to keep it in QUON."));
  const EditableContentBlock& block = editor.state().blocks.last();
  EXPECT_EQ(block.pendingPdfSourcePath, chosen);
  EXPECT_EQ(block.pdfTitle, QStringLiteral("Quarterly"));
  EXPECT_EQ(block.pdfDisplay, QStringLiteral("inline"));
  // The PDF stays pending: only its source path is kept, and no stored path exists until the File
  // is saved.
  EXPECT_TRUE(block.pdfPath.isEmpty());
  EXPECT_EQ(row(Probe::cards(editor).back())->title(), QStringLiteral("Quarterly"));
  EXPECT_TRUE(row(Probe::cards(editor).back())->canOpen());

  // Stops: a blank title, a dismissed display question, a file without a path.
  const qsizetype blocks = editor.state().blocks.size();
  // Each of these stops leaves the block list as it was: a whitespace-only title, a dismissed
  // display question (an empty optional) and an empty source path.
  questions.title = QStringLiteral("   ");
  Await(Probe::addPdf(editor));
  questions.title = QStringLiteral("T");
  questions.display.reset();
  Await(Probe::addPdf(editor));
  EXPECT_EQ(editor.state().blocks.size(), blocks);
  questions.pdf = PickedFile{QString(), QStringLiteral("x.pdf")};
  Await(Probe::addPdf(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not access that PDF file."));
  EXPECT_EQ(editor.state().blocks.size(), blocks);
}

TEST_F(TextEditorPageTest, AddsAudioOneDialogAtATime) {
  TextEditorPage& editor = open();
  bool busyWhileOpen = false;
  // Runs while the audio picker is open. It captures whether the page showed its busy state at
  // that moment.
  questions.whileAudioPickerOpen = [&] {
    BusyToolButton* button = Probe::addAudioButton(editor);
    busyWhileOpen = editor.state().addingAudio && button->text() == QStringLiteral("Adding Audio...") &&
                    !button->isEnabled() && button->isBusy();
  };
  questions.audio = PickedFile{documents() + QStringLiteral("/nowhere/missing.mp3"), QStringLiteral("missing.mp3")};
  Await(Probe::addAudio(editor));
  EXPECT_TRUE(busyWhileOpen);
  // A missing audio file is checked and refused. The busy state clears again afterwards.
  EXPECT_EQ(lastMessage(), QStringLiteral("The selected audio file could not be found."));
  EXPECT_FALSE(editor.state().addingAudio);
  EXPECT_EQ(Probe::addAudioButton(editor)->text(), QStringLiteral("Add Audio"));

  const QString song = userFile(QStringLiteral("song.mp3"), "ID3");
  questions.audio = PickedFile{song, QStringLiteral("song.mp3")};
  Await(Probe::addAudio(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("Audio added: song.mp3. Tap Save to keep it in QUON."));
  EXPECT_EQ(editor.state().blocks.last().pendingAudioSourcePath, song);

  questions.audio = PickedFile{QString(), QStringLiteral("x.mp3")};
  Await(Probe::addAudio(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not access that audio file."));
  // A failing picker reports the failure's text. The button is enabled again, so another try is
  // possible.
  questions.audioPickerFails = true;
  Await(Probe::addAudio(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("Could not add audio: the file dialog failed"));
  EXPECT_FALSE(editor.state().addingAudio);
  EXPECT_TRUE(Probe::addAudioButton(editor)->isEnabled());
}

TEST_F(TextEditorPageTest, AddsVideoWithoutCheckingTheFile) {
  TextEditorPage& editor = open();
  // The video path is taken even though no such file exists. Only an empty path is refused.
  questions.video = PickedFile{QStringLiteral("/not/there.mp4"), QStringLiteral("there.mp4")};
  Await(Probe::addVideo(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("Video added. Save the File to keep it in QUON."));
  EXPECT_EQ(editor.state().blocks.last().pendingVideoSourcePath, QStringLiteral("/not/there.mp4"));
  questions.video = PickedFile{};
  Await(Probe::addVideo(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not access that video file."));
}

TEST_F(TextEditorPageTest, PastesReplacesAndRotatesImages) {
  TextEditorPage& editor = open();
  Await(Probe::addImage(editor));
  // An empty clipboard and a failing one give different messages, and neither adds a block.
  EXPECT_EQ(lastMessage(), QStringLiteral("The clipboard does not contain an image."));
  clipboard.fails = true;
  Await(Probe::addImage(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("Could not read an image from the clipboard: the clipboard is locked"));
  clipboard.fails = false;
  EXPECT_EQ(editor.state().blocks.size(), 1);

  clipboard.image = png(QSize(40, 20));
  Await(Probe::addImage(editor));
  ASSERT_EQ(editor.state().blocks.size(), 2);
  ImageCard* card = image(Probe::cards(editor)[1]);
  ASSERT_TRUE(card);
  EXPECT_TRUE(RunUntil([&] { return card->view()->hasImage(); }));
  // The pasted PNG is decoded for the card at its own size, 40x20.
  EXPECT_EQ(card->view()->image().size(), QSize(40, 20));

  Await(Probe::rotateImage(editor, 1));
  // Rotating replaces the pending bytes with a turned copy: 40x20 becomes 20x40.
  const QByteArray rotated = *editor.state().blocks[1].pendingImageBytes;
  EXPECT_EQ(QImage::fromData(rotated).size(), QSize(20, 40));
  // The working indicator is gone once the rotation's task has finished.
  EXPECT_FALSE(editor.isWorkingShown());
  EXPECT_TRUE(RunUntil([&] { return card->view()->hasImage() && card->view()->image().size() == QSize(20, 40); }));

  clipboard.image = QByteArray("not a picture");
  Await(Probe::replaceImage(editor, 1));
  // Undecodable bytes are accepted as a replacement, but rotating them fails. The view then stops
  // loading and shows no image.
  Await(Probe::rotateImage(editor, 1));
  EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not rotate this image."));
  EXPECT_TRUE(RunUntil([&] { return !card->view()->isLoading(); }));
  EXPECT_FALSE(card->view()->hasImage());
}

TEST_F(TextEditorPageTest, RotatingALoadedImageReadsItsStoredFile) {
  const QString picture = storedFile(MediaKind::Image, QStringLiteral("quon_1_1.png"), png(QSize(40, 20)));
  const SavedText file(SavedText::Fields{.id = 4, .name = QStringLiteral("Pic"), .blocks = {QuonContentBlock::imageBlock(picture)}});
  TextEditorPage& editor = open(file);
  // With no pending bytes, rotation reads the stored file. The result becomes pending bytes, while
  // imagePath keeps the stored file until a save.
  Await(Probe::rotateImage(editor, 0));
  const EditableContentBlock& block = editor.state().blocks[0];
  ASSERT_TRUE(block.pendingImageBytes);
  EXPECT_EQ(QImage::fromData(*block.pendingImageBytes).size(), QSize(20, 40));
  EXPECT_EQ(block.imagePath, picture);
  QFile::remove(picture);
  // With the file deleted and the pending bytes cleared, rotation has nothing to read and reports
  // failure.
  editor.state().blocks[0].pendingImageBytes.reset();
  Await(Probe::rotateImage(editor, 0));
  EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not rotate this image."));
}

TEST_F(TextEditorPageTest, SavingAnUntouchedNewFileClosesAndStoresNothing) {
  TextEditorPage& editor = open();
  Probe::folderField(editor, false)->setText(QStringLiteral("Unfiled"));
  type(0, QStringLiteral("  \n "));
  // An untouched new page closes on save with no message and no row or file, even though the
  // folder was typed as "Unfiled".
  Await(Probe::save(editor));
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(rowCount(), 0);
  EXPECT_EQ(storedCount(), 0);
}

TEST_F(TextEditorPageTest, ANameIsNeededToSave) {
  TextEditorPage& editor = open();
  type(0, QStringLiteral("text"));
  Probe::nameField(editor)->setText(QStringLiteral("   "));
  // A whitespace-only name blocks the save and keeps the page open.
  Await(Probe::save(editor));
  EXPECT_EQ(lastMessage(), QStringLiteral("Enter a name for this item."));
  EXPECT_EQ(finished, 0);
}

TEST_F(TextEditorPageTest, ASaveFailingHalfwayKeepsThePageAsItWas) {
  TextEditorPage& editor = open();
  Probe::nameField(editor)->setText(QStringLiteral("Trip"));
  type(0, QStringLiteral("notes"));
  clipboard.image = png(QSize(8, 8));
  Await(Probe::addImage(editor));
  questions.audio = PickedFile{userFile(QStringLiteral("b.mp3"), "ID3"), QStringLiteral("b.mp3")};
  Await(Probe::addAudio(editor));
  const QString third = userFile(QStringLiteral("c.mp4"), "mp4");
  questions.video = PickedFile{third, QStringLiteral("c.mp4")};
  Await(Probe::addVideo(editor));
  QFile::remove(third);

  Await(Probe::save(editor));
  // The failure text is the store's own message after a fixed prefix.
  EXPECT_EQ(lastMessage(), QStringLiteral("Could not save item: Cannot read \"c.mp4\": No such file or directory"));
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(rowCount(), 0);
  EXPECT_EQ(storedCount(), 0);
  const QList<EditableContentBlock>& blocks = editor.state().blocks;
  ASSERT_EQ(blocks.size(), 4);
  // After the failure the pending data is all still there, and the page is out of its saving
  // state, so the user can try again.
  EXPECT_TRUE(blocks[1].pendingImageBytes);
  EXPECT_FALSE(blocks[2].pendingAudioSourcePath.isEmpty());
  EXPECT_EQ(blocks[3].pendingVideoSourcePath, third);
  EXPECT_FALSE(editor.state().saving);
  EXPECT_FALSE(editor.isWorkingShown());
  EXPECT_TRUE(Probe::saveButton(editor)->isEnabled());
  EXPECT_FALSE(Probe::saveAction(editor)->isBusy());

  // With the file back, the same page saves.
  userFile(QStringLiteral("c.mp4"), "mp4");
  Await(Probe::save(editor));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(rowCount(), 1);
  // Three media copies are expected: image, audio and video. The text needs none.
  EXPECT_EQ(storedCount(), 3);
}

TEST_F(TextEditorPageTest, SavesTheTypedFieldsAndClosesAfterward) {
  QList<SavedText> library = {SavedText(SavedText::Fields{.name = QStringLiteral("a"), .folder = QStringLiteral("Work")})};
  TextEditorPage& editor = open(std::nullopt, library);
  Probe::nameField(editor)->setText(QStringLiteral("Groceries"));
  FolderField* folder = Probe::folderField(editor, false);
  // The choices are the library's one folder, "Work", plus the "Unfiled" entry.
  ASSERT_EQ(folder->choices().size(), 2);
  folder->setText(QStringLiteral("Home"));
  folder->choose(0);  // "Work"
  EXPECT_EQ(folder->text(), QStringLiteral("Work"));
  folder->choose(1);  // "Unfiled" puts ""
  EXPECT_EQ(folder->text(), QString());
  folder->setText(QStringLiteral("Work"));
  type(0, QStringLiteral("milk\nbread"));
  editor.state().fileType = QStringLiteral("list");
  Await(Probe::save(editor));
  EXPECT_EQ(finished, 1);
  const auto rows = query("SELECT name, folder, content, file_type FROM saved_texts");
  ASSERT_EQ(rows.size(), 1u);
  // "list" stores the typed lines as a checklist.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Groceries", "Work", "[ ] milk\n[ ] bread", "list"}));
}

// Opens PDFs as the PDF pages would: answers with a signed copy.
class SigningHooks : public TextEditorHooks {
 public:
  // The path handed back as the PDF's new file after opening.
  QString signedCopy;
  std::vector<std::pair<QString, QString>> opened;
  std::vector<int> readText;
  // Records the path and title it was called with and answers with signedCopy. The page puts that
  // path in the block.
  QCoro::Task<std::optional<QString>> openPdf(TextEditorPage&, QString path, QString title) override {
    opened.emplace_back(path, title);
    // A copy: GCC 12 moves from a member named in co_return.
    co_return std::optional<QString>(signedCopy);
  }
  // Records which block index asked for text reading.
  QCoro::Task<> readTextFromImage(TextEditorPage&, int index) override {
    readText.push_back(index);
    co_return;
  }
};

TEST_F(TextEditorPageTest, HandsPdfsAndReadTextToTheirHooks) {
  SigningHooks signing;
  hooks = &signing;
  const QString pdf = storedFile(MediaKind::Pdf, QStringLiteral("deed.pdf"));
  const SavedText file(SavedText::Fields{
      .id = 4, .name = QStringLiteral("Deed"),
      .blocks = {QuonContentBlock::pdfBlock(pdf, QStringLiteral(" Deed ")), QuonContentBlock::imageBlock(QStringLiteral("/i.png"))}});
  TextEditorPage& editor = open(file);
  signing.signedCopy = storedFile(MediaKind::Pdf, QStringLiteral("deed_signed.pdf"));
  Await(Probe::openPdf(editor, 0));
  ASSERT_EQ(signing.opened.size(), 1u);
  // The block's title " Deed " reaches the hook trimmed.
  EXPECT_EQ(signing.opened[0], std::make_pair(pdf, QStringLiteral("Deed")));
  EXPECT_EQ(editor.state().blocks[0].pdfPath, signing.signedCopy);
  EXPECT_EQ(lastMessage(), QStringLiteral("The PDF is now the signed copy. Save the File to keep it."));
  Await(Probe::readText(editor, 1));
  Await(Probe::readText(editor, 0));  // not an image: nothing
  // Only the image block reaches the hook. The PDF at index 0 is skipped.
  EXPECT_EQ(signing.readText, std::vector<int>{1});
}

// A PDF signed twice during a visit: the save keeps the copy the File names and removes
// the first one; without saving, neither stays.
TEST_F(TextEditorPageTest, SignedCopiesThatNoFileNamesDoNotStay) {
  SigningHooks signing;
  hooks = &signing;
  const QString pdf = storedFile(MediaKind::Pdf, QStringLiteral("deed.pdf"));
  const SavedText file = Await(store().addSavedText(SavedText(SavedText::Fields{
      .name = QStringLiteral("Deed"), .blocks = {QuonContentBlock::pdfBlock(pdf, QStringLiteral("Deed"))}})));
  TextEditorPage& editor = open(file);
  signing.signedCopy = storedFile(MediaKind::Pdf, QStringLiteral("deed_1_signed.pdf"));
  const QString first = signing.signedCopy;
  Await(Probe::openPdf(editor, 0));
  signing.signedCopy = storedFile(MediaKind::Pdf, QStringLiteral("deed_2_signed.pdf"));
  const QString second = signing.signedCopy;
  // Signing twice replaces the block's path with the second copy, leaving the first one unnamed.
  Await(Probe::openPdf(editor, 0));
  Probe::saveButton(editor)->click();
  ASSERT_TRUE(RunUntil([&] { return finished == 1; }));
  // Deletion of the unnamed copy happens after the save's close, so the test waits for it.
  ASSERT_TRUE(RunUntil([&] { return !QFileInfo::exists(first); }));
  EXPECT_TRUE(QFileInfo::exists(second));
  EXPECT_TRUE(QFileInfo::exists(pdf)) << "the PDF the block held before stays";
  EXPECT_EQ(Await(store().getSavedTexts())[0].blocks()[0].pdfPath(), second);

  // Signed, then the page goes without a save ("Discard Changes").
  questions.discard = true;
  // Reopens the saved File, whose block now names the second copy.
  TextEditorPage& again = open(Await(store().getSavedTexts())[0]);
  signing.signedCopy = storedFile(MediaKind::Pdf, QStringLiteral("deed_3_signed.pdf"));
  const QString third = signing.signedCopy;
  Await(Probe::openPdf(again, 0));
  Await(again.requestBack());
  EXPECT_EQ(questions.discardAsked, 1);
  EXPECT_EQ(finished, 2);
  // The discarded page's signed copy is deleted only when the page goes. Opening another page
  // brings that about, and the deletion is awaited.
  open();  // the page that was left goes
  ASSERT_TRUE(RunUntil([&] { return !QFileInfo::exists(third); }));
  EXPECT_TRUE(QFileInfo::exists(second));
}

TEST(SystemClipboardImageSource, TakesEncodedBytesAsTheyAreElsePng) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  auto* data = new QMimeData;
  // Encoded image data is returned exactly as placed, without decoding or re-encoding.
  data->setData(QStringLiteral("image/jpeg"), QByteArray("\xff\xd8 jpeg"));
  // The clipboard takes ownership of the QMimeData.
  clipboard->setMimeData(data);
  EXPECT_EQ(Await(SystemClipboardImageSource::shared().readImage()), QByteArray("\xff\xd8 jpeg"));

  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::green);
  clipboard->setImage(picture);
  // A plain QImage on the clipboard comes back encoded. The test decodes it and checks the 3x2
  // size instead of comparing bytes.
  const std::optional<QByteArray> png = Await(SystemClipboardImageSource::shared().readImage());
  ASSERT_TRUE(png);
  EXPECT_EQ(QImage::fromData(*png).size(), QSize(3, 2));

  clipboard->setText(QStringLiteral("words"));
  // Text alone is not an image, so the result is an empty optional.
  EXPECT_FALSE(Await(SystemClipboardImageSource::shared().readImage()));
}

}  // namespace
}  // namespace marrowvane
