/*
 * Reads text out of an image block in the text editor and writes it into the block after it.
 * readTextFromImage checks the block and shows the working overlay. It writes the pending bytes or
 * the image file to a temporary file on a pool thread, hands that file to QuonOcrClient, and
 * places the result with placeRecognizedText by the block's key. After each await it stops quietly
 * if the page is gone; otherwise each outcome ends with a message on the page.
 */
#include "app/file/read_text/image_text_reader.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "app/core/store/quon_ids.h"
#include "app/file/read_text/ocr_image_file.h"
#include "app/file/read_text/quon_ocr_client.h"
#include "app/file/editor/text_editor_page.h"

namespace marrowvane {

namespace {

const QString kReadingText = QStringLiteral("Reading text...");
const QString kCannotOpen = QStringLiteral("The image could not be opened for OCR.");
const QString kCannotPrepare = QStringLiteral("QUON could not prepare this image for text reading.");
const QString kCannotRead = QStringLiteral("QUON could not read text from this image.");
const QString kNoText = QStringLiteral("No readable text was found in this image.");
const QString kAdded = QStringLiteral("Text recognized and added below the image.");

// Puts |text| into the blank text section right after the image with |imageKey|, or
// into a new section there.
void placeRecognizedText(TextEditorState& state, quint64 imageKey, const QString& text) {
  // Looked up by key, since the blocks can change while recognition runs; with no such key the
  // text goes at the end, which is index 0 in an empty list.
  int image = state.indexOfKey(imageKey);
  // The overlay keeps the blocks as they were; should the image be gone, the text still
  // is not lost.
  if (image < 0) image = int(state.blocks.size()) - 1;
  const int next = image + 1;
  // A following text block that is empty or only whitespace is overwritten; otherwise a new text
  // block is inserted right after the image.
  if (next < state.blocks.size() && state.blocks[next].isText() && state.blocks[next].text.trimmed().isEmpty()) {
    state.blocks[next].text = text;
    return;
  }
  state.blocks.insert(next, EditableContentBlock::textBlock(text));
}

}  // namespace

ImageTextReader::ImageTextReader(BinaryMessenger* messenger, Options options)
    : ocr_(std::make_shared<QuonOcrClient>(messenger)), options_(std::move(options)) {
  // An empty folder falls back to the system temporary folder, and a missing clock to the system
  // ID clock.
  if (options_.temporaryFolder.isEmpty()) options_.temporaryFolder = QDir::tempPath();
  if (!options_.nowMicros) options_.nowMicros = QuonIdSource::system().nowMicros;
}

ImageTextReader::~ImageTextReader() = default;

QCoro::Task<> ImageTextReader::readTextFromImage(TextEditorPage& page, int index) {
  // Follows the page across awaits: each !self check ends quietly if the page was destroyed in the
  // meantime.
  QPointer<TextEditorPage> self(&page);
  // The frame keeps what it needs: the reader may go while the recognition runs.
  const std::shared_ptr<QuonOcrClient> ocr = ocr_;
  const Options options = options_;

  TextEditorState& state = page.state();
  // An index out of range or a block that is not an image does nothing and shows nothing.
  if (index < 0 || index >= state.blocks.size() || !state.blocks[index].isImage()) co_return;
  const EditableContentBlock& block = state.blocks[index];
  // The key, bytes and path are copied now; the block reference is not used after the first await.
  const quint64 key = block.key;
  std::optional<QByteArray> pending;
  // Unsaved picture bytes take precedence; only when there are none must the path name an existing
  // file.
  if (block.pendingImageBytes && !block.pendingImageBytes->isEmpty()) pending = block.pendingImageBytes;
  const QString imagePath = block.imagePath;
  if (!pending && (imagePath.isEmpty() || !QFileInfo(imagePath).isFile())) {
    page.showMessage(kCannotOpen);
    co_return;
  }

  page.showWorking(kReadingText);
  // Whatever ends the action, the temporary file goes with it.
  QString temporary;
  // Runs on every exit, including when the page is gone; before preparation finishes the path is
  // still empty.
  const auto removeTemporary = qScopeGuard([&temporary] { ocr_image_file::remove(temporary); });
  co_await QCoro::sleepFor(std::chrono::milliseconds(100));
  if (!self) co_return;

  auto prepare = [pending, imagePath, options] {
    const qint64 micros = options.nowMicros();
    return pending ? ocr_image_file::write(*pending, options.temporaryFolder, micros)
                   : ocr_image_file::writeFromFile(imagePath, options.temporaryFolder, micros);
  };
  // NotAnImage gets its own message below; any other outcome except Written counts as a failed
  // reading.
  const ocr_image_file::Result prepared = co_await QtConcurrent::run(prepare);
  temporary = prepared.path;
  if (!self) co_return;
  if (prepared.outcome != ocr_image_file::Outcome::Written) {
    page.hideWorking();
    page.showMessage(prepared.outcome == ocr_image_file::Outcome::NotAnImage ? kCannotPrepare : kCannotRead);
    co_return;
  }

  QString text;
  bool failed = false;
  try {
    QCoro::Task<QString> recognizing = ocr->recognizeImage(temporary);
    // Any exception ends in kCannotRead, once the page is known to be alive.
    text = co_await recognizing;
  } catch (...) {
    // The service's own error texts are not the user's.
    failed = true;
  }
  if (!self) co_return;
  page.hideWorking();
  if (failed) {
    page.showMessage(kCannotRead);
    co_return;
  }
  if (text.isEmpty()) {
    page.showMessage(kNoText);
    co_return;
  }
  placeRecognizedText(page.state(), key, text);
  page.refreshBlocks();
  page.showMessage(kAdded);
}

}  // namespace marrowvane
