// "Read Text" from the editor to the program's OCR service with the installed runtime
// and models, both sides in this process over one messenger link.
#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/core/store/start_action.h"
#include "app/file/read_text/image_text_reader.h"
#include "tests/app/file/editor_page_fixture.h"
#include "engine/binary_messenger.h"
#include "ocr_fixtures.h"
#include "runner/ocr/quon_ocr.h"

namespace marrowvane {
namespace {

namespace fixture = ocr::fixture;
using Probe = TextEditorPageProbe;
using test::Await;
using test::RunUntil;

class ReaderHooks : public TextEditorHooks {
 public:
  explicit ReaderHooks(ImageTextReader& reader) : reader_(reader) {}
  QCoro::Task<> readTextFromImage(TextEditorPage& page, int index) override {
    return reader_.readTextFromImage(page, index);
  }

 private:
  ImageTextReader& reader_;
};

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}


class ReadTextWithTheModels : public test::EditorPageFixture {};

TEST_F(ReadTextWithTheModels, ARenderedLineComesBackIntoTheSectionAfterTheImage) {
  if (!fixture::InstalledRuntime() || !fixture::ModelsInstalled()) GTEST_SKIP() << "runtime or models not installed";
  QTemporaryDir temporary, diagnostics;
  ASSERT_TRUE(temporary.isValid() && diagnostics.isValid());

  MessengerLink link;
  QuonOcr service(&link.host(), fixture::InstalledSetup(diagnostics.path().toStdString()));
  service.Listen();
  ImageTextReader reader(&link.app(), ImageTextReader::Options{temporary.path(), {}});
  ReaderHooks readerHooks(reader);
  hooks = &readerHooks;

  // A pasted picture of one line of text, and the blank section under it.
  const QString line = QStringLiteral("Meet me at the harbour at 7");
  clipboard.image = pngOf(fixture::RenderText({line}, QSize(900, 140), 44));
  TextEditorPage& editor = open();
  Await(Probe::addImage(editor));
  Probe::addTextSection(editor);
  ASSERT_EQ(editor.state().blocks.size(), 3);  // the first, empty section; the image; the new one

  // The window goes on drawing while the models run.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  startAction(Probe::readText(editor, 1), ActionFailure{});
  ASSERT_TRUE(RunUntil([&] { return !messages.empty(); }, std::chrono::seconds(120)));
  ticker.stop();
  EXPECT_GT(ticks, 3);

  EXPECT_EQ(lastMessage(), QStringLiteral("Text recognized and added below the image."));
  const QList<EditableContentBlock>& blocks = editor.state().blocks;
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(blocks[0].text, QString());
  const QString read = blocks[2].text;
  // The whole line, spaces included.
  EXPECT_EQ(fixture::NormalizeRows(read).toStdString(), line.toStdString());
  EXPECT_EQ(QDir(temporary.path()).entryList({QStringLiteral("quon_ocr_*")}, QDir::Files | QDir::System), QStringList());
}

}  // namespace
}  // namespace marrowvane
