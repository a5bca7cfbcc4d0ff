#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <stdexcept>

#include "app/core/store/saved_text.h"
#include "app/file/print/print_questions.h"

class QWidget;

namespace marrowvane {

// A print document could not be made or read; what() follows "Could not print this
// File: ".
class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one print layout of a File, for the viewer's Print, the home list's Print and
// the base document of a signed File; and printing a File through the print service.
namespace saved_text_print {

// The text of a text block as printed: in a "list" File every line that begins
// "[x] " or "[X] " becomes "[x] " and the rest of the line; otherwise unchanged.
QString _printableSavedTextForItem(const SavedText& file, const QString& blockText);

// The File laid out for |format| as PDF bytes: the title (the File's name, 18 pt
// bold), its folder lines (10 pt), then each effective block (text 11 pt, pictures
// scaled into the content width and 55% of the format's height less its top and
// bottom margins), flowing over as many pages as it needs inside the page less 36
// points on every side. Document information: /Title the name, /Author and /Creator
// "Marrowvane", /Producer Qt's, /CreationDate now. Reads the image files: blocks on
// the disk, so call it off the GUI thread. Reports the characters laid out to
// |progress| and throws PrintCancelled once it is cancelled; throws PrintError.
QByteArray buildSavedTextPrintPdfNow(const SavedText& file, const PdfPageFormat& format,
                                     PrintProgress progress = {});

// The same on a pool thread; nothing once |progress| is cancelled.
QCoro::Task<QByteArray> _buildSavedTextPrintPdf(SavedText file, PdfPageFormat format, PrintProgress progress = {});

// |pdf| with /Author set in its document information. Throws PrintError.
QByteArray withAuthor(const QByteArray& pdf, const QString& author);

// Prints |file| through |print|: a signed File's first PDF block with a path, its own
// bytes unchanged whatever the paper, when the file exists; any other File (and a
// signed one whose PDF is gone) as the print layout. The job is the File's name.
// Throws what the reading, the layout or the print service throws.
QCoro::Task<> printSavedText(PrintQuestions& print, QWidget* parent, SavedText file);

// Prints a PDF file's own bytes as the job "Document" (the full PDF page's "Print PDF").
QCoro::Task<> printPdfFile(PrintQuestions& print, QWidget* parent, QString pdfPath);

// The whole file at |path|, read on a pool thread. Throws PrintError.
QCoro::Task<QByteArray> readPdfFile(QString path);

}  // namespace saved_text_print

}  // namespace marrowvane
