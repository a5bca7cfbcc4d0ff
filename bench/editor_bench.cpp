// Adding and saving a File with a 200 MB video and a 40-megapixel JPEG through the
// editor page, in one run: the save against a plain write of the same bytes, and the
// longest time the GUI thread is blocked while the image is taken in and shown and
// while the File is saved. The inputs are made here, in a temporary folder.
//
//   editor_bench [video megabytes, default 200]
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "app/core/store/plovex_database.h"
#include "app/file/clipboard/clipboard_image_source.h"
#include "app/file/editor/editor_block_cards.h"
#include "app/file/editor/editor_questions.h"
#include "app/file/editor/editor_widgets.h"
#include "app/file/editor/text_editor_page.h"
#include "gui_block_monitor.h"

using namespace marrowvane;

namespace {

// Stands in for the editor's dialogs. Discarding is always confirmed, the video picker returns
// |video| under the name holiday.mp4, and every other pick or question is cancelled.
class BenchQuestions : public EditorQuestions {
 public:
  QString video;
  QCoro::Task<bool> confirmDiscardChanges(QWidget*) override { co_return true; }
  QCoro::Task<std::optional<PickedFile>> pickPdfFile(QWidget*) override { co_return std::nullopt; }
  QCoro::Task<std::optional<PickedFile>> pickAudioFile(QWidget*) override { co_return std::nullopt; }
  QCoro::Task<std::optional<PickedFile>> pickVideoFile(QWidget*) override {
    co_return PickedFile{video, QStringLiteral("holiday.mp4")};
  }
  QCoro::Task<std::optional<QString>> askPdfTitle(QWidget*, QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> askPdfDisplay(QWidget*) override { co_return std::nullopt; }
};

// Yields the JPEG in |jpeg| on every read, so pasting needs no real clipboard.
class BenchClipboard : public ClipboardImageSource {
 public:
  QByteArray jpeg;
  QCoro::Task<std::optional<QByteArray>> readImage() override { co_return std::optional<QByteArray>(jpeg); }
};

// Pumps events in slices of at most 5 ms until |done| holds, and returns false once timeoutMs has
// passed. With a predicate that never holds, it simply runs the loop for timeoutMs to let frames
// settle.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A photograph-like 40-megapixel picture: smooth shading with fine noise, so that the
// JPEG is as large as a camera's.
QByteArray photoJpeg() {
  // 7746 x 5164 is 40,000,344 pixels.
  const int width = 7746, height = 5164;
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator noise(42);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Noise of 0 to 23 is added to each channel's gradient, and & 255 wraps any sum past 255.
      // For example, x near the width gives 254 + 23 = 277, which becomes 21.
      const int n = int(noise.bounded(24));
      line[x] = qRgb((x * 255 / width + n) & 255, (y * 255 / height + n) & 255, ((x + y) * 127 / (width + height) + n) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(92);
  writer.write(image);
  return bytes;
}

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(7);
  // Fixed seed 7, so every run writes the same bytes. Only size / 4 whole words are filled; the
  // sizes used here are whole mebibytes.
  random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

// Returns false if opening, writing every byte or flushing fails. With |sync| set, it also calls
// fsync before returning.
bool writeFile(const QString& path, const QByteArray& bytes, bool sync) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (file.write(bytes) != bytes.size() || !file.flush()) return false;
  if (sync) ::fsync(file.handle());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless the caller picked a platform, so the bench runs without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The argument counts mebibytes: the default 200 gives 209,715,200 bytes.
  const qint64 videoBytes = (argc > 1 ? std::atoll(argv[1]) : 200) * 1024 * 1024;
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  // Set before QApplication is built, so it sees the temporary HOME and no XDG overrides.
  setenv("HOME", home.path().toUtf8().constData(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  QApplication app(argc, argv);

  std::printf("making the inputs...\n");
  QDir(home.path()).mkpath(QStringLiteral("input"));
  const QString videoPath = home.filePath(QStringLiteral("input/holiday.mp4"));
  const QByteArray video = randomBytes(videoBytes);
  if (!writeFile(videoPath, video, false)) return 1;
  BenchClipboard clipboard;
  clipboard.jpeg = photoJpeg();
  BenchQuestions questions;
  questions.video = videoPath;
  std::printf("video %.1f MB, JPEG %.1f MB (7746 x 5164)\n", videoBytes / 1048576.0, clipboard.jpeg.size() / 1048576.0);

  PlovexDatabase::Options storeOptions;
  storeOptions.path = home.filePath(QStringLiteral("quon.db"));
  PlovexDatabase store(storeOptions);
  // The store is open before the editor is, as in the app.
  bool opened = false;
  // The coroutine takes its state as parameters rather than captures, so it does not rely on the
  // lambda's captured state across suspension.
  auto open = [](PlovexDatabase& store, bool& opened) -> QCoro::Task<> {
    co_await store.database();
    opened = true;
  };
  // opening keeps the task alive while runUntil pumps events until the store is open.
  auto opening = open(store, opened);
  runUntil([&] { return opened; });
  TextEditorPage::Services services;
  services.store = &store;
  services.questions = &questions;
  services.clipboard = &clipboard;
  auto* page = new TextEditorPage({{}, 1, std::nullopt}, services);
  bool finished = false;
  QObject::connect(page, &AppPage::finished, [&] { finished = true; });
  page->resize(1280, 720);
  page->show();
  // Runs events for 200 ms so the page is laid out and painted before any measuring starts.
  runUntil([] { return false; }, 200);

  bench::GuiBlockMonitor monitor;
  // Taking the picture in and showing it.
  monitor.start();
  QElapsedTimer clock;
  clock.start();
  // Intake time runs from this click until some ImageCard's view reports an image.
  page->findChild<QToolButton*>(QStringLiteral("pasteImage"))->click();
  const bool shown = runUntil([&] {
    for (ImageCard* card : page->findChildren<ImageCard*>())
      if (card->view()->hasImage()) return true;
    return false;
  });
  const double intakeMs = clock.elapsed();
  // Keeps the monitor running 100 ms longer, so blocks in the frames right after the image appears
  // are counted.
  runUntil([] { return false; }, 100);  // the frames after it
  const double intakeBlockMs = monitor.stopMs();
  const double intakeBlockCpuMs = monitor.longestCpuMs();
  // Exit codes: 1 when setup fails, 2 when the image is never shown, 3 when the save does not
  // finish within the timeout.
  if (!shown) return 2;

  page->findChild<QToolButton*>(QStringLiteral("addVideo"))->click();
  // Waits until the page holds three blocks after the video is added.
  runUntil([&] { return page->state().blocks.size() == 3; });
  page->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Holiday"));
  runUntil([] { return false; }, 100);

  // Saving.
  monitor.start();
  clock.restart();
  // Save time runs until the page emits finished.
  page->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
  const bool saved = runUntil([&] { return finished; });
  const double saveMs = clock.elapsed();
  const double saveBlockMs = monitor.stopMs();
  const double saveBlockCpuMs = monitor.longestCpuMs();
  if (!saved) return 3;

  // The same bytes written plainly, beside the store's folders.
  clock.restart();
  // The baseline writes the JPEG with fsync and the video without; its time is the denominator of
  // the save ratio.
  writeFile(home.filePath(QStringLiteral("plain.png")), clipboard.jpeg, true);
  writeFile(home.filePath(QStringLiteral("plain.mp4")), video, false);
  const double plainMs = clock.elapsed();

  std::printf("image taken in and shown: %.0f ms, longest GUI-thread block %.1f ms (goal < 50; %.1f ms of it on the "
              "processor)\n",
              intakeMs, intakeBlockMs, intakeBlockCpuMs);
  std::printf("save: %.0f ms, plain write of the same bytes: %.0f ms, ratio %.2f (goal <= 1.5)\n", saveMs, plainMs,
              saveMs / plainMs);
  std::printf("longest GUI-thread block while saving: %.1f ms (goal < 50; %.1f ms of it on the processor), %.0f ms into "
              "the save\n",
              saveBlockMs, saveBlockCpuMs, monitor.at_);
  // The page was made with new and no parent, so it is deleted here, before app and home go.
  delete page;
  return 0;
}
