// A File's road through the real window: New Text with a text and a pasted image,
// saved, viewed, edited and deleted.
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/core/widgets/app_page.h"
#include "app/file/viewer/link_aware_text.h"
#include "home_road_fixture.h"

namespace marrowvane {
namespace {

using namespace test;

class FileRoads : public HomeRoadFixture {
 protected:
  // The full-window page of type P on show, once it is there.
  template <typename Found = QWidget>
  Found* shownPage(const QString& name) {
    Found* page = nullptr;
    RunUntil([&] {
      page = nullptr;
      for (Found* candidate : app().findChildren<Found*>(name))
        if (candidate->isVisible()) page = candidate;
      return page != nullptr;
    });
    return page;
  }
  // Presses the preview's button for the full viewer, once it shows, and returns the
  // viewer's page; null when either never shows.
  QWidget* openFullViewer() {
    QToolButton* openFull = nullptr;
    const bool shown = RunUntil([&] {
      for (QToolButton* button : app().findChildren<QToolButton*>())
        if (button->isVisible() && button->toolTip() == QStringLiteral("Open full file viewer")) openFull = button;
      return openFull != nullptr;
    });
    if (!shown) return nullptr;
    Click(openFull);
    return shownPage(QStringLiteral("SavedTextViewPage"));
  }
  // Waits until no page but the home screen is on show.
  bool backHome() {
    return RunUntil([&] { return app().pages()->currentPage() == &home() && !home().workingOverlay(); });
  }
  std::optional<SavedText> storedFile(const QString& name) {
    for (const SavedText& file : storedFiles())
      if (file.name() == name) return file;
    return std::nullopt;
  }
  // The texts of the viewer's text blocks, in order, as they show.
  static QStringList shownTexts(QWidget* viewer) {
    QStringList texts;
    for (auto* block : viewer->findChildren<QPlainTextEdit*>(QStringLiteral("textBlock")))
      if (block->isVisible()) texts.append(block->toPlainText());
    return texts;
  }
};

TEST_F(FileRoads, ANewTextWithAnImageIsSavedViewedEditedAndDeleted) {
  start();
  const qint64 library = home().state().currentLibraryId;

  // New Text: a name, a text, and a picture pasted from the clipboard.
  ASSERT_TRUE(clickTitleButton("newText"));
  QWidget* editor = shownPage(QStringLiteral("TextEditorPage"));
  ASSERT_TRUE(editor);
  TypeInto(editor->findChild<QLineEdit*>(QStringLiteral("nameField")), QStringLiteral("Trip plan"));
  auto* text = editor->findChild<QPlainTextEdit*>(QStringLiteral("sectionText"));
  ASSERT_TRUE(text);
  Click(text);
  QTest::keyClicks(text, QStringLiteral("Pack the tent"));
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QGuiApplication::clipboard()->setImage(picture);
  ASSERT_TRUE(ClickButton(editor, QStringLiteral("pasteImage")));
  ASSERT_TRUE(RunUntil([&] { return editor->findChild<QWidget*>(QStringLiteral("imageView")) != nullptr; }));
  ASSERT_TRUE(ClickButton(editor, QStringLiteral("Add Item")));
  ASSERT_TRUE(backHome());

  std::optional<SavedText> saved = storedFile(QStringLiteral("Trip plan"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->libraryId(), library);
  EXPECT_EQ(saved->content(), QStringLiteral("Pack the tent"));
  ASSERT_EQ(saved->effectiveBlocks().size(), 2);
  EXPECT_EQ(saved->effectiveBlocks()[0].type(), QStringLiteral("text"));
  EXPECT_EQ(saved->effectiveBlocks()[1].type(), QStringLiteral("image"));
  const QString imagePath = saved->effectiveBlocks()[1].imagePath();
  EXPECT_TRUE(imagePath.startsWith(documents(QStringLiteral("quon_images/")))) << S(imagePath);
  EXPECT_EQ(QImage(imagePath).size(), picture.size());
  // The list shows it.
  ASSERT_TRUE(RunUntil([&] {
    for (const SavedText& file : home().visibleFiles())
      if (file.name() == QStringLiteral("Trip plan")) return true;
    return false;
  }));

  // View: the row opens the preview, its button the full viewer.
  HomeFileListView* list = app().findChild<HomeFileListView*>();
  ASSERT_TRUE(ClickRow(list, QStringLiteral("Trip plan")));
  QWidget* viewer = openFullViewer();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(RunUntil([&] { return shownTexts(viewer) == QStringList{"Pack the tent"}; }))
      << S(shownTexts(viewer).join(u'|'));
  // and the picture under it
  EXPECT_TRUE(RunUntil([&] { return viewer->findChildren<QWidget*>(QStringLiteral("imageBlock")).size() == 1; }));

  // Edit, from the viewer: the editor opens with the File; the change is saved.
  ASSERT_TRUE(ClickButton(viewer, QStringLiteral("edit")));
  editor = shownPage(QStringLiteral("TextEditorPage"));
  ASSERT_TRUE(editor);
  text = editor->findChild<QPlainTextEdit*>(QStringLiteral("sectionText"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->toPlainText(), QStringLiteral("Pack the tent"));
  Click(text);
  QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(text, QStringLiteral(" and the stove"));
  ASSERT_TRUE(ClickButton(editor, QStringLiteral("Save Changes")));
  ASSERT_TRUE(backHome());
  saved = storedFile(QStringLiteral("Trip plan"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->content(), QStringLiteral("Pack the tent and the stove"));
  ASSERT_EQ(saved->effectiveBlocks().size(), 2);
  EXPECT_EQ(saved->effectiveBlocks()[1].imagePath(), imagePath);  // the picture stays as stored

  // Delete, from the File's menu in the list, after its confirmation.
  ASSERT_TRUE(fileMenu(QStringLiteral("Trip plan"), QStringLiteral("Delete File")));
  QDialog* confirm = ShownDialog(QStringLiteral("Delete Saved Text?"));
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(ClickButton(confirm, QStringLiteral("Delete")));
  EXPECT_TRUE(waitForMessage(QStringLiteral("Trip plan deleted"))) << S(messages().join(u'|'));
  EXPECT_FALSE(storedFile(QStringLiteral("Trip plan")));
  EXPECT_FALSE(QFile::exists(imagePath));
  for (const SavedText& file : home().visibleFiles()) EXPECT_NE(file.name(), QStringLiteral("Trip plan"));
}

TEST_F(FileRoads, NewTextPutsTheKeysIntoTheNameField) {
  start();
  ASSERT_TRUE(clickTitleButton("newText"));
  QWidget* editor = shownPage(QStringLiteral("TextEditorPage"));
  ASSERT_TRUE(editor);
  auto* name = editor->findChild<QLineEdit*>(QStringLiteral("nameField"));
  ASSERT_TRUE(name);
  EXPECT_TRUE(RunUntil([&] { return app().focusWidget() == name; }));
  // Keys typed at the window, as the keyboard sends them, land in the name.
  QTest::keyClick(app().windowHandle(), Qt::Key_T);
  QTest::keyClick(app().windowHandle(), Qt::Key_O);
  EXPECT_EQ(name->text(), QStringLiteral("to"));
}

// A list File shown in the home screen's preview, ready for clicks on its lines.
class ChecklistRoads : public FileRoads {
 protected:
  // In a Library of its own, "Lists", chosen once the screen is up (showList()).
  SavedText addList(const QString& name, const QString& text) {
    if (!lists_) lists_ = addLibrary(QStringLiteral("Lists"));
    return addFile(SavedText::Fields{.libraryId = lists_->id(), .name = name, .content = text,
                                     .blocks = {QuonContentBlock::textBlock(text)}, .fileType = QStringLiteral("list")});
  }
  // Starts, chooses "Lists" and opens |name| in the preview.
  bool showList(const QString& name) {
    start();
    return chooseLibrary(QStringLiteral("Lists")) && ClickRow(app().findChild<HomeFileListView*>(), name);
  }
  // The checklist of |viewer|, once its lines are on show.
  ChecklistText* checklist(QWidget* viewer) {
    ChecklistText* list = nullptr;
    RunUntil([&] {
      list = viewer ? viewer->findChild<ChecklistText*>() : nullptr;
      return list && list->isVisible() && list->isReady() && list->lineCount() > 0;
    });
    return list;
  }
  // Clicks the text of line |line| of |list| as a person does.
  static void clickLine(ChecklistText* list, int line) {
    QTextCursor cursor(list->document());
    cursor.setPosition(int(list->layout().lines[line].document));
    const QRect place = list->cursorRect(cursor);
    ClickThroughWindow(list->viewport(), QPoint(place.x() + 12, place.center().y()));
  }
  QWidget* previewViewer() { return app().findChild<QWidget*>(QStringLiteral("EmbeddedSavedTextView")); }

  std::optional<Library> lists_;
};

TEST_F(ChecklistRoads, APreviewTickAfterLockFileLeavesTheFileLocked) {
  const SavedText file = addList(QStringLiteral("Shopping"), QStringLiteral("milk\nbread"));
  ASSERT_TRUE(showList(QStringLiteral("Shopping")));
  ASSERT_TRUE(checklist(previewViewer()));
  ASSERT_TRUE(fileMenu(QStringLiteral("Shopping"), QStringLiteral("Lock File")));
  ASSERT_TRUE(RunUntil([&] { return storedFile(QStringLiteral("Shopping"))->isLocked(); }));
  ASSERT_TRUE(RunUntil([&] {
    for (const SavedText& shown : home().state().savedTexts)
      if (shown.id() == file.id()) return shown.isLocked();
    return false;
  }));
  RunFor(std::chrono::milliseconds(50));
  // The preview shows the File as stored now: locked, so a click ticks nothing.
  ChecklistText* list = checklist(previewViewer());
  ASSERT_TRUE(list);
  clickLine(list, 0);
  RunFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(list->isLineDone(0));
  const std::optional<SavedText> stored = storedFile(QStringLiteral("Shopping"));
  EXPECT_TRUE(stored->isLocked());
  EXPECT_EQ(stored->content(), QStringLiteral("milk\nbread"));
}

TEST_F(ChecklistRoads, TicksStillBeingStoredWhenEditIsPressedAreInTheEditorAndStayAfterItsSave) {
  addList(QStringLiteral("Shopping"), QStringLiteral("milk\nbread\ntea"));
  ASSERT_TRUE(showList(QStringLiteral("Shopping")));
  QWidget* viewer = openFullViewer();
  ASSERT_TRUE(viewer);
  ChecklistText* list = checklist(viewer);
  ASSERT_TRUE(list);

  // The store is busy with something else: the ticks and Edit all come before it is
  // done, as they do on a slow disk.
  QSemaphore busy;
  auto release = qScopeGuard([&] { busy.release(); });
  auto holding = store().run([&busy](SQLite::Database&) { busy.acquire(); });
  clickLine(list, 0);
  clickLine(list, 2);
  ASSERT_TRUE(ClickButton(viewer, QStringLiteral("edit")));
  RunFor(std::chrono::milliseconds(100));
  release.dismiss();
  busy.release();

  QWidget* editor = shownPage(QStringLiteral("TextEditorPage"));
  ASSERT_TRUE(editor);
  auto* text = editor->findChild<QPlainTextEdit*>(QStringLiteral("sectionText"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->toPlainText(), QStringLiteral("[x] milk\nbread\n[x] tea"));
  auto* name = editor->findChild<QLineEdit*>(QStringLiteral("nameField"));
  TypeInto(name, QStringLiteral("Shopping list"));
  ASSERT_TRUE(ClickButton(editor, QStringLiteral("Save Changes")));
  ASSERT_TRUE(backHome());
  const std::optional<SavedText> saved = storedFile(QStringLiteral("Shopping list"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->content(), QStringLiteral("[x] milk\n[ ] bread\n[x] tea"));
}

}  // namespace
}  // namespace marrowvane
