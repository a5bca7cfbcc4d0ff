/*
 * Test support for editor page tests. TextEditorPageProbe hands tests the page's
 * underscore-prefixed actions as awaitable tasks, along with its widgets. FakeEditorQuestions and
 * FakeClipboard answer from public fields set by the test and record what they were asked.
 * EditorPageFixture wires these fakes, the fixture's store and media, and the optional hooks into
 * a page, then collects its messages and finished signals. Set the fake fields and hooks before
 * calling open, because open copies the pointers into the page's services.
 */
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/file/clipboard/clipboard_image_source.h"
#include "app/file/editor/editor_block_cards.h"
#include "app/file/editor/editor_questions.h"
#include "app/file/editor/editor_widgets.h"
#include "app/file/editor/text_editor_hooks.h"
#include "app/file/editor/text_editor_page.h"
#include "editor_fixture.h"
#include "test_support.h"

namespace marrowvane {

// Reaches the editor's own actions and widgets.
class TextEditorPageProbe {
 public:
  // Each action returns its task so a test can await the whole operation, including dialogs
  // answered by the fakes.
  static QCoro::Task<> save(TextEditorPage& page) { return page._save(); }
  static QCoro::Task<> addImage(TextEditorPage& page) { return page._addImageFromClipboard(); }
  static QCoro::Task<> replaceImage(TextEditorPage& page, int index) { return page._replaceImageFromClipboard(index); }
  static QCoro::Task<> rotateImage(TextEditorPage& page, int index) { return page._rotateImage(index); }
  static QCoro::Task<> readText(TextEditorPage& page, int index) { return page._readTextFromImage(index); }
  static QCoro::Task<> addPdf(TextEditorPage& page) { return page._addPdfDocument(); }
  static QCoro::Task<> addAudio(TextEditorPage& page) { return page._addAudio(); }
  static QCoro::Task<> addVideo(TextEditorPage& page) { return page._addVideo(); }
  static QCoro::Task<> openPdf(TextEditorPage& page, int index) { return page._openPdf(index); }
  static void addTextSection(TextEditorPage& page) { page._addTextSection(); }
  static void moveBlock(TextEditorPage& page, int index, int delta) { page._moveBlock(index, delta); }
  static void removeBlock(TextEditorPage& page, int index) { page._removeBlock(index); }
  static bool hasUnsavedChanges(TextEditorPage& page) { return page._hasUnsavedChanges(); }

  static QLabel* title(TextEditorPage& page) { return page.title_; }
  static BusyToolButton* saveAction(TextEditorPage& page) { return page.saveAction_; }
  static QPushButton* saveButton(TextEditorPage& page) { return page.saveButton_; }
  static BusyToolButton* addAudioButton(TextEditorPage& page) { return page.addAudio_; }
  static QLineEdit* nameField(TextEditorPage& page) { return page.nameField_; }
  static FolderField* folderField(TextEditorPage& page, bool second) { return second ? page.folder2Field_ : page.folderField_; }
  static QToolButton* maximize(TextEditorPage& page) { return page.maximize_; }
  // The cards in the order the page shows them.
  static std::vector<BlockCard*> cards(TextEditorPage& page) {
    std::vector<BlockCard*> shown;
    for (int i = 0; i < page.blocksColumn_->count(); ++i)
      if (auto* card = qobject_cast<BlockCard*>(page.blocksColumn_->itemAt(i)->widget())) shown.push_back(card);
    return shown;
  }
};

namespace test {

// Answers the editor's questions as the test says, and records what it was asked.
class FakeEditorQuestions : public EditorQuestions {
 public:
  // The answer given to every discard prompt; discardAsked counts how many prompts were shown.
  bool discard = false;
  int discardAsked = 0;
  // Leaving a picker's answer empty behaves like a cancelled dialog.
  std::optional<PickedFile> pdf, audio, video;
  std::optional<QString> title;
  std::vector<QString> suggestedTitles;
  // PDFs are shown as "open" unless a test sets another display choice or clears it.
  std::optional<QString> display = QStringLiteral("open");
  // Runs when the audio picker is asked, before it answers or throws, so a test can act on the
  // page mid-pick.
  std::function<void()> whileAudioPickerOpen;
  bool audioPickerFails = false;

  QCoro::Task<bool> confirmDiscardChanges(QWidget*) override {
    ++discardAsked;
    co_return discard;
  }
  // Copies: GCC 12 moves from a member named in co_return.
  QCoro::Task<std::optional<PickedFile>> pickPdfFile(QWidget*) override { co_return std::optional<PickedFile>(pdf); }
  QCoro::Task<std::optional<PickedFile>> pickAudioFile(QWidget*) override {
    if (whileAudioPickerOpen) whileAudioPickerOpen();
    if (audioPickerFails) throw std::runtime_error("the file dialog failed");
    co_return std::optional<PickedFile>(audio);
  }
  QCoro::Task<std::optional<PickedFile>> pickVideoFile(QWidget*) override { co_return std::optional<PickedFile>(video); }
  // Records every suggested title in call order for later assertions.
  QCoro::Task<std::optional<QString>> askPdfTitle(QWidget*, QString suggested) override {
    suggestedTitles.push_back(suggested);
    co_return std::optional<QString>(title);
  }
  QCoro::Task<std::optional<QString>> askPdfDisplay(QWidget*) override { co_return std::optional<QString>(display); }
};

class FakeClipboard : public ClipboardImageSource {
 public:
  // An empty value means the clipboard holds no image; setting fails makes readImage throw
  // instead.
  std::optional<QByteArray> image;
  bool fails = false;
  QCoro::Task<std::optional<QByteArray>> readImage() override {
    if (fails) throw std::runtime_error("the clipboard is locked");
    co_return std::optional<QByteArray>(image);
  }
};

// An editor page over a store and a Documents folder of the test's own.
class EditorPageFixture : public EditorFixture {
 public:
  // The page is destroyed and pending events processed before the base teardown, so nothing queued
  // by the page runs against a torn-down store.
  void TearDown() override {
    page_.reset();
    QCoreApplication::processEvents();
    EditorFixture::TearDown();
  }

  // Replaces any earlier page; the state gets the number 1 and the given library list, and each
  // shown message and finished signal is recorded.
  TextEditorPage& open(std::optional<SavedText> existing = std::nullopt, QList<SavedText> libraryItems = {}) {
    TextEditorPage::Services services;
    services.store = &store();
    services.media = media();
    services.questions = &questions;
    services.clipboard = &clipboard;
    // Only the pointer is copied, so hooks must be assigned before open and outlive the page.
    services.hooks = hooks;
    page_ = std::make_unique<TextEditorPage>(TextEditorState::Inputs{std::move(libraryItems), 1, std::move(existing)},
                                             std::move(services));
    QObject::connect(page_.get(), &TextEditorPage::messageShown, [this](const QString& text) { messages.push_back(text); });
    QObject::connect(page_.get(), &AppPage::finished, [this] { ++finished; });
    // A fixed size and showing the page give its layout real geometry for widget tests.
    page_->resize(1100, 800);
    page_->show();
    return *page_;
  }

  TextEditorPage& page() { return *page_; }
  QString lastMessage() const { return messages.empty() ? QString() : messages.back(); }

  FakeEditorQuestions questions;
  FakeClipboard clipboard;
  TextEditorHooks* hooks = nullptr;
  std::vector<QString> messages;
  int finished = 0;

 private:
  std::unique_ptr<TextEditorPage> page_;
};

}  // namespace test
}  // namespace marrowvane
