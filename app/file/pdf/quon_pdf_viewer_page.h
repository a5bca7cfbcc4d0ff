#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/widgets/app_page.h"
#include "app/file/pdf/quon_inline_pdf_block.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

namespace marrowvane {

class PrintQuestions;

// The full page of one PDF: its title in the app bar, "Print PDF" (the file's own
// bytes to the print service, job "Document") and, where signing is offered, "Sign
// PDF"; the body is the document in a scrolling preview that draws its pages on a
// thread of its own. The user closes it with the back arrow; after a signed copy was
// handed over it closes itself (finish(), no result).
//
// GUI thread only.
class QuonPdfViewerPage : public AppPage {
  Q_OBJECT
 public:
  struct Services {
    PrintQuestions* print = nullptr;  // null: the system print dialog
    // "Sign PDF": empty hides the action. Ends with the path of the signed copy, or
    // none when the user gave up. The signing of PDFs fills it in.
    std::function<QCoro::Task<std::optional<QString>>(QuonPdfViewerPage& page)> sign;
  };

  QuonPdfViewerPage(QString pdfPath, QString title, PdfSignedHandler onSigned, Services services,
                    QWidget* parent = nullptr);
  ~QuonPdfViewerPage() override;

  const QString& pdfPath() const { return pdfPath_; }
  const QString& title() const { return title_; }
  QPdfDocument* document() const { return document_; }
  // True once the document is open (or failed to open).
  bool isLoaded() const { return loaded_; }

 signals:
  void loadedChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class QuonPdfViewerPageProbe;

  QCoro::Task<QByteArray> _bytes();
  QCoro::Task<> load();
  QCoro::Task<> _print();
  QCoro::Task<> _sign();

  QString pdfPath_;
  QString title_;
  PdfSignedHandler onSigned_;
  Services services_;
  QByteArray bytes_;
  QBuffer source_;
  QPdfDocument* document_;
  QPdfView* view_;
  QLabel* failure_;
  QToolButton* printAction_;
  QToolButton* signAction_ = nullptr;
  bool loaded_ = false;
};

}  // namespace marrowvane
