// Opening a File whose 200-page PDF shows inline (a signed File: its section starts
// open, and the whole document is drawn once and every page kept). Prints the time
// until the first page is drawn on screen against QtPdf's own render of that page in
// the same run, the time until every page is drawn and kept, the peak memory of the
// process, and the longest stretch the GUI thread could not run the event loop.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <ctime>
#include <vector>

#include "app/core/home/marrowvane_app.h"
#include "app/core/store/plovex_database.h"
#include "app/file/pdf/quon_inline_pdf_block.h"
#include "app/file/viewer/saved_text_view_page.h"

using namespace marrowvane;

namespace {

constexpr int kPages = 200;

// A document like a scanned-in catalogue: text, ruled boxes and a picture per page.
QByteArray catalogue() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setResolution(72);
  QImage picture(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  QPainter painter(&writer);
  painter.setRenderHint(QPainter::LosslessImageRendering);
  for (int page = 0; page < kPages; ++page) {
    if (page > 0) writer.newPage();
    QFont title;
    title.setPixelSize(28);
    painter.setFont(title);
    painter.drawText(QRect(50, 40, 512, 40), Qt::AlignLeft, QStringLiteral("Seed catalogue, page %1").arg(page + 1));
    QFont body;
    body.setPixelSize(11);
    painter.setFont(body);
    for (int line = 0; line < 40; ++line)
      painter.drawText(50, 110 + line * 14, QStringLiteral("Item %1: tomatoes, beans, lettuce and more, sown in spring %2")
                                                .arg(page * 40 + line)
                                                .arg(line));
    for (int box = 0; box < 6; ++box) painter.drawRect(50 + box * 85, 690, 70, 50);
    painter.drawImage(QRect(300, 120, 240, 160), picture);
  }
  painter.end();
  return bytes;
}

// CPU time of the calling thread, in microseconds.
qint64 threadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  QApplication application(argc, argv);
  MarrowvaneApp::prepareApplication(application);

  const QByteArray bytes = catalogue();
  const QString path = home.filePath(QStringLiteral("catalogue.pdf"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
  }
  const long before = peakKilobytes();

  // QtPdf's own render of the first page at 100 dots per inch: the document opened
  // and the page drawn once, as any first showing must (cold), and the best of three
  // more drawings of it once the document is warm.
  qint64 coldUs = 0, warmUs = 0;
  {
    QElapsedTimer clock;
    clock.start();
    QBuffer source;
    QByteArray copy = bytes;
    source.setBuffer(&copy);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&source);
    if (document.render(0, QSize(850, 1100)).isNull()) return 1;
    coldUs = clock.nsecsElapsed() / 1000;
    std::vector<qint64> times;
    for (int i = 0; i < 3; ++i) {
      clock.restart();
      const QImage page = document.render(0, QSize(850, 1100));
      times.push_back(clock.nsecsElapsed() / 1000);
    }
    warmUs = *std::min_element(times.begin(), times.end());
  }

  PlovexDatabase::Options storeOptions;
  storeOptions.path = home.filePath(QStringLiteral("quon.db"));
  PlovexDatabase store(storeOptions);
  const SavedText file(SavedText::Fields{
      .id = 1,
      .name = QStringLiteral("Seed catalogue"),
      .blocks = {QuonContentBlock::pdfBlock(path, QStringLiteral("Seed catalogue"), QStringLiteral("inline")),
                 QuonContentBlock::signedSourceBlock(QStringLiteral("[]"))},
      .updatedAt = 1,
      .isLocked = true,
      .fileType = QStringLiteral("signed")});

  SavedTextViewPage::Services services;
  services.store = &store;
  // The window's first paint (fonts, styles) is the program's, not the viewer's.
  {
    SavedTextViewPage warmUp(SavedText(SavedText::Fields{.id = 2, .name = QStringLiteral("Warm up"),
                                                         .content = QStringLiteral("text")}),
                             {}, false, services);
    warmUp.resize(1000, 800);
    warmUp.show();
    warmUp.repaint();
    QApplication::processEvents();
  }

  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0, longestAt = 0, firstDrawn = -1;
  int longestPages = 0;
  qint64 lastCpuUs = threadCpuUs(), longestCpuUs = 0, busiestUs = 0;
  SavedTextViewPage viewer(file, {}, false, services);
  viewer.resize(1000, 800);
  viewer.show();
  auto* block = viewer.findChild<QuonInlinePdfBlock*>();
  if (!block) return 1;
  QObject::connect(block, &QuonInlinePdfBlock::pageDrawn, [&](int index) {
    if (index == 0 && firstDrawn < 0) firstDrawn = clock.nsecsElapsed() / 1000;
  });
  // The event loop runs as in the program (idle waits sleep); a precise 1 ms timer
  // notes every stretch in which it could not fire.
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    const qint64 cpuUs = threadCpuUs();
    if (now - last > longest) {
      longest = now - last;
      longestAt = now;
      longestPages = block->shownPageCount();
      longestCpuUs = cpuUs - lastCpuUs;
    }
    busiestUs = std::max(busiestUs, cpuUs - lastCpuUs);
    last = now;
    lastCpuUs = cpuUs;
    if (block->isLoaded() || block->error() || now > 600'000) loop.quit();
  });
  tick.start();
  loop.exec();
  const qint64 allMs = clock.elapsed();
  if (block->error()) {
    std::printf("the PDF could not be drawn: %s\n", qPrintable(*block->error()));
    return 1;
  }
  qint64 pngBytes = 0;
  for (const QByteArray& png : block->pages()) pngBytes += png.size();

  std::printf("%d-page PDF inline, 100 dpi\n", kPages);
  std::printf("  QtPdf's own render of page 1:   %8.1f ms opened and drawn, %.1f ms drawn again\n", coldUs / 1000.0,
              warmUs / 1000.0);
  std::printf("  first page drawn in the viewer: %8.1f ms  (%.2fx the first, %.2fx the second)\n", firstDrawn / 1000.0,
              double(firstDrawn) / double(std::max<qint64>(coldUs, 1)), double(firstDrawn) / double(std::max<qint64>(warmUs, 1)));
  std::printf("  every page drawn and kept:      %8lld ms\n", allMs);
  std::printf("  pages kept as PNG:              %8.1f MB in %lld pages\n", pngBytes / 1048576.0,
              qint64(block->pages().size()));
  std::printf("  peak memory of the process:     %8.1f MB  (%.1f MB before the viewer)\n", peakKilobytes() / 1024.0,
              before / 1024.0);
  // A block with little CPU time of the GUI thread in it was the machine's, not ours.
  std::printf("  longest GUI-thread block:       %8lld ms  (%.1f ms of it on the GUI thread's CPU; ending at %lld ms, %d pages on show)\n",
              longest, longestCpuUs / 1000.0, longestAt, longestPages);
  std::printf("  longest GUI-thread work between two turns of the loop: %.1f ms of its CPU\n", busiestUs / 1000.0);
  return 0;
}
