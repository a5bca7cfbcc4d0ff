/*
 * Widget tests for SavedTextViewPage. Each test opens a page through the fixture's open(), which
 * wires every service to a recording field and waits until the page is ready. The tests check the
 * app bar, the menu, locked and signed Files, the view each block type gets, and the long press on
 * pictures. They also cover checklist ticks and how they are stored, the maximized layout,
 * printing, the embedded form and building many blocks step by step. Opening a second page in one
 * test replaces and destroys the first, while the recorded results keep adding up.
 */
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/core/widgets/wrapping_label.h"
#include "app/file/media/audio_block_view.h"
#include "app/file/pdf/quon_inline_pdf_block.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "app/file/viewer/saved_text_view_hooks.h"
#include "app/file/viewer/viewer_blocks.h"
#include "dialog_driver.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {
namespace {

using ViewProbe = SavedTextViewPageProbe;
using test::Await;
using test::RunUntil;

// Action texts in menu order, so a test can compare the whole menu at once.
QStringList menuTexts(SavedTextViewPage& page) {
  QStringList texts;
  for (QAction* action : ViewProbe::menu(page)->actions()) texts.append(action->text());
  return texts;
}

// Triggers the first action with a matching text. If none matches, the test fails without
// stopping.
void choose(SavedTextViewPage& page, const QString& text) {
  for (QAction* action : ViewProbe::menu(page)->actions())
    if (action->text() == text) return action->trigger();
  ADD_FAILURE() << "no menu item " << text.toStdString();
}

class ViewerPageTest : public test::ViewerFixture {
 protected:
  // The page is destroyed and its deferred deletes are run before the fixture tears down, so
  // nothing the page scheduled outlives the fixture.
  void TearDown() override {
    page_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ViewerFixture::TearDown();
  }

  // Assigning page_ destroys any page opened before, so a reference from an earlier open() must
  // not be used afterwards. Passing untilReady false returns before the blocks are all built.
  SavedTextViewPage& open(const SavedText& file, bool embedded = false, SavedTextViewHooks* hooks = nullptr,
                          bool untilReady = true) {
    SavedTextViewPage::Services services;
    services.store = &store();
    // Pages the page asks to show are kept in pagesShown, so the test owns them and can inspect
    // them.
    services.showPage = [this](AppPage* page) { return showPage(this, page); };
    services.homeMessage = [this](const QString& text) { homeMessages.push_back(text); };
    services.saved = [this] { ++savedNotes; };
    services.links = &links;
    services.print = &print;
    services.copyImage = [this](QString path) { return copyImage(this, std::move(path)); };
    services.hooks = hooks;
    services.video.audioOutput = QStringLiteral("null");
    // Each copy request records the File it was given.
    page_ = std::make_unique<SavedTextViewPage>(file, [this](const SavedText& f) { copied.push_back(f); }, embedded,
                                                std::move(services));
    QObject::connect(page_.get(), &SavedTextViewPage::messageShown, [this](const QString& text) { messages.push_back(text); });
    // Finished results are stored as the raw QVariant and read with actionOf.
    QObject::connect(page_.get(), &AppPage::finished, [this](const QVariant& result) { results.push_back(result); });
    // 1000 by 700 is wider than tall, which puts the maximize toggle in the app bar. The 700 also
    // sets the maximized heights checked later.
    page_->resize(1000, 700);
    page_->show();
    if (untilReady) {
      EXPECT_TRUE(RunUntil([&] { return page_->isReady(); }));
    }
    return *page_;
  }
  // Finishes at once with an empty result, so the page never waits on the shown page.
  static QCoro::Task<QVariant> showPage(ViewerPageTest* test, AppPage* page) {
    test->pagesShown.emplace_back(page);
    co_return QVariant();
  }
  static QCoro::Task<> copyImage(ViewerPageTest* test, QString path) {
    test->imagesCopied.push_back(std::move(path));
    co_return;
  }
  // Adds the File to the store and returns the stored copy, for tests that read the stored content
  // back.
  SavedText stored(SavedText file) { return Await(store().addSavedText(std::move(file))); }
  // Reads the first row only, which is enough for tests that store a single File.
  QString storedContent() { return QString::fromStdString(query("SELECT content FROM saved_texts")[0][0]); }

  std::unique_ptr<SavedTextViewPage> page_;
  test::FakeLinkOpener links;
  test::FakePrintQuestions print;
  std::vector<SavedText> copied;
  std::vector<QString> messages, homeMessages, imagesCopied;
  std::vector<QVariant> results;
  std::vector<std::unique_ptr<AppPage>> pagesShown;
  int savedNotes = 0;
};

// Content joins only the text blocks, with a blank line between them. A single text block gives
// content equal to its text. Only folder2 is set.
SavedText note(QList<QuonContentBlock> blocks, QString type = QStringLiteral("normal"), bool locked = false) {
  QStringList texts;
  for (const QuonContentBlock& block : blocks)
    if (block.type() == QLatin1String("text")) texts.append(block.text());
  return SavedText(SavedText::Fields{.id = 5,
                                     .name = QStringLiteral("Garden notes"),
                                     .content = texts.join(QLatin1String("\n\n")),
                                     .folder2 = QStringLiteral("Spring"),
                                     .blocks = std::move(blocks),
                                     .updatedAt = 1,
                                     .isLocked = locked,
                                     .fileType = std::move(type)});
}

TEST_F(ViewerPageTest, AppBarActionsAndTheirResults) {
  SavedTextViewPage& page = open(note({QuonContentBlock::textBlock(QStringLiteral("hello"))}));
  EXPECT_EQ(ViewProbe::title(page)->text(), QStringLiteral("View File"));
  EXPECT_FALSE(ViewProbe::titleMark(page)->isVisible());
  EXPECT_EQ(ViewProbe::copyAction(page)->toolTip(), QStringLiteral("Copy all text to clipboard"));
  EXPECT_EQ(page.findChild<QToolButton*>(QStringLiteral("moreOptions"))->toolTip(), QStringLiteral("More options"));
  EXPECT_EQ(menuTexts(page), (QStringList{QStringLiteral("Print"), QStringLiteral("Delete")}));
  EXPECT_TRUE(ViewProbe::editAction(page)->isEnabled());

  // The app bar copy and the body's "copy all" both call the copy callback, so two Files are
  // recorded.
  ViewProbe::copyAction(page)->click();
  ViewProbe::copyAll(page)->click();
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].name(), QStringLiteral("Garden notes"));

  ViewProbe::editAction(page)->click();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(SavedTextViewPage::actionOf(results[0]), SavedTextViewAction::Edit);
}

TEST_F(ViewerPageTest, DeleteAndBack) {
  // A locked File can still be deleted from the menu.
  SavedTextViewPage& page = open(note({}, QStringLiteral("normal"), true));
  choose(page, QStringLiteral("Delete"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(SavedTextViewPage::actionOf(results[0]), SavedTextViewAction::Delete);

  // Replaces the first page, whose result stays as results[0].
  SavedTextViewPage& again = open(note({}));
  again.findChild<QToolButton*>(QStringLiteral("back"))->click();
  ASSERT_EQ(results.size(), 2u);
  // Back finishes with a result that holds no action.
  EXPECT_EQ(SavedTextViewPage::actionOf(results[1]), std::nullopt);
}

TEST_F(ViewerPageTest, LockedFileShowsALockAndEditIsOff) {
  SavedTextViewPage& page = open(note({}, QStringLiteral("normal"), true));
  EXPECT_TRUE(ViewProbe::titleMark(page)->isVisible());
  EXPECT_FALSE(ViewProbe::editAction(page)->isEnabled());
  EXPECT_TRUE(menuTexts(page).contains(QStringLiteral("Delete")));
}

// Offering signing adds "Sign File", or "Create Editable Copy" on a signed File, to the menu.
class SigningHooks : public SavedTextViewHooks {
 public:
  bool offersSigning() const override { return true; }
};

TEST_F(ViewerPageTest, SignedFileShowsItsBannerAndItsPdfOpen) {
  const QString pdf = storedPdf(QStringLiteral("quon_1_Garden_notes_signed.pdf"), 1);
  const SavedText signedFile = note({QuonContentBlock::pdfBlock(pdf, QStringLiteral("Garden notes"), QStringLiteral("inline")),
                                     QuonContentBlock::signedSourceBlock(QStringLiteral("[]"))},
                                    QStringLiteral("signed"), true);
  SigningHooks hooks;
  SavedTextViewPage& page = open(signedFile, false, &hooks);
  EXPECT_EQ(ViewProbe::title(page)->text(), QStringLiteral("Signed"));
  EXPECT_TRUE(ViewProbe::titleMark(page)->isVisible());
  ASSERT_TRUE(ViewProbe::signedBanner(page));
  EXPECT_TRUE(ViewProbe::signedBanner(page)->isVisible());
  EXPECT_FALSE(ViewProbe::editAction(page)->isEnabled());
  EXPECT_EQ(menuTexts(page),
            (QStringList{QStringLiteral("Print"), QStringLiteral("Create Editable Copy"), QStringLiteral("Delete")}));
  const auto& views = ViewProbe::blockViews(page);
  ASSERT_EQ(views.size(), 2);
  auto* inlinePdf = qobject_cast<QuonInlinePdfBlock*>(views[0]);
  ASSERT_TRUE(inlinePdf);
  EXPECT_TRUE(inlinePdf->isExpanded());
  // Two blocks give two entries, and the signing record's entry is null.
  EXPECT_EQ(views[1], nullptr);  // the record of the blocks before signing shows nothing
  ASSERT_TRUE(RunUntil([&] { return inlinePdf->isLoaded(); }));

  // A File that is not signed offers "Sign File" instead.
  SavedTextViewPage& plain = open(note({}), false, &hooks);
  EXPECT_EQ(menuTexts(plain), (QStringList{QStringLiteral("Print"), QStringLiteral("Sign File"), QStringLiteral("Delete")}));
}

TEST_F(ViewerPageTest, BodyShowsNameFoldersAndEveryBlockByItsType) {
  const QString picture = storedPicture(QStringLiteral("p.png"), QSize(300, 200));
  const QString pdf = storedPdf(QStringLiteral("d.pdf"), 1);
  const SavedText file = note({QuonContentBlock::textBlock(QStringLiteral("see www.example.com")),
                               QuonContentBlock::imageBlock(picture),
                               QuonContentBlock::imageBlock(documents() + QStringLiteral("/missing.png")),
                               QuonContentBlock::pdfBlock(pdf, QStringLiteral("  "), QStringLiteral("open")),
                               QuonContentBlock::pdfBlock(pdf, QStringLiteral("Inline one"), QStringLiteral("inline")),
                               QuonContentBlock::pdfBlock(documents() + QStringLiteral("/gone.pdf"), QStringLiteral("Gone"),
                                                          QStringLiteral("inline")),
                               QuonContentBlock::audioBlock(QStringLiteral("/nowhere/song.mp3")),
                               QuonContentBlock::videoBlock(QString())});
  SavedTextViewPage& page = open(file);
  EXPECT_EQ(ViewProbe::name(page)->text(), QStringLiteral("Garden notes"));
  // The note sets no first folder, so it shows as "Unfiled".
  EXPECT_EQ(ViewProbe::folder1(page)->text(), QStringLiteral("Folder 1: Unfiled"));
  EXPECT_EQ(ViewProbe::folder2(page)->text(), QStringLiteral("Folder 2: Spring"));
  EXPECT_FALSE(ViewProbe::signedBanner(page)->isVisible());
  const auto& views = ViewProbe::blockViews(page);
  // One entry per block, including null for the missing picture at index 2.
  ASSERT_EQ(views.size(), 8);
  auto* text = qobject_cast<LinkAwareText*>(views[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->height(), 180);
  EXPECT_EQ(text->layout().links.size(), 1);
  EXPECT_TRUE(qobject_cast<ViewerImageBlock*>(views[1]));
  EXPECT_EQ(views[2], nullptr);
  auto* card = qobject_cast<PdfCardBlock*>(views[3]);
  ASSERT_TRUE(card);
  // A title of blanks falls back to "PDF section".
  EXPECT_EQ(card->title(), QStringLiteral("PDF section"));
  EXPECT_TRUE(card->isOpenable());
  auto* inlinePdf = qobject_cast<QuonInlinePdfBlock*>(views[4]);
  ASSERT_TRUE(inlinePdf);
  // An inline PDF with its file present starts collapsed on a File that is not signed.
  EXPECT_FALSE(inlinePdf->isExpanded());
  // An inline PDF whose file is gone is a title card without a tap.
  auto* gone = qobject_cast<PdfCardBlock*>(views[5]);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->isOpenable());
  // Audio and video blocks are their players, also when their files are gone.
  auto* audio = qobject_cast<AudioBlockView*>(views[6]);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->path(), QStringLiteral("/nowhere/song.mp3"));
  EXPECT_EQ(audio->findChild<WrappingLabel*>(QStringLiteral("displayName"))->text(), QStringLiteral("song.mp3"));
  EXPECT_EQ(audio->findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("Audio file is unavailable"));
  EXPECT_TRUE(audio->findChild<QLabel*>(QStringLiteral("status"))->isVisible());
  EXPECT_FALSE(audio->findChild<QToolButton*>(QStringLiteral("playPause"))->isEnabled());
  auto* video = qobject_cast<VideoBlockView*>(views[7]);
  ASSERT_TRUE(video);
  EXPECT_FALSE(video->opened());
  const QWidget* shown = video->findChild<QWidget*>(QStringLiteral("picture"));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->isVisible());
  // Once the page's layout has settled.
  EXPECT_TRUE(RunUntil([&] { return shown->height() == shown->width() * 9 / 16; }))
      << shown->width() << " by " << shown->height();
  for (const char* control : {"back10", "playPause", "forward10"})
    EXPECT_TRUE(video->findChild<QToolButton*>(QLatin1String(control))->isVisible()) << control;
  EXPECT_EQ(video->findChild<QToolButton*>(QStringLiteral("playPause"))->toolTip(), QStringLiteral("Play"));
  EXPECT_FALSE(video->findChild<QSlider*>(QStringLiteral("slider"))->isEnabled());
  EXPECT_EQ(video->findChild<QLabel*>(QStringLiteral("duration"))->text(), QStringLiteral("00:00"));

  // The card opens the full PDF page with its title.
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return pagesShown.size() == 1; }));
  auto* full = qobject_cast<QuonPdfViewerPage*>(pagesShown[0].get());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->title(), QStringLiteral("PDF section"));
  EXPECT_EQ(full->pdfPath(), pdf);
  EXPECT_FALSE(full->findChild<QToolButton*>(QStringLiteral("signPdf")));
}

TEST_F(ViewerPageTest, PicturesCopyOnALongPressAndUndecodableOnesSaySo) {
  const QString picture = storedPicture(QStringLiteral("p.png"), QSize(300, 200));
  // A file whose bytes cannot be decoded as a picture.
  const QString broken = storedFile(MediaKind::Image, QStringLiteral("b.png"), "not a picture");
  SavedTextViewPage& page = open(note({QuonContentBlock::imageBlock(picture), QuonContentBlock::imageBlock(broken)}));
  auto* image = qobject_cast<ViewerImageBlock*>(ViewProbe::blockViews(page)[0]);
  auto* undecodable = qobject_cast<ViewerImageBlock*>(ViewProbe::blockViews(page)[1]);
  ASSERT_TRUE(RunUntil([&] { return image->hasPicture() && undecodable->failed(); }));
  EXPECT_TRUE(undecodable->findChild<QLabel*>(QStringLiteral("imageFailure"))->isVisible());
  // The button is held without release. The copy must come from the hold alone, within three
  // seconds.
  QTest::mousePress(image, Qt::LeftButton, {}, QPoint(image->width() / 2, 20));
  ASSERT_TRUE(RunUntil([&] { return imagesCopied.size() == 1; }, std::chrono::seconds(3)));
  QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(image->width() / 2, 20));
  EXPECT_EQ(imagesCopied[0], picture);
}

TEST_F(ViewerPageTest, ChecklistTicksAreStoredAtOnceInOrder) {
  const SavedText file = stored(note({QuonContentBlock::textBlock(QStringLiteral("milk\n\n[X] eggs\n  [x] tea"))},
                                     QStringLiteral("list")));
  SavedTextViewPage& page = open(file);
  auto* list = qobject_cast<ChecklistText*>(ViewProbe::blockViews(page)[0]);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->isLineDone(0));  // no prefix: unticked, its whole text
  EXPECT_TRUE(list->isLineDone(2));
  EXPECT_FALSE(list->isLineDone(3));  // blanks before the prefix: not a checklist line
  // Three quick taps, the later ones while the first is still being stored.
  ViewProbe::toggle(page, 0, 0);
  ViewProbe::toggle(page, 0, 2);
  ViewProbe::toggle(page, 0, 3);
  ViewProbe::toggle(page, 0, 1);  // the gap ignores taps
  EXPECT_TRUE(list->isLineDone(0));
  EXPECT_FALSE(list->isLineDone(2));
  EXPECT_TRUE(list->isLineDone(3));
  // The first saved callback ends the wait. By then the store and the page already hold all three
  // ticks.
  ASSERT_TRUE(RunUntil([&] { return savedNotes == 1; }));
  EXPECT_EQ(storedContent(), QStringLiteral("[x] milk\n\n[ ] eggs\n[x]   [x] tea"));
  EXPECT_EQ(page.item().content(), QStringLiteral("[x] milk\n\n[ ] eggs\n[x]   [x] tea"));
  EXPECT_TRUE(messages.empty());
}

// Where a person clicks on the row of line |line|: on its text, or on its tick box.
QPoint rowPoint(ChecklistText* list, int line, bool onTick) {
  QTextCursor cursor(list->document());
  cursor.setPosition(int(list->layout().lines[line].document));
  const QRect place = list->cursorRect(cursor);
  const QPoint inViewport(place.x() + 12, place.center().y());
  const QPoint inBox = list->viewport()->mapTo(list, inViewport);
  return onTick ? QPoint(list->viewport()->x() - 10, inBox.y()) : inBox;
}

TEST_F(ViewerPageTest, EveryClickOfAQuickRunTogglesItsLineInOrder) {
  const SavedText file = stored(note({QuonContentBlock::textBlock(QStringLiteral("milk\nbread\n[x] tea\njam"))},
                                     QStringLiteral("list")));
  SavedTextViewPage& page = open(file);
  auto* list = qobject_cast<ChecklistText*>(ViewProbe::blockViews(page)[0]);
  ASSERT_TRUE(list);
  // A double click on a text, three quick clicks on another, a double click on a box,
  // one click on the last: each click a toggle, applied in turn.
  test::ClickQuickly(list, 2, rowPoint(list, 0, false));
  test::ClickQuickly(list, 3, rowPoint(list, 1, false));
  test::ClickQuickly(list, 2, rowPoint(list, 2, true));
  test::ClickQuickly(list, 1, rowPoint(list, 3, false));
  EXPECT_FALSE(list->isLineDone(0));
  EXPECT_TRUE(list->isLineDone(1));
  EXPECT_TRUE(list->isLineDone(2));
  EXPECT_TRUE(list->isLineDone(3));
  const QString ticked = QStringLiteral("[ ] milk\n[x] bread\n[x] tea\n[x] jam");
  // Stored one after another; the last one stored is the File on show.
  EXPECT_TRUE(RunUntil([&] { return page.item().content() == ticked; })) << page.item().content().toStdString();
  EXPECT_EQ(storedContent(), ticked);
}

TEST_F(ViewerPageTest, TapsOnALockedListChangeNothing) {
  const SavedText file = stored(note({QuonContentBlock::textBlock(QStringLiteral("[ ] milk"))}, QStringLiteral("list"), true));
  SavedTextViewPage& page = open(file);
  auto* list = qobject_cast<ChecklistText*>(ViewProbe::blockViews(page)[0]);
  ASSERT_TRUE(list);
  ViewProbe::toggle(page, 0, 0);
  EXPECT_FALSE(list->isLineDone(0));
  // Gives any store call time to run before checking that nothing was written.
  test::RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(storedContent(), QStringLiteral("[ ] milk"));
  EXPECT_EQ(savedNotes, 0);
}

TEST_F(ViewerPageTest, AFailedTickShowsTheFileAsBeforeWithoutAMessage) {
  // The store's file cannot be opened: the store fails on its worker.
  ASSERT_TRUE(QDir().mkpath(path()));
  const SavedText file = note({QuonContentBlock::textBlock(QStringLiteral("[ ] milk"))}, QStringLiteral("list"));
  SavedTextViewPage& page = open(file);
  auto* list = qobject_cast<ChecklistText*>(ViewProbe::blockViews(page)[0]);
  ViewProbe::toggle(page, 0, 0);
  // The tick shows at once, then reverts when the store fails.
  EXPECT_TRUE(list->isLineDone(0));
  ASSERT_TRUE(RunUntil([&] { return !list->isLineDone(0); }));
  EXPECT_EQ(page.shownItem().content(), file.content());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(savedNotes, 0);
}

TEST_F(ViewerPageTest, MaximizedLayoutHidesTheHeadingAndGrowsTheBoxes) {
  // A picture ten times taller than wide, so its height is capped by the page height.
  const QString picture = storedPicture(QStringLiteral("p.png"), QSize(200, 2000));
  SavedTextViewPage& page = open(note({QuonContentBlock::textBlock(QStringLiteral("text")), QuonContentBlock::imageBlock(picture)}));
  // Wider than tall: the toggle sits in the app bar.
  EXPECT_TRUE(ViewProbe::maximizeInBar(page)->isVisible());
  EXPECT_FALSE(ViewProbe::maximizeStrip(page)->isVisible());
  EXPECT_EQ(ViewProbe::maximizeInBar(page)->toolTip(), QStringLiteral("Maximize view"));
  auto* image = qobject_cast<ViewerImageBlock*>(ViewProbe::blockViews(page)[1]);
  ASSERT_TRUE(RunUntil([&] { return image->hasPicture(); }));
  EXPECT_EQ(image->heightForWidth(900), 420);

  ViewProbe::maximizeInBar(page)->click();
  EXPECT_TRUE(page.isMaximized());
  EXPECT_EQ(ViewProbe::maximizeInBar(page)->toolTip(), QStringLiteral("Restore normal view"));
  EXPECT_FALSE(ViewProbe::name(page)->isVisible());
  EXPECT_FALSE(ViewProbe::folder1(page)->isVisible());
  EXPECT_FALSE(ViewProbe::copyAll(page)->isVisible());
  // 700 is the page height from open(), so the text box is int(700 * 0.72) = 504 and the picture
  // int(700 * 0.78) = 546.
  EXPECT_EQ(ViewProbe::blockViews(page)[0]->height(), int(700 * 0.72));
  EXPECT_EQ(image->heightForWidth(900), int(700 * 0.78));

  // Taller than wide: the toggle moves to the strip under the title row.
  page.resize(600, 900);
  EXPECT_FALSE(ViewProbe::maximizeInBar(page)->isVisible());
  EXPECT_TRUE(ViewProbe::maximizeStrip(page)->isVisible());
  EXPECT_EQ(ViewProbe::maximizeStrip(page)->height(), 40);
  ViewProbe::maximizeInStrip(page)->click();
  EXPECT_FALSE(page.isMaximized());
  EXPECT_TRUE(ViewProbe::name(page)->isVisible());
}

TEST_F(ViewerPageTest, PrintHandsTheLayoutToThePrintServiceAndReportsFailures) {
  SavedTextViewPage& page = open(note({QuonContentBlock::textBlock(QStringLiteral("To print"))}));
  choose(page, QStringLiteral("Print"));
  ASSERT_TRUE(RunUntil([&] { return print.documents.size() == 1; }));
  EXPECT_EQ(print.jobs, std::vector<QString>{QStringLiteral("Garden notes")});
  EXPECT_TRUE(pdfText(print.documents[0]).contains(QLatin1String("To print")));

  // Called directly and awaited, so the failure message is there when the check runs.
  print.fails = true;
  Await(ViewProbe::printFile(page));
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Could not print this File: no printer is set up")});
}

TEST_F(ViewerPageTest, EmbeddedHasNoAppBarAndUsesTheHomeMessageLine) {
  SavedTextViewPage& page = open(note({QuonContentBlock::textBlock(QStringLiteral("www.)"))}), true);
  EXPECT_FALSE(ViewProbe::appBar(page));
  EXPECT_FALSE(ViewProbe::menu(page));
  EXPECT_FALSE(ViewProbe::editAction(page));
  EXPECT_TRUE(ViewProbe::copyAll(page)->isVisible());
  auto* text = qobject_cast<LinkAwareText*>(ViewProbe::blockViews(page)[0]);
  ASSERT_EQ(text->layout().links.size(), 1);
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, LinkAwareTextProbe::pointOf(*text, 0));
  ASSERT_TRUE(RunUntil([&] { return !homeMessages.empty(); }));
  EXPECT_EQ(homeMessages, std::vector<QString>{QStringLiteral("Could not open this link.")});
}

TEST_F(ViewerPageTest, ManyBlocksAreMadeAFewAtATime) {
  QList<QuonContentBlock> blocks;
  for (int i = 0; i < 500; ++i) blocks.append(QuonContentBlock::textBlock(QStringLiteral("block %1").arg(i)));
  // Opened without waiting, so the half-built state can be seen.
  SavedTextViewPage& page = open(note(blocks), false, nullptr, false);
  EXPECT_FALSE(page.isReady());
  EXPECT_LT(ViewProbe::blockViews(page).size(), 500);
  // Allows 20 seconds for all 500 views to be made.
  ASSERT_TRUE(RunUntil([&] { return page.isReady(); }, std::chrono::seconds(20)));
  EXPECT_EQ(ViewProbe::blockViews(page).size(), 500);
}

}  // namespace
}  // namespace marrowvane
