// How long the home screen's preview keeps the GUI thread when a File of hostile
// shape is opened: 10 MB on one line, the same in 125,000 lines, a 100,000 character
// name, and for the File viewer also checklists of those shapes and a text that is
// all links. Prints the longest stretch the event loop could not run, from the moment
// the File is chosen until its text is on show, for the plain stand-in and for the
// embedded File viewer.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/core/home/home_features.h"
#include "app/core/home/home_preview_pane.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/home/plain_text_preview.h"
#include "app/file/pages/file_pages.h"
#include "app/file/viewer/saved_text_view_page.h"

using namespace marrowvane;

namespace {

struct Stall {
  qint64 longestMs = 0;
  qint64 totalMs = 0;
};

Stall openInPreview(FilePagesFeature& pages, const SavedText& file, const std::function<bool(QWidget*)>& shown) {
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
    if (shown(pane.viewer()) || now > 120'000) break;
  }
  pane.repaint();  // the first frame with the text
  stall.longestMs = std::max(stall.longestMs, clock.elapsed() - last);
  stall.totalMs = clock.elapsed();
  return stall;
}

SavedText fileWith(const QString& name, const QString& content, const QString& type = QStringLiteral("normal")) {
  return SavedText(SavedText::Fields{.id = 1,
                                     .libraryId = 1,
                                     .name = name,
                                     .content = content,
                                     .blocks = {QuonContentBlock::textBlock(content)},
                                     .updatedAt = 1,
                                     .fileType = type});
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  MarrowvaneApp::prepareApplication(application);

  const qsizetype size = 10 * 1024 * 1024;
  QString lines, checklist, links;
  lines.reserve(size);
  while (lines.size() < size) lines += QString(83, QLatin1Char('l')) + QLatin1Char('\n');
  checklist.reserve(size);
  for (int i = 0; checklist.size() < size; ++i)
    checklist += (i % 3 ? QStringLiteral("[ ] ") : QStringLiteral("[x] ")) + QString(79, QLatin1Char('c')) + QLatin1Char('\n');
  links.reserve(size);
  for (int i = 0; links.size() < size; ++i) links += QStringLiteral("https://example.com/%1 ").arg(i);

  const struct {
    const char* what;
    SavedText file;
  } cases[] = {
      {"10 MB on one line", fileWith("One line", QString(size, QLatin1Char('w')))},
      {"10 MB in 125,000 lines", fileWith("Many lines", lines)},
      {"100,000 character name", fileWith(QString(100'000, QLatin1Char('N')), "text")},
      {"10 MB of links", fileWith("Links", links)},
      {"checklist, 125,000 lines", fileWith("List", checklist, QStringLiteral("list"))},
      {"checklist, one 10 MB line", fileWith("List line", QString(size, QLatin1Char('c')), QStringLiteral("list"))},
  };

  FilePagesFeature standIn;
  FilePages viewer;
  auto standInShown = [](QWidget* view) {
    auto* preview = qobject_cast<PlainTextPreview*>(view);
    return preview && preview->isReady();
  };
  auto viewerShown = [](QWidget* view) {
    auto* page = qobject_cast<SavedTextViewPage*>(view);
    return page && page->isReady();
  };
  std::printf("%-28s %22s %20s\n", "preview of", "longest block ms", "until shown ms");
  std::printf("%-28s %11s %10s %10s %9s\n", "", "stand-in", "viewer", "stand-in", "viewer");
  for (const auto& c : cases) {
    const Stall plain = openInPreview(standIn, c.file, standInShown);
    const Stall shown = openInPreview(viewer, c.file, viewerShown);
    std::printf("%-28s %11lld %10lld %10lld %9lld\n", c.what, plain.longestMs, shown.longestMs, plain.totalMs,
                shown.totalMs);
    std::fflush(stdout);
  }
  return 0;
}
