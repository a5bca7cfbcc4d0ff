#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <memory>

#include "app/core/widgets/app_page.h"
#include "app/file/media/media_store.h"
#include "app/file/signing/pdf_signing.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace marrowvane {

class MessageBar;

// The signing page: the user draws a signature, loads a page of the PDF, places the
// signature's box on it and saves a signed copy of the whole PDF into "quon_pdfs".
// Ends with the copy's path (a QString), or nothing when the user goes back.
//
// The signature goes on the page last loaded (by its page number), whatever the page
// field says later: the field only chooses the next "Load Page". Pages are drawn off
// the GUI thread. GUI thread only.
class QuonPdfSignPage : public AppPage {
  Q_OBJECT
 public:
  struct Services {
    std::shared_ptr<const MediaStore> media;  // null: the user's Documents folder
  };

  QuonPdfSignPage(QString pdfPath, QString title, QString actionLabel, QString pageTitle, bool signsDocument,
                  Services services = {}, QWidget* parent = nullptr);
  ~QuonPdfSignPage() override;

  const QString& pdfPath() const { return pdfPath_; }
  const SigningTexts& texts() const { return texts_; }
  const SignatureStrokes& strokes() const { return _strokes; }
  const SignatureBox& box() const { return box_; }
  // The number of the page on show; 0 while none is.
  int loadedPage() const { return loadedPage_; }
  bool isLoadingPage() const { return _loadingPage; }
  bool isSaving() const { return _saving; }

 signals:
  void pageLoaded();
  void messageShown(const QString& text);

 private:
  friend class QuonPdfSignPageProbe;
  class SignaturePad;
  class PageView;

  QCoro::Task<> _loadPage();
  void _clearSignature();
  QCoro::Task<> _saveSignedCopy();
  void showMessage(const QString& text);
  void refreshControls();

  QString pdfPath_;
  QString title_;
  bool signsDocument_;
  SigningTexts texts_;
  Services services_;

  SignatureStrokes _strokes;
  SignatureBox box_;
  QImage _pageImage;
  double _pageAspect = 0.75;
  int loadedPage_ = 0;
  bool _loadingPage = false;
  bool _saving = false;

  QLineEdit* _pageField;
  QPushButton* loadButton_;
  QPushButton* clearButton_;
  QToolButton* barAction_;
  QPushButton* saveButton_;
  QLabel* progress_;
  QLabel* loading_;
  SignaturePad* pad_;
  PageView* pageView_;
  MessageBar* messageBar_;
};

}  // namespace marrowvane
