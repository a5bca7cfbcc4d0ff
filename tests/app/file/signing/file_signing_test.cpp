/*
 * Exercises signing of Files and the PDF signing page. FileSigning acts as the viewer's hooks: it
 * asks the home context's unlock gate and builds a base document. It then shows a QuonPdfSignPage
 * and stores the returned signed copy as a locked "signed" File. It also signs single PDF blocks
 * and makes editable copies of signed Files. FakeHomeContext's onPage stands in for the user on
 * each page shown: answerSigningPages draws a zigzag and saves once pageLoaded fires, or goes
 * back. SignPageTest drives QuonPdfSignPage alone: page field parsing, save preconditions, which
 * page is signed, and dragging of the signature box.
 */
#include "app/file/signing/file_signing.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "app/core/store/start_action.h"
#include "app/file/pages/file_pages.h"
#include "app/file/signing/file_signing_rules.h"
#include "app/file/signing/quon_pdf_sign_page.h"
#include "app/file/viewer/saved_text_view_page.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "app/file/editor/text_editor_page.h"
#include "app/file/viewer/viewer_blocks.h"
#include "tests/app/file/editor_page_fixture.h"
#include "tests/app/core/await.h"
#include "tests/app/core/fake_home_context.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {

// Reaches the signing page's own steps.
class QuonPdfSignPageProbe {
 public:
  // Sets the strokes directly, without drawing on the pad.
  static void draw(QuonPdfSignPage& page, SignatureStrokes strokes) { page._strokes = std::move(strokes); }
  static void setBox(QuonPdfSignPage& page, SignatureBox box) { page.box_ = box; }
  // Loads whatever page number the field currently holds.
  static QCoro::Task<> load(QuonPdfSignPage& page) { return page._loadPage(); }
  static QCoro::Task<> save(QuonPdfSignPage& page) { return page._saveSignedCopy(); }
  static QLineEdit* field(QuonPdfSignPage& page) { return page._pageField; }
  static QWidget* pageView(QuonPdfSignPage& page) { return reinterpret_cast<QWidget*>(page.pageView_); }
  static QWidget* pad(QuonPdfSignPage& page) { return reinterpret_cast<QWidget*>(page.pad_); }
};

namespace {

using test::Await;
using test::RunUntil;

// Runs a task without awaiting it, under the failure name "test"; used from signal handlers and
// timers that cannot co_await.
void startQuietly(QCoro::Task<> task) {
  ActionFailure failure;
  failure.name = "test";
  startAction(std::move(task), std::move(failure));
}

// Opens the editor's first PDF block (the full PDF page), then asks to leave.
QCoro::Task<> signThenLeave(QPointer<TextEditorPage> editor) {
  // The editor may be deleted while the full PDF page is awaited, so requestBack is only called if
  // the QPointer still holds it.
  co_await TextEditorPageProbe::openPdf(*editor, 0);
  if (editor) co_await editor->requestBack();
}

QStringList menuTexts(SavedTextViewPage& page) {
  QStringList texts;
  // Reads the actions of the viewer's "viewerMenu" menu in their order.
  for (QAction* action : page.findChild<QMenu*>(QStringLiteral("viewerMenu"))->actions()) texts.append(action->text());
  return texts;
}

void choose(SavedTextViewPage& page, const QString& text) {
  for (QAction* action : page.findChild<QMenu*>(QStringLiteral("viewerMenu"))->actions())
    if (action->text() == text) return action->trigger();
  ADD_FAILURE() << "no menu item " << text.toStdString();
}

class FileSigningTest : public test::ViewerFixture {
 protected:
  // The viewer is released and deferred deletions are flushed, so pages scheduled with deleteLater
  // are gone before the base fixture tears down.
  void TearDown() override {
    view_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ViewerFixture::TearDown();
  }

  // Built on first use and attached to home, so each test gets one FileSigning that reports
  // through the fake home context.
  FileSigning& signing() {
    if (!signing_) {
      signing_ = std::make_unique<FileSigning>(FileSigning::Services{media(), {}});
      signing_->attach(&home);
    }
    return *signing_;
  }

  SavedTextViewPage& view(const SavedText& file, bool withPages = false) {
    SavedTextViewPage::Services services;
    services.store = &store();
    services.hooks = &signing();
    // Only with withPages does the viewer show pages through home, which makes them reach onPage,
    // as the full PDF page must.
    if (withPages) services.showPage = [this](AppPage* page) { return home.showPage(page); };
    view_ = std::make_unique<SavedTextViewPage>(file, SavedTextViewPage::CopyHandler{}, false, std::move(services));
    QObject::connect(view_.get(), &SavedTextViewPage::messageShown, [this](const QString& text) { messages.push_back(text); });
    view_->resize(900, 700);
    return *view_;
  }

  // The viewer goes, as when the window is closed.
  void closeView() { view_.reset(); }

  SavedText added(SavedText file) { return Await(store().addSavedText(std::move(file))); }
  // Searches all stored Files by id; a missing id fails the test and returns an empty File.
  SavedText reread(qint64 id) {
    for (const SavedText& file : Await(store().getSavedTexts()))
      if (file.id() == id) return file;
    ADD_FAILURE() << "no File " << id;
    return {};
  }
  QStringList signingLeftovers() const {
    // Stored PDFs whose names carry "quon_signing_"; the signing tests check that none survive.
    return stored(MediaKind::Pdf).filter(QStringLiteral("quon_signing_"));
  }

  // Signs on each signing page once page 1 is on show, or goes back when |sign| is false.
  void answerSigningPages(bool sign) {
    // Every signing page shown is recorded, with whether its base document existed at that moment.
    // With sign false, the page finishes at once, as going back does.
    home.onPage = [this, sign](AppPage* page) {
      auto* signPage = qobject_cast<QuonPdfSignPage*>(page);
      ASSERT_TRUE(signPage);
      basesSeen.push_back(signPage->pdfPath());
      baseExisted.push_back(QFileInfo::exists(signPage->pdfPath()));
      if (!sign) {
        signPage->finish();
        return;
      }
      // signPage is the context, so the connection goes with the page. Saving starts only after
      // pageLoaded, since save needs a loaded page.
      QObject::connect(signPage, &QuonPdfSignPage::pageLoaded, signPage, [signPage] {
        QuonPdfSignPageProbe::draw(*signPage, test::Zigzag());
        startQuietly(QuonPdfSignPageProbe::save(*signPage));
      });
    };
  }

  // unlockAsked counts gate prompts and unlockAnswer decides them; both are read by the tests.
  test::FakeHomeContext home{store()};
  std::vector<QString> messages;
  std::vector<QString> basesSeen;
  std::vector<bool> baseExisted;

 private:
  std::unique_ptr<FileSigning> signing_;
  std::unique_ptr<SavedTextViewPage> view_;
};

// One gate prompt and one signing page, whose base document existed when shown and is gone
// afterwards. The File becomes locked and "signed" with two blocks. The first is an inline PDF
// titled after the File. The second is a "signed_source" record holding the original three blocks
// as JSON. Name, content, folder and quonFileId carry over.
TEST_F(FileSigningTest, SignFileLeavesALockedSignedFileOfTwoBlocksAndNoBaseDocument) {
  const QString picture = storedPicture(QStringLiteral("quon_1_1.png"), QSize(80, 60));
  const QString pdf = storedPdf(QStringLiteral("quon_2_lease.pdf"), 2);
  const SavedText file = added(SavedText(SavedText::Fields{
      .name = QStringLiteral("Lease"),
      .content = QStringLiteral("Terms"),
      .folder = QStringLiteral("Home"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("Terms")), QuonContentBlock::imageBlock(picture),
                 QuonContentBlock::pdfBlock(pdf, QStringLiteral("Lease PDF"))}}));
  answerSigningPages(true);
  SavedTextViewPage& page = view(file);
  Await(signing().signFile(page));

  EXPECT_EQ(home.unlockAsked, 1);
  ASSERT_EQ(basesSeen.size(), 1u);
  EXPECT_TRUE(baseExisted[0]);
  EXPECT_TRUE(MediaStore::baseName(basesSeen[0]).startsWith(QStringLiteral("quon_signing_")));
  EXPECT_TRUE(signingLeftovers().isEmpty());

  const SavedText after = reread(*file.id());
  EXPECT_EQ(after.fileType(), QStringLiteral("signed"));
  EXPECT_TRUE(after.isLocked());
  EXPECT_EQ(after.content(), QStringLiteral("Terms"));
  EXPECT_EQ(after.folder(), QStringLiteral("Home"));
  EXPECT_EQ(after.quonFileId(), file.quonFileId());
  ASSERT_EQ(after.blocks().size(), 2);
  const QuonContentBlock& signedPdf = after.blocks()[0];
  EXPECT_EQ(signedPdf.type(), QStringLiteral("pdf"));
  EXPECT_EQ(signedPdf.pdfTitle(), QStringLiteral("Lease"));
  EXPECT_EQ(signedPdf.pdfDisplay(), QStringLiteral("inline"));
  EXPECT_TRUE(QFileInfo::exists(signedPdf.pdfPath()));
  EXPECT_TRUE(MediaStore::baseName(signedPdf.pdfPath()).endsWith(QStringLiteral("_Lease_signed.pdf")));
  const QuonContentBlock& record = after.blocks()[1];
  EXPECT_EQ(record.type(), QStringLiteral("signed_source"));
  EXPECT_EQ(record.text(), file.blocksJson());
  const QByteArray utf8 = record.text().toUtf8();
  EXPECT_EQ(nlohmann::ordered_json::parse(utf8.constData()).size(), 3u);
  EXPECT_EQ(page.item().fileType(), QStringLiteral("signed"));
  EXPECT_EQ(messages.back(), QStringLiteral("File signed."));
  // The signed copy is one picture per page of the print layout.
  QFile copy(signedPdf.pdfPath());
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  // The first page of the signed copy is 612 x 792 points.
  EXPECT_EQ(pdfInfo(copy.readAll()).value(QStringLiteral("Page size")).left(13), QStringLiteral("612 x 792 pts"));
}

// The window closed just as the signing page handed back the signed copy: the File the
// person finalized is stored all the same, and no base document stays.
TEST_F(FileSigningTest, AViewerClosedAsTheSignedCopyComesBackStillStoresTheSignedFile) {
  const SavedText file = added(SavedText(SavedText::Fields{.name = QStringLiteral("Lease"), .content = QStringLiteral("x")}));
  answerSigningPages(true);
  const auto sign = home.onPage;
  // Wraps the signing answer so that the viewer is destroyed as soon as the signing page finishes,
  // before FileSigning has stored the result.
  home.onPage = [this, sign](AppPage* page) {
    QObject::connect(page, &AppPage::finished, [this] { closeView(); });
    sign(page);
  };
  Await(signing().signFile(view(file)));
  const SavedText after = reread(*file.id());
  EXPECT_EQ(after.fileType(), QStringLiteral("signed"));
  ASSERT_FALSE(after.blocks().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(after.blocks()[0].pdfPath()));
  // Only the signed copy is stored; the base document is removed even with the viewer gone.
  EXPECT_EQ(stored(MediaKind::Pdf).size(), 1) << "the signed copy, and nothing else";
  EXPECT_TRUE(signingLeftovers().isEmpty());
}

// Going back from the signing page still removes the base document, and the File keeps type
// "normal", stays unlocked and gets no message.
TEST_F(FileSigningTest, GoingBackLeavesTheFileAndNoBaseDocument) {
  const SavedText file = added(SavedText(SavedText::Fields{.name = QStringLiteral("Note"), .content = QStringLiteral("x")}));
  answerSigningPages(false);
  Await(signing().signFile(view(file)));
  ASSERT_EQ(basesSeen.size(), 1u);
  EXPECT_TRUE(signingLeftovers().isEmpty());
  EXPECT_TRUE(stored(MediaKind::Pdf).isEmpty());
  const SavedText after = reread(*file.id());
  EXPECT_EQ(after.fileType(), QStringLiteral("normal"));
  EXPECT_FALSE(after.isLocked());
  EXPECT_TRUE(messages.empty());
}

// Locked and signed Files are treated alike: a locked File is signed and stays locked.
TEST_F(FileSigningTest, ALockedFileIsSignedAndStaysLocked) {
  answerSigningPages(true);
  const SavedText locked =
      added(SavedText(SavedText::Fields{.name = QStringLiteral("Locked"), .content = QStringLiteral("x"), .isLocked = true}));
  Await(signing().signFile(view(locked)));
  EXPECT_EQ(home.unlockAsked, 1);
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("File signed.")});
  const SavedText after = reread(*locked.id());
  EXPECT_EQ(after.fileType(), QStringLiteral("signed"));
  EXPECT_TRUE(after.isLocked());
  EXPECT_TRUE(signingLeftovers().isEmpty());
}

TEST_F(FileSigningTest, ARefusedGateSignsNothing) {
  answerSigningPages(true);
  // Both signFile and createEditableCopy ask the gate, so unlockAsked reaches 2. With the gate
  // refused, neither opens a page or stores anything, and the store keeps only the one File.
  home.unlockAnswer = false;
  const SavedText open = added(SavedText(SavedText::Fields{.name = QStringLiteral("Open"), .content = QStringLiteral("x")}));
  Await(signing().signFile(view(open)));
  // The signed File here is built in memory and never stored.
  Await(signing().createEditableCopy(view(file_signing::signedFileOf(open, QStringLiteral("/x.pdf"), 1))));
  EXPECT_EQ(home.unlockAsked, 2);
  EXPECT_TRUE(basesSeen.empty());
  EXPECT_EQ(Await(store().getSavedTexts()).size(), 1);
  EXPECT_TRUE(stored(MediaKind::Pdf).isEmpty());
}

// "Sign File" in the viewer's menu: the signed banner shows at once, not only when the
// viewer is opened again.
TEST_F(FileSigningTest, TheSignedBannerShowsAsSoonAsTheFileIsSigned) {
  const SavedText file = added(SavedText(SavedText::Fields{
      .name = QStringLiteral("Lease"), .content = QStringLiteral("Terms"), .blocks = {QuonContentBlock::textBlock(QStringLiteral("Terms"))}}));
  answerSigningPages(true);
  SavedTextViewPage& page = view(file);
  page.show();
  // isReady must hold before the menu is used, and before the banner is looked up.
  ASSERT_TRUE(RunUntil([&] { return page.isReady(); }));
  auto* banner = page.findChild<QFrame*>(QStringLiteral("signedBanner"));
  // The banner may not exist yet at all; both a missing and a hidden banner pass.
  EXPECT_FALSE(banner && banner->isVisible());
  choose(page, QStringLiteral("Sign File"));
  ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back(), QStringLiteral("File signed."));
  banner = page.findChild<QFrame*>(QStringLiteral("signedBanner"));
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  QStringList texts;
  for (QLabel* label : banner->findChildren<QLabel*>()) texts.append(label->text());
  EXPECT_TRUE(texts.contains(QStringLiteral("Signed. This File cannot be edited in place."))) << texts.join(u'|').toStdString();
  // After signing, the menu is rebuilt for a signed File.
  EXPECT_EQ(menuTexts(page), (QStringList{QStringLiteral("Print"), QStringLiteral("Create Editable Copy"), QStringLiteral("Delete")}));
}

// "Sign File" chosen twice while the first is still being built: one signing page.
TEST_F(FileSigningTest, SignFileChosenTwiceOpensOneSigningPage) {
  const SavedText file = added(SavedText(SavedText::Fields{
      .name = QStringLiteral("Lease"), .content = QStringLiteral("Terms"), .blocks = {QuonContentBlock::textBlock(QStringLiteral("Terms"))}}));
  answerSigningPages(false);
  SavedTextViewPage& page = view(file);
  page.show();
  ASSERT_TRUE(RunUntil([&] { return page.isReady(); }));
  choose(page, QStringLiteral("Sign File"));
  choose(page, QStringLiteral("Sign File"));
  // The first choice builds a base document and the second choice arrives while that is still
  // going. Only one signing page may appear, and the base must be gone once it closes.
  ASSERT_TRUE(RunUntil([&] { return basesSeen.size() == 1 && signingLeftovers().isEmpty(); }));
  // Runs the event loop for 300 ms with a predicate that never holds, giving any second signing
  // page time to appear.
  RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(basesSeen.size(), 1u);
  EXPECT_EQ(home.unlockAsked, 1);
  // Once it is over, Sign File works again.
  choose(page, QStringLiteral("Sign File"));
  // The in-progress guard is cleared after the first signing ends, so a third choice opens a new
  // page.
  ASSERT_TRUE(RunUntil([&] { return basesSeen.size() == 2; }));
}

// A locked File's PDF block signed on the full PDF page: the block takes the copy, the
// File stays locked, and no copy is left that nothing names.
TEST_F(FileSigningTest, APdfBlockOfALockedFileIsSignedFromTheFullPdfPage) {
  const QString pdf = storedPdf(QStringLiteral("quon_1_deed.pdf"), 1);
  const SavedText locked = added(SavedText(SavedText::Fields{
      .name = QStringLiteral("Deed"), .blocks = {QuonContentBlock::pdfBlock(pdf, QStringLiteral("Deed"))}, .isLocked = true}));
  // Opening the PDF card shows the full PDF page, whose "signPdf" button is clicked on the next
  // turn of the event loop; that shows the signing page, which then signs.
  home.onPage = [this](AppPage* page) {
    if (auto* full = qobject_cast<QuonPdfViewerPage*>(page)) {
      QTimer::singleShot(0, full, [full] { full->findChild<QToolButton*>(QStringLiteral("signPdf"))->click(); });
      return;
    }
    auto* signPage = qobject_cast<QuonPdfSignPage*>(page);
    ASSERT_TRUE(signPage);
    QObject::connect(signPage, &QuonPdfSignPage::pageLoaded, signPage, [signPage] {
      QuonPdfSignPageProbe::draw(*signPage, test::Zigzag());
      startQuietly(QuonPdfSignPageProbe::save(*signPage));
    });
  };
  SavedTextViewPage& page = view(locked, true);
  page.show();
  ASSERT_TRUE(RunUntil([&] { return page.isReady(); }));
  auto* card = page.findChild<PdfCardBlock*>();
  ASSERT_TRUE(card);
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }, std::chrono::seconds(30)));
  // A PDF block signed from the full page gives its own message, and the File stays "normal" yet
  // locked.
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("The PDF in this File is now the signed copy.")});
  const SavedText after = reread(*locked.id());
  EXPECT_TRUE(after.isLocked());
  EXPECT_EQ(after.fileType(), QStringLiteral("normal"));
  ASSERT_EQ(after.blocks().size(), 1);
  EXPECT_TRUE(after.blocks()[0].pdfPath().endsWith(QStringLiteral("_Deed_signed.pdf")));
  // The stored original and the one copy the block now names; no unnamed copy is left.
  EXPECT_EQ(stored(MediaKind::Pdf).size(), 2) << "the original and the copy the File names";
}

// A PDF signed in the editor, then "Discard Changes": the signed copy goes with the
// changes. The editor, the full PDF page and the signing page are the real ones.
TEST_F(FileSigningTest, APdfSignedInTheEditorGoesWhenTheChangesAreDiscarded) {
  const QString pdf = storedPdf(QStringLiteral("quon_1_deed.pdf"), 1);
  const SavedText file = added(SavedText(SavedText::Fields{
      .name = QStringLiteral("Deed"), .blocks = {QuonContentBlock::pdfBlock(pdf, QStringLiteral("Deed"))}}));
  test::FakeEditorQuestions questions;
  questions.discard = true;
  FilePages::Services services;
  services.questions = &questions;
  services.media = media();
  services.viewerHooks = &signing();
  FilePages pages(services);
  pages.attach(&home);
  std::vector<QString> copies;
  // Chain of pages: the editor opens its PDF block and then asks to leave; the full PDF page
  // clicks sign; the signing page saves and reports its copy's path through finished.
  home.onPage = [&](AppPage* page) {
    if (auto* editor = qobject_cast<TextEditorPage*>(page)) {
      QTimer::singleShot(0, editor, [editor] { startQuietly(signThenLeave(editor)); });
    } else if (auto* full = qobject_cast<QuonPdfViewerPage*>(page)) {
      QTimer::singleShot(0, full, [full] { full->findChild<QToolButton*>(QStringLiteral("signPdf"))->click(); });
    } else if (auto* signPage = qobject_cast<QuonPdfSignPage*>(page)) {
      QObject::connect(signPage, &AppPage::finished, [&](const QVariant& result) { copies.push_back(result.toString()); });
      QObject::connect(signPage, &QuonPdfSignPage::pageLoaded, signPage, [signPage] {
        QuonPdfSignPageProbe::draw(*signPage, test::Zigzag());
        startQuietly(QuonPdfSignPageProbe::save(*signPage));
      });
    }
  };
  Await(pages.openEditor({file}, 1, file));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].endsWith(QStringLiteral("_Deed_signed.pdf")));
  // questions.discard answers the leave prompt with discard, so the signed copy belongs to changes
  // that are thrown away.
  EXPECT_EQ(questions.discardAsked, 1);
  // The signed copy is removed after the discard, not necessarily by the time openEditor returns,
  // so the test waits for it.
  ASSERT_TRUE(RunUntil([&] { return !QFileInfo::exists(copies[0]); }));
  EXPECT_EQ(stored(MediaKind::Pdf), QStringList{MediaStore::baseName(pdf)});
  EXPECT_EQ(reread(*file.id()).blocks()[0].pdfPath(), pdf);
}

TEST(EditableCopyName, DropsOneSignedEndingAndAddsRevised) {
  // Names are trimmed first. Then one " - signed" ending is dropped, whatever its case, and " -
  // Revised" is added. "Lease -  Signed" has two spaces and keeps its ending, and "" becomes " -
  // Revised".
  const std::pair<const char*, const char*> names[] = {
      {"Lease - signed", "Lease - Revised"},
      {"  Lease - SIGNED  ", "Lease - Revised"},
      {"Lease -  Signed", "Lease -  Signed - Revised"},
      {"Lease", "Lease - Revised"},
      {"Lease - Revised", "Lease - Revised - Revised"},
      {" - signed", "- signed - Revised"},  // trimmed first, so no ending is left to drop
      {"", " - Revised"},
  };
  for (const auto& [name, expected] : names)
    EXPECT_EQ(file_signing::_editableCopyName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST(ImageExtension, ComesFromTheFileNameOnly) {
  // The extension comes from the last name part only. A dot in a folder (including a backslash
  // path) does not count, a name without one gets ".png", and "archive.tar.gz" gives ".gz". The
  // case is kept.
  EXPECT_EQ(file_signing::imageExtension(QStringLiteral("/a/b/photo.JPG")), QStringLiteral(".JPG"));
  EXPECT_EQ(file_signing::imageExtension(QStringLiteral("/a/b.d/photo")), QStringLiteral(".png"));
  EXPECT_EQ(file_signing::imageExtension(QStringLiteral("C:\\x.y\\scan")), QStringLiteral(".png"));
  EXPECT_EQ(file_signing::imageExtension(QStringLiteral("/a/archive.tar.gz")), QStringLiteral(".gz"));
}

TEST_F(FileSigningTest, EditableCopyHasItsOwnPicturesAndPdfsAndKeepsAudio) {
  const QString picture = storedPicture(QStringLiteral("quon_1_1.png"), QSize(20, 20));
  const QString pdf = storedPdf(QStringLiteral("quon_2_a.pdf"), 1);
  const SavedText before(SavedText::Fields{
      .id = 99,
      .libraryId = 1,
      .name = QStringLiteral("Deal - Signed"),
      .content = QStringLiteral("one\n\ntwo"),
      .folder = QStringLiteral("F1"),
      .folder2 = QStringLiteral("F2"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("one")), QuonContentBlock::imageBlock(picture),
                 QuonContentBlock::pdfBlock(pdf, QStringLiteral("A"), QStringLiteral("inline")),
                 QuonContentBlock::audioBlock(QStringLiteral("/music/song.mp3")),
                 QuonContentBlock::imageBlock(QStringLiteral("/gone.png")), QuonContentBlock::textBlock(QStringLiteral("two"))}});
  // The signed File is built from before with id cleared, so the store assigns a new one.
  const SavedText signedFile = added(file_signing::signedFileOf(before, pdf, 5).with([](SavedText::Fields& f) { f.id.reset(); }));
  Await(signing().createEditableCopy(view(signedFile)));
  EXPECT_EQ(home.unlockAsked, 1);
  ASSERT_EQ(messages.size(), 1u);
  // The copy's name drops " - Signed" from "Deal - Signed" and adds " - Revised".
  EXPECT_EQ(messages[0], QStringLiteral("Deal - Revised created as an unsigned editable File."));

  const QList<SavedText> files = Await(store().getSavedTexts());
  ASSERT_EQ(files.size(), 2);
  // The store's order is not relied on; the copy is whichever File is not the signed one.
  const SavedText copy = files[0].id() == signedFile.id() ? files[1] : files[0];
  EXPECT_EQ(copy.name(), QStringLiteral("Deal - Revised"));
  EXPECT_EQ(copy.fileType(), QStringLiteral("normal"));
  EXPECT_FALSE(copy.isLocked());
  EXPECT_EQ(copy.folder2(), QStringLiteral("F2"));
  EXPECT_EQ(copy.content(), QStringLiteral("one\n\ntwo"));
  EXPECT_NE(copy.quonFileId(), signedFile.quonFileId());
  // All six blocks from the signed record come back. Pictures and PDFs get new "quon_copy_" files
  // with the picture keeping ".png", the audio path is kept, and the missing "/gone.png" is kept
  // as it was.
  ASSERT_EQ(copy.blocks().size(), 6);
  const QString copiedPicture = copy.blocks()[1].imagePath();
  const QString copiedPdf = copy.blocks()[2].pdfPath();
  EXPECT_NE(copiedPicture, picture);
  EXPECT_TRUE(MediaStore::baseName(copiedPicture).startsWith(QStringLiteral("quon_copy_")));
  EXPECT_TRUE(copiedPicture.endsWith(QStringLiteral(".png")));
  EXPECT_TRUE(copiedPdf.contains(QStringLiteral("/quon_pdfs/quon_copy_")));
  EXPECT_EQ(copy.blocks()[2].pdfTitle(), QStringLiteral("A"));
  EXPECT_EQ(copy.blocks()[2].pdfDisplay(), QStringLiteral("inline"));
  EXPECT_EQ(copy.blocks()[3].audioPath(), QStringLiteral("/music/song.mp3"));
  EXPECT_EQ(copy.blocks()[4].imagePath(), QStringLiteral("/gone.png"));
  // The copy's files outlive the signed File's.
  QFile::remove(picture);
  QFile::remove(pdf);
  EXPECT_TRUE(QFileInfo::exists(copiedPicture));
  EXPECT_TRUE(QFileInfo::exists(copiedPdf));
}

TEST_F(FileSigningTest, EditableCopyOfABrokenOrEmptyRecord) {
  auto signedWith = [](const QString& record, const QString& content) {
    return SavedText(SavedText::Fields{.name = QStringLiteral("S"), .content = content,
                                       .blocks = {QuonContentBlock::pdfBlock(QStringLiteral("/s.pdf"), QStringLiteral("S")),
                                                  QuonContentBlock::signedSourceBlock(record)},
                                       .isLocked = true, .fileType = QStringLiteral("signed")});
  };
  // A record that is not valid JSON fails with a message that starts with "Could not create
  // editable copy: ", and nothing is stored.
  Await(signing().createEditableCopy(view(signedWith(QStringLiteral("[{\"type\":"), QStringLiteral("x")))));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Could not create editable copy: "))) << messages[0].toStdString();
  EXPECT_TRUE(Await(store().getSavedTexts()).isEmpty());

  // With an empty record, the copy falls back to the File's content. Content of only white space
  // gives no blocks, while " text " becomes one text block, spaces kept. A record that parses but
  // is not a list also gives no blocks.
  const SavedText blank = file_signing::editableCopyOf(signedWith(QString(), QStringLiteral("  \n")), *media(), [] { return 1; });
  EXPECT_TRUE(blank.blocks().isEmpty());
  const SavedText fromContent = file_signing::editableCopyOf(signedWith(QString(), QStringLiteral(" text ")), *media(), [] { return 1; });
  ASSERT_EQ(fromContent.blocks().size(), 1);
  EXPECT_EQ(fromContent.blocks()[0].text(), QStringLiteral(" text "));
  const SavedText notList = file_signing::editableCopyOf(signedWith(QStringLiteral("{\"a\":1}"), QStringLiteral("x")), *media(), [] { return 1; });
  EXPECT_TRUE(notList.blocks().isEmpty());
}

TEST_F(FileSigningTest, SigningAPdfBlockAgainKeepsTheFileSignedAndItsText) {
  const QString first = storedPdf(QStringLiteral("quon_1_first.pdf"), 1);
  const SavedText before(SavedText::Fields{.name = QStringLiteral("S"), .content = QStringLiteral("old text"),
                                           .blocks = {QuonContentBlock::textBlock(QStringLiteral("old text"))}});
  const SavedText signedFile = added(file_signing::signedFileOf(before, first, 1));
  SavedTextViewPage& page = view(signedFile);
  // Signing the PDF block of an already signed File replaces only that block's path. The File
  // stays signed and locked, keeps its content, and the earlier PDF file is not deleted.
  Await(signing().handleSignedPdf(page, 0, QStringLiteral("/new_signed.pdf")));
  const SavedText after = reread(*signedFile.id());
  EXPECT_EQ(after.fileType(), QStringLiteral("signed"));
  EXPECT_TRUE(after.isLocked());
  EXPECT_EQ(after.content(), QStringLiteral("old text"));
  EXPECT_EQ(after.blocks()[0].pdfPath(), QStringLiteral("/new_signed.pdf"));
  EXPECT_EQ(after.blocks()[0].pdfDisplay(), QStringLiteral("inline"));
  EXPECT_EQ(messages.back(), QStringLiteral("The PDF in this File is now the signed copy."));
  EXPECT_TRUE(QFileInfo::exists(first));
}

class SignPageTest : public test::ViewerFixture {
 protected:
  void TearDown() override {
    page_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ViewerFixture::TearDown();
  }
  QuonPdfSignPage& open(const QString& pdf, bool document) {
    // The page is titled "Deal.PDF", and the signed copy is named after it, as "_Deal_signed.pdf"
    // below. The document flag is passed straight through.
    page_ = std::make_unique<QuonPdfSignPage>(pdf, QStringLiteral("Deal.PDF"), QStringLiteral("Save Signed Copy"),
                                              QStringLiteral("Sign PDF"), document, QuonPdfSignPage::Services{media()});
    QObject::connect(page_.get(), &QuonPdfSignPage::messageShown, [this](const QString& text) { messages.push_back(text); });
    QObject::connect(page_.get(), &AppPage::finished, [this](const QVariant& result) { results.push_back(result); });
    page_->resize(700, 900);
    page_->show();
    return *page_;
  }
  std::unique_ptr<QuonPdfSignPage> page_;
  std::vector<QString> messages;
  std::vector<QVariant> results;
};

TEST_F(SignPageTest, ThePageFieldChoosesTheNextLoad) {
  QuonPdfSignPage& page = open(storedPdf(QStringLiteral("quon_1_three.pdf"), 3), false);
  ASSERT_TRUE(RunUntil([&] { return page.loadedPage() == 1; }));
  struct Case {
    const char* field;
    int shownAfter;
    const char* message;  // empty: none
  };
  // The field is read on each load. Text that gives no page number ("abc") leaves page 1 on show,
  // and " 2 " is trimmed to 2. "0x3" loads page 3, and "0" and "-1" then keep page 3. "5" is past
  // the three pages, so it fails with a message and keeps page 3.
  const Case cases[] = {
      {"2", 2, ""},
      {"abc", 1, ""},
      {"0x3", 3, ""},
      {"0", 3, ""},
      {"-1", 3, ""},
      {"5", 3, "Could not load that PDF page: Exception: Page 5 was not found."},
      {" 2 ", 2, ""},
  };
  for (const Case& c : cases) {
    messages.clear();
    // The box is moved off its default before each load so the test can see whether a load resets
    // it.
    QuonPdfSignPageProbe::setBox(page, SignatureBox{0.5, 0.1, 0.3});
    QuonPdfSignPageProbe::field(page)->setText(QString::fromUtf8(c.field));
    Await(QuonPdfSignPageProbe::load(page));
    EXPECT_EQ(page.loadedPage(), c.shownAfter) << c.field;
    EXPECT_EQ(messages.empty() ? QString() : messages[0], QString::fromUtf8(c.message)) << c.field;
    // A page that loads puts the box back; one that does not keeps it.
    const bool loaded = QString::fromUtf8(c.message).isEmpty() && pdf_signing::_pageNumber(QString::fromUtf8(c.field)) > 0;
    EXPECT_EQ(page.box() == SignatureBox{}, loaded) << c.field;
  }
}

TEST_F(SignPageTest, SavingNeedsStrokesAndALoadedPage) {
  // The PDF path does not exist, so the first load fails and no page is ever loaded.
  QuonPdfSignPage& missing = open(QStringLiteral("/nowhere.pdf"), true);
  ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages[0], QStringLiteral("Could not load that document page: Exception: The PDF file could not be read."));
  messages.clear();
  Await(QuonPdfSignPageProbe::save(missing));
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Draw your signature first.")});
  messages.clear();
  // A stroke of a single point is enough to pass the "draw first" check; the save then fails for
  // want of a loaded page, and nothing is finished.
  QuonPdfSignPageProbe::draw(missing, {{QPointF(0.5, 0.5)}});  // one tap still counts
  Await(QuonPdfSignPageProbe::save(missing));
  EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("Could not finalize this File: Exception: Load the page to sign first.")});
  EXPECT_TRUE(results.empty());
}

TEST_F(SignPageTest, TheSignatureGoesOnThePageLastLoadedWhateverTheFieldSaysNow) {
  QuonPdfSignPage& page = open(storedPdf(QStringLiteral("quon_1_three.pdf"), 3), false);
  ASSERT_TRUE(RunUntil([&] { return page.loadedPage() == 1; }));
  QuonPdfSignPageProbe::field(page)->setText(QStringLiteral("3"));
  Await(QuonPdfSignPageProbe::load(page));
  // The field is changed after page 3 loads, but the signature must still go on page 3.
  QuonPdfSignPageProbe::field(page)->setText(QStringLiteral("1"));
  QuonPdfSignPageProbe::draw(page, test::Zigzag());
  Await(QuonPdfSignPageProbe::save(page));
  ASSERT_EQ(results.size(), 1u);
  const QString path = results[0].toString();
  EXPECT_TRUE(MediaStore::baseName(path).endsWith(QStringLiteral("_Deal_signed.pdf")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray copy = file.readAll();
  // The box's place is blank on the unsigned pages: ink there is the signature.
  for (int n = 1; n <= 3; ++n) {
    // Each page is rendered at 72 dpi, and the pixels under the default box's rectangle with a
    // grey value below 128 are counted as ink; only page 3 may have any.
    const QImage shown = renderedPage(copy, n, 72);
    const QRect box = pdf_signing::signatureRect(shown.size(), SignatureBox{});
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (qGray(shown.pixel(x, y)) < 128) ++ink;
    EXPECT_EQ(ink > 0, n == 3) << "page " << n << ": " << ink;
  }
}

TEST_F(SignPageTest, TheBoxIsDraggedAndWidenedInsideThePage) {
  QuonPdfSignPage& page = open(storedPdf(QStringLiteral("quon_1_one.pdf"), 1), false);
  ASSERT_TRUE(RunUntil([&] { return page.loadedPage() == 1; }));
  QuonPdfSignPageProbe::draw(page, test::Zigzag());
  QWidget* view = QuonPdfSignPageProbe::pageView(page);
  ASSERT_TRUE(RunUntil([&] { return view->isVisible() && view->width() > 100; }));
  const double w = view->width(), h = view->height();
  auto drag = [&](QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(view, &release);
  };
  // The handle at the box's lower right corner, widened far to the right.
  const SignatureBox start = page.box();
  // The box's height in view pixels is width × view width / 3.2. So its lower right corner is at x
  // = (x + width) × w, y = y × h + width × w / 3.2.
  const QPointF corner((start.x + start.width) * w, start.y * h + start.width * w / 3.2);
  drag(corner, corner + QPointF(w, 0));
  // Widening is capped at 0.9 of the page, and x moves to 0.1, so the box ends at the right edge
  // (0.1 + 0.9 = 1.0).
  EXPECT_DOUBLE_EQ(page.box().width, 0.9);
  EXPECT_NEAR(page.box().x, 0.1, 1e-9);
  // Narrowed far to the left: never below 0.18.
  const QPointF corner2((page.box().x + page.box().width) * w, page.box().y * h + page.box().width * w / 3.2);
  drag(corner2, corner2 - QPointF(2 * w, 0));
  // Narrowing stops at a width of 0.18 however far the handle is dragged.
  EXPECT_DOUBLE_EQ(page.box().width, 0.18);
  // The box dragged by its middle far down stays on the page.
  const QPointF middle((page.box().x + 0.05) * w, page.box().y * h + 5);
  drag(middle, middle + QPointF(0, 3 * h));
  // Dragged far down, the box stops with its bottom on the page's bottom edge. Its height as a
  // page fraction is 0.18 × w / 3.2 / h, so y plus that height comes to 1.0.
  EXPECT_NEAR(page.box().y + 0.18 * w / 3.2 / h, 1.0, 1e-9);
}

}  // namespace
}  // namespace marrowvane
