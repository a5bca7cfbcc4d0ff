// Printing a File that holds 5 MB of text from the File viewer, through the real print
// service, until its print preview shows the pages: the time it takes, the longest
// time the GUI thread is blocked on the way (goal < 100 ms) and the process's memory
// (its resident size when the preview is on show and its peak). The File is made here.
//
//   print_bench [text megabytes, default 5]
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/core/store/saved_text.h"
#include "gui_block_monitor.h"
#include "app/file/viewer/saved_text_view_page.h"

using namespace marrowvane;
using marrowvane::bench::GuiBlockMonitor;

namespace {

bool runUntil(const std::function<bool()>& done, int timeoutMs = 300000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// "VmRSS" or "VmHWM" of this process, in MB.
double memoryMb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

// Prose-like lines of about 65 characters, |bytes| in all.
QString longText(qint64 bytes) {
  static const char* const words[] = {"the", "garden", "was", "quiet", "after", "rain", "and", "every", "leaf",
                                      "held", "a", "drop", "of", "light", "while", "evening", "came", "slowly"};
  QRandomGenerator random(11);
  QString text;
  text.reserve(bytes);
  qsizetype line = 0;
  while (text.size() < bytes) {
    const QLatin1String word(words[random.bounded(int(std::size(words)))]);
    text.append(word);
    line += word.size();
    if (line > 60) {
      text.append(u'\n');
      line = 0;
    } else {
      text.append(u' ');
      ++line;
    }
  }
  return text;
}

QPrintPreviewDialog* shownPreview() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const qint64 textBytes = (argc > 1 ? std::atoll(argv[1]) : 5) * 1000 * 1000;
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  QApplication app(argc, argv);

  const QString text = longText(textBytes);
  const SavedText file(SavedText::Fields{.id = 1,
                                         .name = QStringLiteral("Long text"),
                                         .content = text,
                                         .blocks = {QuonContentBlock::textBlock(text)},
                                         .updatedAt = 1});
  SavedTextViewPage::Services services;  // the system print service
  auto* page = new SavedTextViewPage(file, {}, false, services);
  page->resize(1280, 720);
  page->show();
  if (!runUntil([&] { return page->isReady(); })) return 2;
  runUntil([] { return false; }, 300);
  const double beforeMb = memoryMb("VmRSS:");

  QAction* print = nullptr;
  for (QAction* action : page->findChild<QMenu*>(QStringLiteral("viewerMenu"))->actions())
    if (action->text() == QLatin1String("Print")) print = action;
  if (!print) return 3;

  GuiBlockMonitor monitor;
  monitor.start();
  QElapsedTimer clock;
  clock.start();
  print->trigger();
  QPrintPreviewWidget* preview = nullptr;
  const bool shown = runUntil([&] {
    QPrintPreviewDialog* dialog = shownPreview();
    preview = dialog ? dialog->findChild<QPrintPreviewWidget*>() : nullptr;
    return preview && preview->pageCount() > 1;
  });
  const double previewMs = clock.elapsed();
  runUntil([] { return false; }, 300);  // the frames after it
  const double blockMs = monitor.stopMs();
  const double blockCpuMs = monitor.longestCpuMs();
  if (!shown) return 4;
  const double shownMb = memoryMb("VmRSS:");

  std::printf("%.1f MB of text: preview of %d pages after %.0f ms\n", textBytes / 1e6, preview->pageCount(), previewMs);
  std::printf("longest GUI-thread block: %.1f ms (goal < 100; %.1f ms of it on the processor), %.0f ms in\n", blockMs,
              blockCpuMs, monitor.at_);
  std::printf("memory: %.0f MB before printing, %.0f MB with the preview on show, peak %.0f MB\n", beforeMb, shownMb,
              memoryMb("VmHWM:"));
  shownPreview()->reject();
  runUntil([] { return false; }, 200);
  delete page;
  return 0;
}
