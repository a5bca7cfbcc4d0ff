/*
 * Tests the viewer side of the file pages service over the viewer fixture. It covers copying an
 * image to the system clipboard, the action a full viewer page ends with, a checklist tick in the
 * embedded viewer reaching the home screen, and audio and video blocks and their players'
 * lifetimes. It also covers silent printing and the editor opening a PDF in the full PDF page.
 * Pages are driven from the fake home context's page callback with zero timers, so each click
 * happens after the page is shown and while the awaited open call is still pending. Audio goes
 * through a fake server whose recorded calls show when a player is made and disposed.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/file/media/audio_block_view.h"
#include "app/file/editor/editor_block_cards.h"
#include "app/file/pages/file_pages.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "app/file/viewer/viewer_blocks.h"
#include "tests/app/file/editor_page_fixture.h"
#include "tests/app/file/fake_soundline_server.h"
#include "tests/app/core/fake_home_context.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {
namespace {

using test::Await;
using test::RunUntil;

class FilePagesViewerTest : public test::ViewerFixture {
 protected:
  void TearDown() override {
    // Objects handed to deleteLater are destroyed here, while the fixture's store, fakes and media
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ViewerFixture::TearDown();
  }
  FilePages::Services services() {
    FilePages::Services s;
    s.media = media();
    s.print = &print;
    s.links = &links;
    // Videos in these viewers play through libmpv's null audio output.
    s.video.audioOutput = QStringLiteral("null");
    return s;
  }
  test::FakePrintQuestions print;
  test::FakeLinkOpener links;
};

TEST_F(FilePagesViewerTest, AnImagesCopyGoesToTheSystemClipboardByDefault) {
  test::FakeHomeContext home(store());
  FilePages pages(services());
  pages.attach(&home);
  // A 40 by 30 green picture, stored as an image file.
  const QString picture = storedPicture(QStringLiteral("quon_1_1.png"), QSize(40, 30), Qt::green);
  // Clearing first means the later wait succeeds only once this test's copy has arrived.
  QGuiApplication::clipboard()->clear();
  std::unique_ptr<QWidget> viewer(pages.createEmbeddedViewer(
      SavedText(SavedText::Fields{.id = 1, .name = QStringLiteral("Picture"), .blocks = {QuonContentBlock::imageBlock(picture)}}),
      nullptr));
  viewer->resize(600, 500);
  viewer->show();
  ViewerImageBlock* image = nullptr;
  // The viewer's blocks appear after it is shown, so the test waits for the image block.
  ASSERT_TRUE(RunUntil([&] { return (image = viewer->findChild<ViewerImageBlock*>()) != nullptr; }));
  emit image->copyRequested();
  ASSERT_TRUE(RunUntil([] { return !QGuiApplication::clipboard()->image().isNull(); }));
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(40, 30));
  EXPECT_EQ(copied.pixelColor(5, 5), QColor(Qt::green));
}

TEST_F(FilePagesViewerTest, TheViewerEndsWithWhatItAsksFor) {
  test::FakeHomeContext home(store());
  FilePages pages(services());
  pages.attach(&home);
  const SavedText file = Await(store().addSavedText(SavedText(SavedText::Fields{.name = QStringLiteral("Note")})));
  home.onPage = [](AppPage* page) {
    ASSERT_TRUE(qobject_cast<SavedTextViewPage*>(page));
    QTimer::singleShot(0, page, [page] { page->findChild<QToolButton*>(QStringLiteral("edit"))->click(); });
  };
  // Clicking edit ends the page with the Edit action.
  EXPECT_EQ(Await(pages.openViewer(file)), SavedTextViewAction::Edit);

  home.onPage = [](AppPage* page) { QTimer::singleShot(0, page, [page] { page->finish(); }); };
  // Finishing without any action gives no action.
  EXPECT_EQ(Await(pages.openViewer(file)), std::nullopt);

  // Copy goes to the home screen's copy action.
  home.onPage = [](AppPage* page) {
    QTimer::singleShot(0, page, [page] {
      page->findChild<QToolButton*>(QStringLiteral("copy"))->click();
      page->finish();
    });
  };
  Await(pages.openViewer(file));
  ASSERT_TRUE(RunUntil([&] { return home.copied.size() == 1; }));
  // The copied file is the one being viewed, under its own name.
  EXPECT_EQ(home.copied[0].name(), QStringLiteral("Note"));
}

TEST_F(FilePagesViewerTest, ATickInTheEmbeddedViewerMakesTheHomeScreenReadItsFilesAgain) {
  test::FakeHomeContext home(store());
  FilePages pages(services());
  pages.attach(&home);
  const SavedText file = Await(store().addSavedText(SavedText(SavedText::Fields{
      .name = QStringLiteral("List"), .blocks = {QuonContentBlock::textBlock(QStringLiteral("[ ] milk"))}, .fileType = QStringLiteral("list")})));
  // The pane is the embedded viewer's parent, so the viewer is destroyed along with the pane.
  QWidget pane;
  auto* viewer = qobject_cast<SavedTextViewPage*>(pages.createEmbeddedViewer(file, &pane));
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isEmbedded());
  // Ticks the first item of the first block: "[ ] milk" is stored as "[x] milk", and the home
  // screen reloads its files once.
  SavedTextViewPageProbe::toggle(*viewer, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return !home.homeState.savedTexts.isEmpty(); }));
  EXPECT_EQ(home.reloads, 1);
  EXPECT_EQ(home.homeState.savedTexts[0].content(), QStringLiteral("[x] milk"));
}

// The viewer's audio blocks play over the home screen's channels, its videos come from
// the pages' media store, and each player goes with its viewer: the preview's when the
// pane drops it, the full page's when the page closes.
TEST_F(FilePagesViewerTest, MediaBlocksPlayOverTheHomeScreensChannelsAndGoWithTheirViewer) {
  test::FakeSoundlineServer server;
  test::FakeHomeContext home(store(), &server.app());
  FilePages pages(services());
  pages.attach(&home);
  // The audio file holds only a header and the video file is not a video. Playback goes to the
  // fake server, and the video block opens the file because it lies inside the store.
  const QString song = storedFile(MediaKind::Audio, QStringLiteral("quon_1_Song.wav"), "RIFF");
  const QString clip = storedFile(MediaKind::Video, QStringLiteral("quon_2_Clip.mp4"), "no real video");
  const SavedText file(SavedText::Fields{
      .id = 1, .name = QStringLiteral("Media"),
      .blocks = {QuonContentBlock::audioBlock(song), QuonContentBlock::videoBlock(clip)}});
  // Waits for the audio block, checks that the video block opened its stored file, then clicks the
  // audio play button. It returns false when no audio block appears.
  auto pressPlay = [](QWidget& viewer) {
    AudioBlockView* audio = nullptr;
    if (!RunUntil([&] { return (audio = viewer.findChild<AudioBlockView*>()) != nullptr; })) return false;
    const auto* video = viewer.findChild<VideoBlockView*>();
    EXPECT_TRUE(video && video->opened()) << "the video is taken from the pages' media store";
    QTest::mouseClick(audio->findChild<QToolButton*>(QStringLiteral("playPause")), Qt::LeftButton);
    return true;
  };

  std::unique_ptr<QWidget> embedded(pages.createEmbeddedViewer(file, nullptr));
  embedded->resize(600, 700);
  embedded->show();
  ASSERT_TRUE(pressPlay(*embedded));
  ASSERT_TRUE(RunUntil([&] { return server.count("play") == 1; }));
  const std::string first = server.playerId;
  // Dropping the embedded viewer disposes the player it made, identified by the id the server
  // handed out for the play.
  embedded.reset();
  ASSERT_TRUE(RunUntil([&] { return server.count("disposePlayer") == 1; }));
  EXPECT_EQ(test::TextAt(server.last("disposePlayer")->arguments, "id"), first);

  bool played = false;
  home.onPage = [&](AppPage* page) {
    // Everything runs inside the page while the open call is awaited, and the page is finished
    // either way so the await returns.
    QTimer::singleShot(0, page, [&, page] {
      played = pressPlay(*page) && RunUntil([&] { return server.count("play") == 2; });
      page->finish();
    });
  };
  EXPECT_EQ(Await(pages.openViewer(file)), std::nullopt);
  EXPECT_TRUE(played);
  // The full page makes a new player, and closing the page disposes that one.
  EXPECT_NE(server.playerId, first);
  ASSERT_TRUE(RunUntil([&] { return server.count("disposePlayer") == 2; }));
  EXPECT_EQ(test::TextAt(server.last("disposePlayer")->arguments, "id"), server.playerId);
}

TEST_F(FilePagesViewerTest, TheHomeListPrintsSilently) {
  test::FakeHomeContext home(store());
  FilePages pages(services());
  pages.attach(&home);
  const SavedText file(SavedText::Fields{.id = 1, .name = QStringLiteral("To print")});
  // The print job takes the file's name.
  Await(pages.printSavedTextDocument(file));
  EXPECT_EQ(print.jobs, std::vector<QString>{QStringLiteral("To print")});
  print.fails = true;
  // A failing print still resolves and puts no message on the home screen.
  Await(pages.printSavedTextDocument(file));
  EXPECT_TRUE(home.messages.empty());
}

TEST_F(FilePagesViewerTest, TheEditorsPdfBlocksOpenTheFullPdfPage) {
  test::FakeHomeContext home(store());
  test::FakeEditorQuestions questions;
  test::FakeClipboard clipboard;
  FilePages::Services s = services();
  s.questions = &questions;
  s.clipboard = &clipboard;
  FilePages pages(s);
  pages.attach(&home);
  const QString pdf = storedPdf(QStringLiteral("d.pdf"), 2);
  const SavedText file = Await(store().addSavedText(SavedText(SavedText::Fields{
      .name = QStringLiteral("With PDF"), .blocks = {QuonContentBlock::pdfBlock(pdf, QStringLiteral("Catalogue"))}})));
  std::vector<QString> titles;
  // The editor opens its first PDF block and then closes; the PDF page that opens in the meantime
  // records its title and closes.
  home.onPage = [&](AppPage* page) {
    if (auto* editor = qobject_cast<TextEditorPage*>(page)) {
      QTimer::singleShot(0, editor, [editor] { Await(TextEditorPageProbe::openPdf(*editor, 0)); editor->finish(); });
    } else if (auto* full = qobject_cast<QuonPdfViewerPage*>(page)) {
      titles.push_back(full->title());
      QTimer::singleShot(0, full, [full] { full->finish(); });
    }
  };
  Await(pages.openEditor({file}, 1, file));
  // The full PDF page is titled with the block's title, not the file's name.
  EXPECT_EQ(titles, std::vector<QString>{QStringLiteral("Catalogue")});
}

}  // namespace
}  // namespace marrowvane
