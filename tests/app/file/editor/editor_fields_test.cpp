// The editor's fields under a person's hand: the mouse wheel, typing into the Folder
// fields with their list of choices open, and a text section too long to lay out at
// once (clicks made while a list is open: editor_fields_xvfb_test.cpp). Everything goes through the real widgets: wheel notches,
// keys and clicks as the window system delivers them.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "dialog_driver.h"
#include "tests/app/file/editor_page_fixture.h"

namespace marrowvane {
namespace {

using Probe = TextEditorPageProbe;
using test::Await;
using test::RunUntil;

class EditorFieldsTest : public test::EditorPageFixture {
 protected:
  // The Library's Files, for the Folder choices: Work, workshop and Home.
  static QList<SavedText> library() {
    QList<SavedText> files;
    for (const char* folder : {"Work", "workshop", "Home"})
      files.append(SavedText(SavedText::Fields{.name = QStringLiteral("a"), .folder = QLatin1String(folder),
                                               .folder2 = QLatin1String(folder)}));
    return files;
  }

  TextEditorPage& openActive(std::optional<SavedText> existing, QList<SavedText> files) {
    TextEditorPage& editor = open(std::move(existing), std::move(files));
    QApplication::setActiveWindow(&editor);
    EXPECT_TRUE(RunUntil([&] { return editor.isActiveWindow(); }));
    return editor;
  }

  static QScrollBar* pageScroll(TextEditorPage& editor) {
    return editor.findChild<QScrollArea*>(QStringLiteral("editorBody"))->verticalScrollBar();
  }
  static QComboBox* fileType(TextEditorPage& editor) { return editor.findChild<QComboBox*>(QStringLiteral("fileTypeField")); }

  // Stores the File with the page's "Add Item" / "Save Changes" button, as a person would.
  void saveByClick(TextEditorPage& editor) {
    test::Click(Probe::saveButton(editor));
    ASSERT_TRUE(RunUntil([&] { return finished == 1; })) << lastMessage().toStdString();
  }
  // The File stored last.
  std::vector<std::string> stored(const char* columns) {
    const auto rows = query(std::string("SELECT ") + columns + " FROM saved_texts ORDER BY id DESC LIMIT 1");
    return rows.empty() ? std::vector<std::string>{} : rows[0];
  }
  // The list of choices on show under a Folder field, if any.
  static QAbstractItemView* shownList() { return qobject_cast<QAbstractItemView*>(QApplication::activePopupWidget()); }
};

// A page long enough to scroll, with values in every field.
SavedText projectFile() {
  QList<QuonContentBlock> blocks;
  for (int i = 0; i < 6; ++i) blocks.append(QuonContentBlock::textBlock(QStringLiteral("section %1").arg(i)));
  return SavedText(SavedText::Fields{.id = 7, .name = QStringLiteral("Plan"), .folder = QStringLiteral("Projects 2025"),
                                     .folder2 = QString(), .blocks = blocks});
}

TEST_F(EditorFieldsTest, TheWheelOverAFieldScrollsThePageAndChangesNoValue) {
  const SavedText file = Await(store().addSavedText(projectFile()));
  TextEditorPage& editor = openActive(file, library());
  QScrollBar* scroll = pageScroll(editor);
  ASSERT_GT(scroll->maximum(), 0);
  FolderField* folder1 = Probe::folderField(editor, false);
  FolderField* folder2 = Probe::folderField(editor, true);
  QComboBox* type = fileType(editor);

  // Scrolling back up from the bottom passes over every field; the last notch lands on
  // each one in turn, with and without the focus.
  for (QWidget* field : {static_cast<QWidget*>(folder1), static_cast<QWidget*>(folder2), static_cast<QWidget*>(type)}) {
    for (bool focused : {false, true}) {
      SCOPED_TRACE(field->objectName().toStdString() + (focused ? " with the focus" : ""));
      if (focused) field->setFocus(Qt::TabFocusReason);
      scroll->setValue(scroll->minimum());
      test::Wheel(field, -1);
      EXPECT_GT(scroll->value(), scroll->minimum()) << "the page scrolls";
      test::Wheel(field, 1);
      test::Wheel(field, 1);
      EXPECT_EQ(folder1->text(), QStringLiteral("Projects 2025"));
      EXPECT_EQ(folder2->text(), QString());
      EXPECT_EQ(type->currentText(), QStringLiteral("Normal"));
    }
  }
  EXPECT_FALSE(Probe::hasUnsavedChanges(editor));
  // The File stays as it was: no "[ ] " before the lines, no other folder.
  Probe::nameField(editor)->setText(QStringLiteral("Plan 2"));
  saveByClick(editor);
  EXPECT_EQ(stored("folder, folder2, file_type, content"),
            (std::vector<std::string>{"Projects 2025", "", "normal",
                                      "section 0\n\nsection 1\n\nsection 2\n\nsection 3\n\nsection 4\n\nsection 5"}));
}

TEST_F(EditorFieldsTest, WhatIsTypedIntoAFolderIsStoredAsTyped) {
  struct Case {
    const char* typed;
    std::vector<Qt::Key> then;  // keys pressed after the typing
    const char* stored;
  };
  const Case cases[] = {
      {"work", {Qt::Key_Return}, "work"},             // Enter with the list open
      {"work", {Qt::Key_Tab}, "work"},                // leaving the field
      {"work", {}, "work"},                           // straight to the Save button
      {"HOME", {Qt::Key_Return, Qt::Key_Tab}, "HOME"},
      {"work", {Qt::Key_Down, Qt::Key_Return}, "Work"},  // a choice made from the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " then " + std::to_string(c.then.size()) + " keys");
    finished = 0;
    TextEditorPage& editor = openActive(std::nullopt, library());
    test::TypeInto(Probe::nameField(editor), QStringLiteral("Notes"));
    FolderField* folder = Probe::folderField(editor, false);
    test::Click(folder);
    test::Type(folder, QLatin1String(c.typed));
    ASSERT_TRUE(RunUntil([&] { return shownList() != nullptr; })) << "the choices that match show";
    for (Qt::Key key : c.then) test::Press(folder, key);
    EXPECT_EQ(folder->text(), QLatin1String(c.stored));
    saveByClick(editor);
    EXPECT_EQ(stored("folder"), std::vector<std::string>{c.stored});
  }
}

TEST_F(EditorFieldsTest, ALibraryWithWorkAndWorkOffersBothAndKeepsEach) {
  QList<SavedText> files;
  for (const char* folder : {"Work", "work"})
    files.append(SavedText(SavedText::Fields{.name = QStringLiteral("a"), .folder = QLatin1String(folder)}));
  TextEditorPage& editor = openActive(std::nullopt, files);
  FolderField* folder = Probe::folderField(editor, false);
  EXPECT_EQ(folder->choices(), (QList<FolderChoice>{{"Work", "Work"}, {"work", "work"}, {"Unfiled", ""}}));
  test::Click(folder);
  test::Type(folder, QStringLiteral("wor"));
  ASSERT_TRUE(RunUntil([&] { return folder->suggestions()->isVisible(); }));
  EXPECT_EQ(folder->suggestions()->model()->rowCount(), 2);
  test::Type(folder, QStringLiteral("k"));
  test::Press(folder, Qt::Key_Return);
  EXPECT_EQ(folder->text(), QStringLiteral("work"));
  // The list from the field's button: every choice, and a pick puts its value in.
  folder->showAllChoices();
  ASSERT_TRUE(RunUntil([&] { return folder->suggestions()->isVisible(); }));
  EXPECT_EQ(folder->suggestions()->model()->rowCount(), 3);
  ASSERT_TRUE(test::ClickRow(qobject_cast<QListView*>(folder->suggestions()), QStringLiteral("Unfiled")));
  EXPECT_TRUE(RunUntil([&] { return folder->text().isEmpty(); }));
  EXPECT_FALSE(folder->suggestions()->isVisible());
}

// The viewer's way with a text too long to lay out at once: short blocks, none longer
// than the layout's limit, built away from the window.
TEST_F(EditorFieldsTest, AVeryLongTextSectionIsShownInShortBlocks) {
  QString oneLine;
  while (oneLine.size() < 300'000) oneLine += QStringLiteral("lorem ipsum dolor sit amet ");
  const QString text = QStringLiteral("title\n") + oneLine + QStringLiteral("\nend");
  const SavedText file = Await(store().addSavedText(SavedText(SavedText::Fields{
      .name = QStringLiteral("Long"), .content = text, .blocks = {QuonContentBlock::textBlock(text)}})));
  TextEditorPage& editor = openActive(file, {file});
  auto* section = qobject_cast<TextSectionCard*>(Probe::cards(editor)[0]);
  ASSERT_TRUE(section);
  QPlainTextEdit* box = section->editor();
  ASSERT_TRUE(RunUntil([&] { return box->toPlainText().size() > 1000; }));
  EXPECT_GT(box->document()->blockCount(), 100);
  for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next())
    ASSERT_LE(block.length(), 2001) << "block " << block.blockNumber();
  // Untouched, the section is the File's own text; typed at its end, the text and the key.
  EXPECT_EQ(editor.state().blocks[0].text, text);
  test::Click(box);
  test::Press(box, Qt::Key_End, Qt::ControlModifier);
  test::Type(box, QStringLiteral("!"));
  EXPECT_EQ(editor.state().blocks[0].text, text + QStringLiteral("!"));
  saveByClick(editor);
  EXPECT_EQ(stored("content"), std::vector<std::string>{(text + QStringLiteral("!")).toStdString()});
}

}  // namespace
}  // namespace marrowvane
