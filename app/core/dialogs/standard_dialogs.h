#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QFileDialog;
class QListWidget;
class QWidget;

namespace marrowvane {

// The awaitable dialogs that features build their questions on. Each opens a dialog
// over |parent|, takes its answer as it closes, resumes its caller through the event
// loop, and ends with nothing when it is dismissed or destroyed with its parent. Every
// text is shown as plain text: names and server texts never render as markup.

struct TextPrompt {
  QString title;
  QString label;          // the field's label
  QString text;           // what the field holds at first
  QString hint;           // placeholder; optional
  QString acceptText = QStringLiteral("OK");
  QString cancelText = QStringLiteral("Cancel");
  bool password = false;  // the field hides what is typed
  // Given the field's text: what the dialog closes with, or none to stay open (the
  // accept button and Enter then do nothing). Default: the text trimmed, when not
  // empty.
  std::function<std::optional<QString>(const QString&)> accept;
};
QCoro::Task<std::optional<QString>> askText(QWidget* parent, TextPrompt prompt);

struct Confirmation {
  QString title;
  QString text;
  QString cancelText = QStringLiteral("Cancel");
  QString acceptText = QStringLiteral("OK");
  bool acceptEmphasised = false;  // the accept button stands out (a destructive action)
};
// True only when the accept button was chosen.
QCoro::Task<bool> confirm(QWidget* parent, Confirmation confirmation);
// A confirmation whose accept button stands out, with Cancel beside it.
QCoro::Task<bool> confirmEmphasised(QWidget* parent, QString title, QString text, QString acceptText);

// Opens |dialog| and ends with the row of |list| that was clicked or activated (which
// accepts the dialog), or none when the dialog closes otherwise. For dialogs of one's own
// built around a list; the dialog is deleted once it has closed.
QCoro::Task<std::optional<int>> chosenListRow(QDialog* dialog, QListWidget* list);

// Opens |dialog| and ends with the one path chosen in it, or none when it is cancelled
// or destroyed with its parent. The path is taken as the dialog accepts; the dialog
// is deleted once it has closed.
QCoro::Task<std::optional<QString>> chosenFilePath(QFileDialog* dialog);

// A file dialog for one path: an existing file to open, or where to save one.
struct FileChoice {
  QString title;
  QString nameFilter;     // e.g. "QUON files (*.quon)"; empty: every file
  QString folder;         // where it opens; empty: the Documents folder
  QString defaultSuffix;  // saving: added to a name typed without one
  QString suggestedName;  // saving: the name it offers
};
QCoro::Task<std::optional<QString>> chooseFileToOpen(QWidget* parent, FileChoice choice);
QCoro::Task<std::optional<QString>> chooseFileToSave(QWidget* parent, FileChoice choice);

// A list of entries to pick one from: its position, or none when dismissed.
QCoro::Task<std::optional<int>> chooseFromList(QWidget* parent, QString title, QStringList entries);

// A menu sheet along the bottom of |parent|'s window: one row per choice, an icon from
// the theme beside its title and a line under it. The sheet is |heightPercent| of the
// window high, or as high as its rows when that is 0. The position of the row chosen,
// or none when dismissed.
struct SheetRow {
  QString icon;
  QString title;
  QString subtitle;
};
QCoro::Task<std::optional<int>> chooseFromSheet(QWidget* parent, QString title, QString objectName,
                                                QList<SheetRow> rows, int heightPercent = 0);

}  // namespace marrowvane
