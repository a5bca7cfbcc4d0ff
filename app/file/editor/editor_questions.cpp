/*
 * Implements the dialog-backed answers to the File editor's questions and the extension lists its
 * pickers offer. Each picker turns an extension list into a name filter and hands a FileChoice
 * that starts in the home folder to chooseFileToOpen. It then wraps the chosen path in a
 * PickedFile together with the file's name. The discard and title questions fill a Confirmation or
 * TextPrompt and await the shared dialog helpers. askPdfDisplay builds its own AppDialog, whose
 * buttons record a choice in shared state that is read once the dialog closes.
 */
#include "app/file/editor/editor_questions.h"

#include <QDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <memory>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/dialogs/standard_dialogs.h"

namespace marrowvane {

// The lists are written in lower case; nameFilter adds the upper-case form of each entry.
QStringList EditorQuestions::pdfExtensions() { return {QStringLiteral("pdf")}; }

QStringList EditorQuestions::audioExtensions() {
  return {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"),
          QStringLiteral("wav"), QStringLiteral("ogg"), QStringLiteral("flac")};
}

QStringList EditorQuestions::videoExtensions() {
  return {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
}

namespace {

// "Audio (*.mp3 *.MP3 ...)": Linux file names differ by case, the filter should not.
QString nameFilter(const QString& label, const QStringList& extensions) {
  // Example: label "Video" with {"mp4", "mov"} gives "Video (*.mp4 *.MP4 *.mov *.MOV)".
  QStringList patterns;
  for (const QString& extension : extensions) {
    patterns.append(QStringLiteral("*.") + extension.toLower());
    patterns.append(QStringLiteral("*.") + extension.toUpper());
  }
  return QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
}

// Title and filter are taken by value so that the coroutine frame owns them across the suspension
// at chooseFileToOpen.
QCoro::Task<std::optional<PickedFile>> pickOne(QWidget* parent, QString title, QString filter) {
  FileChoice choice;
  choice.title = std::move(title);
  choice.nameFilter = std::move(filter);
  choice.folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  const std::optional<QString> path = co_await chooseFileToOpen(parent, std::move(choice));
  // A cancelled or dismissed picker gives no path, and the question then ends with nothing.
  if (!path) co_return std::nullopt;
  // The name is the last component of the path, so an empty path gives an empty name.
  co_return PickedFile{*path, QFileInfo(*path).fileName()};
}

}  // namespace

QCoro::Task<bool> DialogEditorQuestions::confirmDiscardChanges(QWidget* parent) {
  Confirmation question;
  question.title = QStringLiteral("Unsaved Changes");
  question.text = QStringLiteral("This file has unsaved changes. Save it first, or continue and lose those changes.");
  question.cancelText = QStringLiteral("Keep Editing");
  question.acceptText = QStringLiteral("Discard Changes");
  question.acceptEmphasised = true;
  // The confirm helper's answer is passed straight through: true only for the accept button,
  // "Discard Changes".
  co_return co_await confirm(parent, question);
}

QCoro::Task<std::optional<PickedFile>> DialogEditorQuestions::pickPdfFile(QWidget* parent) {
  co_return co_await pickOne(parent, QStringLiteral("Add PDF"), nameFilter(QStringLiteral("PDF"), pdfExtensions()));
}

QCoro::Task<std::optional<PickedFile>> DialogEditorQuestions::pickAudioFile(QWidget* parent) {
  co_return co_await pickOne(parent, QStringLiteral("Add Audio"), nameFilter(QStringLiteral("Audio"), audioExtensions()));
}

QCoro::Task<std::optional<PickedFile>> DialogEditorQuestions::pickVideoFile(QWidget* parent) {
  co_return co_await pickOne(parent, QStringLiteral("Add Video"), nameFilter(QStringLiteral("Video"), videoExtensions()));
}

QCoro::Task<std::optional<QString>> DialogEditorQuestions::askPdfTitle(QWidget* parent, QString suggested) {
  TextPrompt prompt;
  prompt.title = QStringLiteral("PDF Section Title");
  prompt.label = QStringLiteral("Title");
  prompt.text = suggested;
  prompt.acceptText = QStringLiteral("Continue");
  prompt.cancelText = QStringLiteral("Cancel");
  // "Continue" always closes; an empty title then stops the caller.
  prompt.accept = [](const QString& text) -> std::optional<QString> { return text.trimmed(); };
  co_return co_await askText(parent, prompt);
}

QCoro::Task<std::optional<QString>> DialogEditorQuestions::askPdfDisplay(QWidget* parent) {
  auto* dialog = new AppDialog(QStringLiteral("How should this PDF appear?"), parent);
  dialog->addText(
      QStringLiteral("Show Inline displays one preview page for the PDF section in the File. Tap the preview when you "
                     "want that section to open and scroll through all of its pages. Tap to Open keeps a compact PDF "
                     "block that opens in the full PDF viewer.\n\nInline PDFs can contain any number of pages, but "
                     "shorter PDF sections usually load faster, scroll more smoothly, are easier to navigate, and "
                     "provide a better overall user experience."));
  QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton");
  QPushButton* open = dialog->addButton(QStringLiteral("Tap to Open (large PDFs)"), AppDialog::Other, "openButton");
  QPushButton* inlined = dialog->addButton(QStringLiteral("Show Inline"), AppDialog::Main, "inlineButton");
  inlined->setDefault(true);
  // The choice sits in a shared_ptr because both button handlers and the read lambda hold it, and
  // each of them may outlive the others.
  auto choice = std::make_shared<std::optional<QString>>();
  QObject::connect(open, &QPushButton::clicked, dialog, [dialog, choice] {
    *choice = QStringLiteral("open");
    dialog->accept();
  });
  QObject::connect(inlined, &QPushButton::clicked, dialog, [dialog, choice] {
    *choice = QStringLiteral("inline");
    dialog->accept();
  });
  // Cancel rejects without setting the choice, so only the two other buttons can produce "open" or
  // "inline".
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // Any result other than Accepted yields nothing, including a close with Escape or from the
  // window frame.
  auto read = [choice](QDialog&, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return *choice;
  };
  co_return co_await dialogAnswer(dialog, read);
}

DialogEditorQuestions& DialogEditorQuestions::shared() {
  // The function-local static is created once, on first use, and is shared by every editor that is
  // given no instance.
  static DialogEditorQuestions questions;
  return questions;
}

}  // namespace marrowvane
