/*
 * Exercises the editor's "Read Text" step from the app side. An ImageTextReader is plugged into
 * the editor page through ReaderHooks, and FakeOcrService answers "recognizeImage" calls on the
 * host end of an in-process MessengerLink. Each test opens an editor on a File of blocks and runs
 * readText on one image block. It then checks the resulting blocks, the message shown, the working
 * overlay, and what the service saw of the temporary picture. Most tests also check that no
 * "quon_ocr_*" entry is left in the temporary folder. The reader's clock is fixed, so the
 * temporary file name is known in advance.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/core/store/start_action.h"
#include "app/core/widgets/working_overlay.h"
#include "app/file/pages/file_pages.h"
#include "app/file/read_text/image_text_reader.h"
#include "tests/app/file/editor_page_fixture.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/app/core/fake_home_context.h"

namespace marrowvane {
namespace {

using Probe = TextEditorPageProbe;
using test::Await;
using test::RunUntil;

// Returned by the reader's nowMicros option. expectedPath builds "quon_ocr_1712345678000001.jpg"
// from it, so every read in a test targets the same name, and a test can plant something there
// beforehand.
constexpr qint64 kMicros = 1712345678000001;

// What the OCR service saw of the picture handed to it, while the call was out.
struct SeenPicture {
  // Stays empty when the call has no "imagePath" entry or that entry is not a string; the other
  // fields then keep their defaults.
  QString path;
  bool existed = false;
  // Format, size and permissions are read while the call is still out, that is, while the reader's
  // temporary file exists; tests later check that the file is gone.
  QByteArray format;
  QSize size;
  QFileDevice::Permissions permissions;
};

// The program's OCR service as the app sees it: "recognizeImage" on the host side of
// the link, answered as the test says.
class FakeOcrService {
 public:
  // A SeenPicture is recorded for every call, even one without a usable path, so seen().size()
  // counts calls that reached the service.
  explicit FakeOcrService(BinaryMessenger& host) : channel_(&host, "com.marrowvane/ocr") {
    channel_.SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      SeenPicture seen;
      if (const auto* path = FindKey(call.arguments, "imagePath"); path && path->Get<std::string>()) {
        seen.path = QString::fromStdString(*path->Get<std::string>());
        const QFileInfo info(seen.path);
        seen.existed = info.isFile();
        seen.permissions = info.permissions();
        QImageReader reader(seen.path);
        seen.format = reader.format();
        seen.size = reader.size();
      }
      seen_.push_back(seen);
      // With hold set, the result is parked in held and nothing is answered, so the reader's await
      // stays pending until the test calls held->Success.
      if (hold) {
        held = std::move(result);
        return;
      }
      // If answer leaves the result unanswered, the unique_ptr still owns it and it is destroyed
      // at the end of this handler; one test expects the reader to report that as a failed
      // recognition.
      answer(*result);
    });
  }

  // The reply to each call; default: {"ok": true, "text": text}.
  std::function<void(MethodResult&)> answer = [this](MethodResult& result) {
    result.Success(EncodableMap{{"ok", true}, {"text", text}});
  };
  std::string text;
  // Keeps the reply back in |held| until the test answers.
  bool hold = false;
  // Non-null once a held call has arrived; tests poll for this with RunUntil to know the request
  // is out.
  std::unique_ptr<MethodResult> held;

  const std::vector<SeenPicture>& seen() const { return seen_; }

 private:
  MethodChannel channel_;
  std::vector<SeenPicture> seen_;
};

// Hands "Read Text" of the editor to a reader under test.
class ReaderHooks : public TextEditorHooks {
 public:
  explicit ReaderHooks(ImageTextReader& reader) : reader_(reader) {}
  // The reader's task is returned as is, so awaiting the editor's readText awaits the whole
  // recognition.
  QCoro::Task<> readTextFromImage(TextEditorPage& page, int index) override {
    return reader_.readTextFromImage(page, index);
  }

 private:
  ImageTextReader& reader_;
};

class ImageTextReaderTest : public test::EditorPageFixture {
 public:
  void SetUp() override {
    EditorPageFixture::SetUp();
    ASSERT_TRUE(temporary_.isValid());
    // The service listens on the host end and the reader talks through the app end of the same
    // link.
    ocr_ = std::make_unique<FakeOcrService>(link_.host());
    useMessenger(&link_.app());
  }

  // The reader and its hooks are rebuilt together, since ReaderHooks keeps a reference to the
  // reader it was made with. A null messenger models having no program to talk to.
  void useMessenger(BinaryMessenger* messenger) {
    ImageTextReader::Options options;
    options.temporaryFolder = temporary_.path();
    options.nowMicros = [] { return kMicros; };
    reader_ = std::make_unique<ImageTextReader>(messenger, options);
    readerHooks_ = std::make_unique<ReaderHooks>(*reader_);
    hooks = readerHooks_.get();
  }

  // An editor on a File whose blocks are |blocks|; images are stored files.
  TextEditorPage& openWith(QList<QuonContentBlock> blocks) {
    return open(SavedText(SavedText::Fields{.id = 7, .name = QStringLiteral("Scan"), .blocks = std::move(blocks)}));
  }

  // Each call bumps pictures_, so the stored names differ: the first is "quon_1_1.png", the second
  // "quon_2_1.png". The default content is an 80 x 40 PNG.
  QString storedPicture(const QByteArray& bytes = png(QSize(80, 40))) {
    return storedFile(MediaKind::Image, QStringLiteral("quon_%1_1.png").arg(++pictures_), bytes);
  }

  void readText(int index) { Await(Probe::readText(page(), index)); }

  // Non-text blocks show as their type in angle brackets, e.g. "<image>", so one list can compare
  // both kinds.
  QStringList texts() {
    QStringList shown;
    for (const EditableContentBlock& block : page().state().blocks)
      shown.append(block.isText() ? block.text : QStringLiteral("<%1>").arg(block.type));
    return shown;
  }

  // Every "quon_ocr_*" file left in the temporary folder.
  QStringList leftOver() const {
    // System and Hidden are included so that symbolic links, dangling ones too, are listed
    // alongside plain files.
    return QDir(temporary_.path()).entryList({QStringLiteral("quon_ocr_*")}, QDir::Files | QDir::System | QDir::Hidden);
  }

  QString expectedPath() const { return temporary_.filePath(QStringLiteral("quon_ocr_%1.jpg").arg(kMicros)); }

  // Members are destroyed in reverse order. ocr_ therefore goes before the link its channel uses,
  // and reader_ goes before temporary_ removes the folder.
  MessengerLink link_;
  std::unique_ptr<FakeOcrService> ocr_;
  QTemporaryDir temporary_;
  std::unique_ptr<ImageTextReader> reader_;
  std::unique_ptr<ReaderHooks> readerHooks_;
  int pictures_ = 0;
};

// The block after the image holds only white space, so it counts as blank and takes the text. The
// reply is trimmed at both ends ("  Invoice 2024\nTotal 15.00 \n" becomes "Invoice 2024\nTotal
// 15.00"), while inner line breaks stay.
TEST_F(ImageTextReaderTest, TextGoesIntoTheBlankSectionRightAfterTheImage) {
  openWith({QuonContentBlock::imageBlock(storedPicture()), QuonContentBlock::textBlock(QStringLiteral("  \n\t ")),
            QuonContentBlock::textBlock(QStringLiteral("kept"))});
  ocr_->text = "  Invoice 2024\nTotal 15.00 \n";
  readText(0);

  EXPECT_EQ(texts(), (QStringList{QStringLiteral("<image>"), QStringLiteral("Invoice 2024\nTotal 15.00"),
                                  QStringLiteral("kept")}));
  EXPECT_EQ(lastMessage(), QStringLiteral("Text recognized and added below the image."));
  // The section on show holds it too, and it is a change to save.
  EXPECT_EQ(qobject_cast<TextSectionCard*>(Probe::cards(page())[1])->editor()->toPlainText(),
            QStringLiteral("Invoice 2024\nTotal 15.00"));
  EXPECT_TRUE(Probe::hasUnsavedChanges(page()));

  // The service got a JPEG of the picture, named by the clock, that only this user
  // may read; it is gone afterwards.
  ASSERT_EQ(ocr_->seen().size(), 1u);
  const SeenPicture& seen = ocr_->seen()[0];
  EXPECT_EQ(seen.path, expectedPath());
  EXPECT_TRUE(seen.existed);
  EXPECT_EQ(seen.format, "jpeg");
  EXPECT_EQ(seen.size, QSize(80, 40));
  // Masks out all group and other read/write bits; the result must be empty, so only the owner may
  // read the temporary picture.
  EXPECT_EQ(seen.permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_EQ(leftOver(), QStringList());
  EXPECT_FALSE(page().isWorkingShown());
}

// When the block after the image is not a blank text section, a new section is inserted right
// after the image. A blank section before the image is not used, and " notes " keeps its spaces.
TEST_F(ImageTextReaderTest, AnyOtherNeighbourGetsANewSectionAfterTheImage) {
  const QString picture = storedPicture();
  const struct {
    const char* name;
    QList<QuonContentBlock> blocks;
    int image;
    QStringList expected;
  } cases[] = {
      {"the image is the last block",
       {QuonContentBlock::textBlock(QStringLiteral("intro")), QuonContentBlock::imageBlock(picture)},
       1,
       {QStringLiteral("intro"), QStringLiteral("<image>"), QStringLiteral("read")}},
      {"a section with text follows",
       {QuonContentBlock::imageBlock(picture), QuonContentBlock::textBlock(QStringLiteral(" notes "))},
       0,
       {QStringLiteral("<image>"), QStringLiteral("read"), QStringLiteral(" notes ")}},
      {"another image follows",
       {QuonContentBlock::imageBlock(picture), QuonContentBlock::imageBlock(picture),
        QuonContentBlock::textBlock(QString())},
       0,
       {QStringLiteral("<image>"), QStringLiteral("read"), QStringLiteral("<image>"), QString()}},
      {"the blank section lies before the image",
       {QuonContentBlock::textBlock(QString()), QuonContentBlock::imageBlock(picture)},
       1,
       {QString(), QStringLiteral("<image>"), QStringLiteral("read")}},
  };
  ocr_->text = "read";
  // Each case reopens the editor. Because the clock is fixed, the same temporary name is reused,
  // so the empty leftOver also shows that every run removed its file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openWith(c.blocks);
    readText(c.image);
    EXPECT_EQ(texts(), c.expected);
    EXPECT_EQ(lastMessage(), QStringLiteral("Text recognized and added below the image."));
    EXPECT_EQ(leftOver(), QStringList());
  }
}

// Every blank or unusable reply gives the "no text" message and leaves the blocks as they were,
// with nothing to save.
TEST_F(ImageTextReaderTest, ABlankReplyFindsNoText) {
  const struct {
    const char* name;
    std::function<void(MethodResult&)> answer;
  } cases[] = {
      {"white space", [](MethodResult& r) { r.Success(EncodableMap{{"ok", true}, {"text", " \n\t\n "}}); }},
      {"empty text", [](MethodResult& r) { r.Success(EncodableMap{{"ok", true}, {"text", ""}}); }},
      {"no text entry", [](MethodResult& r) { r.Success(EncodableMap{{"ok", true}}); }},
      {"a reply that is no map", [](MethodResult& r) { r.Success(EncodableValue("Hello")); }},
      {"a null reply", [](MethodResult& r) { r.Success(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openWith({QuonContentBlock::imageBlock(storedPicture()), QuonContentBlock::textBlock(QString())});
    ocr_->answer = c.answer;
    readText(0);
    EXPECT_EQ(lastMessage(), QStringLiteral("No readable text was found in this image."));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("<image>"), QString()}));
    EXPECT_FALSE(Probe::hasUnsavedChanges(page()));
    EXPECT_FALSE(page().isWorkingShown());
    EXPECT_EQ(leftOver(), QStringList());
  }
}

// Every way the call can fail ends in exactly one generic message, no change to the blocks and no
// overlay.
TEST_F(ImageTextReaderTest, AFailedRecognitionShowsOneMessageAndChangesNothing) {
  const struct {
    const char* name;
    std::function<void(ImageTextReaderTest&)> arrange;
  } cases[] = {
      {"an error reply",
       [](ImageTextReaderTest& t) {
         t.ocr_->answer = [](MethodResult& r) { r.Error("ocr_error", "Could not decode image: can't fopen"); };
       }},
      {"a runtime error",
       [](ImageTextReaderTest& t) { t.ocr_->answer = [](MethodResult& r) { r.Error("onnx_error", "bad model"); }; }},
      {"no OCR service", [](ImageTextReaderTest& t) { t.ocr_.reset(); }},
      {"a reply dropped unanswered", [](ImageTextReaderTest& t) { t.ocr_->answer = [](MethodResult&) {}; }},
      {"no program at all", [](ImageTextReaderTest& t) { t.useMessenger(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service and reader are rebuilt each round, because earlier cases reset the service or
    // give the reader a null messenger.
    ocr_ = std::make_unique<FakeOcrService>(link_.host());
    useMessenger(&link_.app());
    c.arrange(*this);
    openWith({QuonContentBlock::imageBlock(storedPicture()), QuonContentBlock::textBlock(QString())});
    readText(0);
    // messages is cleared after the check, so the next case's one-message comparison starts from
    // nothing.
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("QUON could not read text from this image.")});
    messages.clear();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("<image>"), QString()}));
    EXPECT_FALSE(page().isWorkingShown());
    EXPECT_FALSE(page().state().workingShown);
    EXPECT_EQ(leftOver(), QStringList());
  }
}

// A missing or undecodable picture gets its own message before any call is made, so seen() stays
// empty across all four cases.
TEST_F(ImageTextReaderTest, APictureThatCannotBeReadOrDecodedNeverReachesTheService) {
  // The stored file is gone and nothing is pending: no overlay at all.
  const QString gone = storedPicture();
  openWith({QuonContentBlock::imageBlock(gone)});
  ASSERT_TRUE(QFile::remove(gone));
  bool overlaySeen = false;
  // Records whether the overlay was up at the moment the message was emitted.
  QObject::connect(&page(), &TextEditorPage::messageShown, [&] { overlaySeen = page().isWorkingShown(); });
  readText(0);
  EXPECT_EQ(lastMessage(), QStringLiteral("The image could not be opened for OCR."));
  EXPECT_FALSE(overlaySeen);

  // No path at all is the same.
  openWith({QuonContentBlock::imageBlock(QString())});
  readText(0);
  EXPECT_EQ(lastMessage(), QStringLiteral("The image could not be opened for OCR."));

  // Bytes that no decoder takes.
  openWith({QuonContentBlock::imageBlock(storedPicture("not a picture at all"))});
  readText(0);
  EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not prepare this image for text reading."));
  EXPECT_FALSE(page().isWorkingShown());

  // A folder where the stored file should be: reading it fails.
  const QString folder = documents() + QStringLiteral("/quon_images/folder.png");
  ASSERT_TRUE(QDir().mkpath(folder));
  openWith({QuonContentBlock::imageBlock(folder)});
  readText(0);
  EXPECT_EQ(lastMessage(), QStringLiteral("The image could not be opened for OCR."));

  EXPECT_TRUE(ocr_->seen().empty());
  EXPECT_EQ(leftOver(), QStringList());
}

// The picture is stored as 80 x 40 with a quarter-turn transform, and the service must see 40 x
// 80. After the editor rotates the picture, the service sees 80 x 40: the editor's pending bytes
// are used, not the stored file.
TEST_F(ImageTextReaderTest, PendingBytesWinAndTheOrientationIsApplied) {
  // A photograph stored with an EXIF orientation of a quarter turn: 80 x 40 stored,
  // 40 x 80 upright.
  QByteArray turned;
  {
    QBuffer buffer(&turned);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(writer.write(picture));
  }
  openWith({QuonContentBlock::imageBlock(storedPicture(turned))});
  readText(0);
  ASSERT_EQ(ocr_->seen().size(), 1u);
  EXPECT_EQ(ocr_->seen()[0].size, QSize(40, 80));

  // Rotated in the editor: the rotated bytes, not the stored file.
  Await(Probe::rotateImage(page(), 0));
  readText(0);
  ASSERT_EQ(ocr_->seen().size(), 2u);
  EXPECT_EQ(ocr_->seen()[1].size, QSize(80, 40));

  // A freshly pasted picture.
  clipboard.image = png(QSize(33, 21));
  Await(Probe::addImage(page()));
  // addImage appends the pasted picture, so it is the last block.
  readText(int(page().state().blocks.size()) - 1);
  ASSERT_EQ(ocr_->seen().size(), 3u);
  EXPECT_EQ(ocr_->seen()[2].size, QSize(33, 21));
  EXPECT_EQ(leftOver(), QStringList());
}

// A file, a link or a dangling link planted at the expected name makes the reader give up before
// calling the service. It must not delete what was planted or write through it.
TEST_F(ImageTextReaderTest, ATakenNameIsRefusedAndLeftAlone) {
  // Another user got there first, with a file or with a link to a file of ours.
  const QString victim = userFile(QStringLiteral("victim.txt"), "precious");
  const struct {
    const char* name;
    std::function<void(const QString&)> plant;
  } cases[] = {
      {"a file", [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("planted");
       }},
      {"a link", [&](const QString& path) { ASSERT_TRUE(QFile::link(victim, path)); }},
      {"a dangling link", [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/x"), path)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(expectedPath());
    openWith({QuonContentBlock::imageBlock(storedPicture())});
    readText(0);
    EXPECT_EQ(lastMessage(), QStringLiteral("QUON could not read text from this image."));
    EXPECT_TRUE(ocr_->seen().empty());
    // What was planted is not ours to delete, and nothing was written through it.
    EXPECT_TRUE(QFileInfo(expectedPath()).isSymLink() || QFileInfo(expectedPath()).isFile());
    // Removed per case so the next case can plant at the same path.
    ASSERT_TRUE(QFile::remove(expectedPath()));
  }
  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "precious");
  // Nothing was created at the dangling link's target.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent/x")));
}

TEST_F(ImageTextReaderTest, TheWindowKeepsDrawingWhileTheModelsRun) {
  openWith({QuonContentBlock::imageBlock(storedPicture())});
  ocr_->hold = true;
  // startAction runs the read without awaiting it, so the test can look at the page while the call
  // is held.
  startAction(Probe::readText(page(), 0), ActionFailure{});
  // The call is out: the overlay says so, and the event loop goes on turning.
  ASSERT_TRUE(RunUntil([&] { return ocr_->held != nullptr; }));
  auto* overlay = page().findChild<WorkingOverlay*>();
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->message(), QStringLiteral("Reading text..."));
  EXPECT_TRUE(page().state().workingShown);
  bool ticked = false;
  // A timer firing while the call is pending shows that the event loop is still turning.
  QTimer::singleShot(1, [&] { ticked = true; });
  EXPECT_TRUE(RunUntil([&] { return ticked; }));
  // While the call is out, exactly the one temporary picture exists.
  EXPECT_EQ(leftOver(), QStringList{QFileInfo(expectedPath()).fileName()});
  EXPECT_TRUE(messages.empty());

  ocr_->held->Success(EncodableMap{{"ok", true}, {"text", "later"}});
  ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(lastMessage(), QStringLiteral("Text recognized and added below the image."));
  EXPECT_EQ(texts(), (QStringList{QStringLiteral("<image>"), QStringLiteral("later")}));
  EXPECT_EQ(page().findChild<WorkingOverlay*>(), nullptr);
  EXPECT_FALSE(page().state().workingShown);
  EXPECT_EQ(leftOver(), QStringList());
}

// The editor is replaced while the call is held. The late reply must still remove the temporary
// file, show no message, and leave the new page's blocks untouched.
TEST_F(ImageTextReaderTest, APageClosedDuringTheRecognitionLeavesNoFile) {
  openWith({QuonContentBlock::imageBlock(storedPicture())});
  ocr_->hold = true;
  startAction(Probe::readText(page(), 0), ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return ocr_->held != nullptr; }));
  EXPECT_EQ(leftOver().size(), 1);
  // The home screen goes, and the editor with it.
  openWith({QuonContentBlock::textBlock(QStringLiteral("other"))});
  ocr_->held->Success(EncodableMap{{"ok", true}, {"text", "too late"}});
  EXPECT_TRUE(RunUntil([&] { return leftOver().isEmpty(); }));
  EXPECT_EQ(texts(), QStringList{QStringLiteral("other")});
  EXPECT_TRUE(messages.empty());
}

// The File pages read text over the home screen's messenger.
TEST_F(ImageTextReaderTest, TheFilePagesReadTextThroughTheHomeScreensMessenger) {
  // The home context gets the app end of the link, and FilePages is built with the temporary
  // folder, so the editor it opens reads text through that messenger.
  test::FakeHomeContext home(store(), &link_.app());
  FilePages::Services services{&questions, &clipboard, nullptr, media(), temporary_.path()};
  FilePages pages(services);
  pages.attach(&home);
  ocr_->text = "From the program";
  std::vector<QString> shown;
  home.onPage = [&](AppPage* page) {
    auto* editor = qobject_cast<TextEditorPage*>(page);
    ASSERT_TRUE(editor);
    QObject::connect(editor, &TextEditorPage::messageShown, [&shown, editor](const QString& text) {
      shown.push_back(text);
      // finish ends the editor page, which lets the awaited openEditor below complete.
      editor->finish();
    });
    // Clicks the "readText" button once the editor is on show, as a user would.
    QTimer::singleShot(0, editor, [editor] { editor->findChild<QPushButton*>(QStringLiteral("readText"))->click(); });
  };
  const SavedText file(SavedText::Fields{.id = 3, .name = QStringLiteral("Scan"),
                                         .blocks = {QuonContentBlock::imageBlock(storedPicture())}});
  Await(pages.openEditor({file}, 1, file));
  EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("Text recognized and added below the image.")});
  ASSERT_EQ(ocr_->seen().size(), 1u);
  EXPECT_TRUE(ocr_->seen()[0].path.startsWith(temporary_.path() + QStringLiteral("/quon_ocr_")));
  EXPECT_EQ(leftOver(), QStringList());
}

}  // namespace
}  // namespace marrowvane
