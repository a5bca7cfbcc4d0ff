// How long the home screen's preview keeps the GUI thread when a File of hostile
// shape is opened: 10 MB on one line, the same in 125,000 lines, and a 100,000
// character name. Prints the longest stretch the event loop could not run, from the
// moment the File is chosen until its text is on show.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/core/home_features.h"
#include "app/core/home_preview_pane.h"
#include "app/core/marrowvane_app.h"
#include "app/core/plain_text_preview.h"

using namespace marrowvane;

namespace {

struct Stall {
  qint64 longestMs = 0;
  qint64 totalMs = 0;
};

Stall openInPreview(const SavedText& file) {
  FilePagesFeature pages;
  HomePreviewPane pane([&pages](const SavedText& item, QWidget* parent) { return pages.createEmbeddedViewer(item, parent); });
  pane.resize(760, 600);
  pane.show();
  QApplication::processEvents();

  Stall stall;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  // The longest gap between two turns of the event loop, the choice itself included.
  pane.setFile(file);
  for (;;) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    const qint64 now = clock.elapsed();
    stall.longestMs = std::max(stall.longestMs, now - last);
    last = now;
    auto* view = qobject_cast<PlainTextPreview*>(pane.viewer());
    if ((view && view->isReady()) || now > 60'000) break;
  }
  pane.repaint();  // the first frame with the text
  stall.longestMs = std::max(stall.longestMs, clock.elapsed() - last);
  stall.totalMs = clock.elapsed();
  return stall;
}

SavedText fileWith(const QString& name, const QString& content) {
  return SavedText(SavedText::Fields{.id = 1, .libraryId = 1, .name = name, .content = content, .updatedAt = 1});
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  MarrowvaneApp::prepareApplication(application);

  const qsizetype size = 10 * 1024 * 1024;
  QString lines;
  lines.reserve(size);
  while (lines.size() < size) lines += QString(83, QLatin1Char('l')) + QLatin1Char('\n');

  const struct {
    const char* what;
    SavedText file;
  } cases[] = {
      {"10 MB on one line", fileWith("One line", QString(size, QLatin1Char('w')))},
      {"10 MB in 125,000 lines", fileWith("Many lines", lines)},
      {"100,000 character name", fileWith(QString(100'000, QLatin1Char('N')), "text")},
  };
  std::printf("%-26s %16s %18s\n", "preview of", "longest block ms", "until shown ms");
  for (const auto& c : cases) {
    const Stall stall = openInPreview(c.file);
    std::printf("%-26s %16lld %18lld\n", c.what, stall.longestMs, stall.totalMs);
  }
  return 0;
}
