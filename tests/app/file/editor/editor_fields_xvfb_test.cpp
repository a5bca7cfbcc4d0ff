// Clicks made while a Folder field's list of choices is open, in a real window under
// Xvfb: the list is a popup of its own, and the window system's click goes to it first.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "dialog_driver.h"
#include "tests/app/file/editor_page_fixture.h"

namespace marrowvane {
namespace {

using Probe = TextEditorPageProbe;
using test::RunUntil;

class EditorClicksTest : public test::EditorPageFixture {
 protected:
  TextEditorPage& openActive() {
    QList<SavedText> files;
    for (const char* folder : {"Work", "workshop", "Home"})
      files.append(SavedText(SavedText::Fields{.name = QStringLiteral("a"), .folder = QLatin1String(folder),
                                               .folder2 = QLatin1String(folder)}));
    TextEditorPage& editor = open(std::nullopt, files);
    editor.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
    return editor;
  }
  // The list of choices on show, once the window system is done showing it (a person
  // clicks a moment later, never in the same instant).
  static QAbstractItemView* shownList() {
    auto* list = qobject_cast<QAbstractItemView*>(QApplication::activePopupWidget());
    if (list) test::RunFor(std::chrono::milliseconds(300));
    return list;
  }
  std::vector<std::string> stored(const char* columns) {
    const auto rows = query(std::string("SELECT ") + columns + " FROM saved_texts ORDER BY id DESC LIMIT 1");
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
};

TEST_F(EditorClicksTest, TheFirstClickAfterTypingInAFolderLandsWhereItIsMade) {
  TextEditorPage& editor = openActive();
  QLineEdit* name = Probe::nameField(editor);
  FolderField* folder1 = Probe::folderField(editor, false);
  FolderField* folder2 = Probe::folderField(editor, true);
  test::Click(folder1);
  test::Type(folder1, QStringLiteral("WORK"));
  ASSERT_TRUE(RunUntil([&] { return shownList() != nullptr; }));
  // One click on the name field: the list closes and the name takes the keys.
  test::ClickThroughWindow(name);
  EXPECT_FALSE(shownList());
  EXPECT_TRUE(name->hasFocus());
  test::Type(QApplication::focusWidget(), QStringLiteral("x"));
  EXPECT_EQ(name->text(), QStringLiteral("x"));
  EXPECT_EQ(folder1->text(), QStringLiteral("WORK"));

  // From the other folder's list straight into this folder, then onto Add Item.
  test::Click(folder2);
  test::Type(folder2, QStringLiteral("Ho"));
  ASSERT_TRUE(RunUntil([&] { return shownList() != nullptr; }));
  test::ClickThroughWindow(folder1);
  EXPECT_TRUE(folder1->hasFocus());
  test::Press(QApplication::focusWidget(), Qt::Key_End);
  test::Type(QApplication::focusWidget(), QStringLiteral("x"));
  EXPECT_EQ(folder1->text(), QStringLiteral("WORKx"));
  EXPECT_EQ(folder2->text(), QStringLiteral("Ho"));
  test::Click(folder2);
  test::Press(folder2, Qt::Key_End);
  test::Type(folder2, QStringLiteral("me"));
  ASSERT_TRUE(RunUntil([&] { return shownList() != nullptr; }));
  test::ClickThroughWindow(Probe::saveButton(editor));
  ASSERT_TRUE(RunUntil([&] { return finished == 1; })) << "the click on Add Item saved";
  EXPECT_EQ(stored("name, folder, folder2"), (std::vector<std::string>{"x", "WORKx", "Home"}));
}

}  // namespace
}  // namespace marrowvane
