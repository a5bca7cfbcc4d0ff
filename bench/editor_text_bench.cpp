// Opening a File with a 5 MB text section in the editor page: the longest time the GUI
// thread is blocked from the page's making until its text is on show and a few frames
// later, and how long until then. Two shapes of text: one line without a break, and
// lines of about 60 characters. Then one key typed into the shown text, and the typed
// text taken back as a save would.
//
//   editor_text_bench [megabytes, default 5]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/core/store/plovex_database.h"
#include "app/file/editor/editor_block_cards.h"
#include "app/file/editor/text_editor_page.h"
#include "gui_block_monitor.h"

using namespace marrowvane;

namespace {

bool runUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QString oneLine(qsizetype size) {
  QString text;
  text.reserve(size);
  const QString word = QStringLiteral("alpha beta gamma delta epsilon ");
  while (text.size() < size) text.append(word);
  text.truncate(size);
  return text;
}

QString shortLines(qsizetype size) {
  QString text;
  text.reserve(size);
  int line = 0;
  while (text.size() < size) text.append(QStringLiteral("Line %1 of the notes, with a few words on it.\n").arg(++line));
  text.truncate(size);
  return text;
}

struct Opening {
  double blockMs = 0, blockCpuMs = 0, shownMs = 0, typedBlockMs = 0, takenBackMs = 0;
  bool ok = false;
};

Opening open(PlovexDatabase& store, const QString& text) {
  Opening result;
  const SavedText file(SavedText::Fields{.id = 1, .name = QStringLiteral("Long notes"),
                                         .content = text, .blocks = {QuonContentBlock::textBlock(text)}});
  TextEditorPage::Services services;
  services.store = &store;
  bench::GuiBlockMonitor monitor;
  monitor.start();
  QElapsedTimer clock;
  clock.start();
  auto* page = new TextEditorPage({{file}, 1, file}, services);
  page->resize(1280, 720);
  page->show();
  SectionTextBox* box = nullptr;
  const bool shown = runUntil([&] {
    if (!box)
      if (auto* card = page->findChild<TextSectionCard*>()) box = card->editor();
    return box && box->isReady() && !box->document()->isEmpty();
  });
  result.shownMs = clock.elapsed();
  runUntil([] { return false; }, 300);  // the frames after it
  result.blockMs = monitor.stopMs();
  result.blockCpuMs = monitor.longestCpuMs();
  if (shown) {
    box->setFocus();
    monitor.start();
    QTest::keyClick(box, Qt::Key_X);
    runUntil([] { return false; }, 100);
    result.typedBlockMs = monitor.stopMs();
    clock.restart();
    const QString typed = page->state().blocks[0].text;
    result.takenBackMs = clock.elapsed();
    result.ok = typed.size() == text.size() + 1;
  }
  delete page;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const qsizetype size = (argc > 1 ? std::atoll(argv[1]) : 5) * 1000 * 1000;
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  setenv("HOME", home.path().toUtf8().constData(), 1);
  QApplication app(argc, argv);
  PlovexDatabase::Options storeOptions;
  storeOptions.path = home.filePath(QStringLiteral("quon.db"));
  PlovexDatabase store(storeOptions);

  std::printf("%-22s %18s %12s %16s %14s\n", "5 MB text as", "longest block ms", "shown ms", "key typed ms", "taken back ms");
  const std::pair<const char*, QString> shapes[] = {{"one line", oneLine(size)}, {"short lines", shortLines(size)}};
  int failures = 0;
  for (const auto& [what, text] : shapes) {
    const Opening opened = open(store, text);
    if (!opened.ok) ++failures;
    std::printf("%-22s %9.1f (%5.1f cpu) %12.0f %16.1f %14.1f%s\n", what, opened.blockMs, opened.blockCpuMs,
                opened.shownMs, opened.typedBlockMs, opened.takenBackMs, opened.ok ? "" : "  (text not shown)");
  }
  std::printf("goal: longest GUI-thread block while opening < 100 ms\n");
  return failures ? 2 : 0;
}
