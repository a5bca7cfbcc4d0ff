#include "app/file/pdf/pdf_page_raster.h"

#include <QBuffer>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QPainter>
#include <QPdfDocument>
#include <QSemaphore>
#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <functional>

namespace marrowvane {

namespace {

// Drawn pages waiting for their PNG at most: each holds a page's pixels (3.7 MB for
// a Letter page at 100 dpi), so drawing waits for the encoders beyond this.
constexpr int kEncodesInFlight = 4;

// The drawing runs on threads of its own: a drawing waits for its encoders on the
// shared pool, and must never hold all of that pool's threads while it waits.
// A drawing still running when the application ends would paint while Qt and the PDF
// library are torn down: the application waits for them (each stops after its page,
// since its raster was cancelled with its window), as it does for the shared pool.
QThreadPool* drawingThreads() {
  static QThreadPool* pool = [] {
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(2);
    qAddPostRoutine([] { drawingThreads()->waitForDone(); });
    return threads;
  }();
  return pool;
}

QString openFailure(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::FileNotFound:
      return QStringLiteral("The PDF file was not found.");
    case QPdfDocument::Error::InvalidFileFormat:
      return QStringLiteral("The file is not a readable PDF.");
    case QPdfDocument::Error::IncorrectPassword:
      return QStringLiteral("The PDF is protected by a password.");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
      return QStringLiteral("The PDF uses a security scheme that is not supported.");
    default:
      return QStringLiteral("The PDF could not be opened.");
  }
}

}  // namespace

struct PdfPageRaster::Shared {
  std::atomic<bool> cancelled{false};
  std::atomic<int> previewWidth{0};
  std::atomic<int> previewPages{0};
  QSemaphore encodeSlots{kEncodesInFlight};
  // The object to announce to; cleared (under the lock) when it goes, so that no
  // worker posts to it afterwards.
  QMutex lock;
  PdfPageRaster* receiver = nullptr;

  // Runs |announce| on the receiver's thread, unless it is gone or cancelled by then.
  void post(std::function<void(PdfPageRaster*)> announce) {
    QMutexLocker locker(&lock);
    if (!receiver || cancelled) return;
    PdfPageRaster* to = receiver;
    QMetaObject::invokeMethod(
        to,
        [self = this, to, announce = std::move(announce)] {
          if (!self->cancelled) announce(to);
        },
        Qt::QueuedConnection);
  }
};

PdfPageRaster::PdfPageRaster(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->receiver = this;
}

PdfPageRaster::~PdfPageRaster() {
  cancel();
  QMutexLocker locker(&shared_->lock);
  shared_->receiver = nullptr;
}

void PdfPageRaster::cancel() { shared_->cancelled = true; }

QSize PdfPageRaster::pixelSize(QSizeF pointSize, double dpi) {
  return QSize(std::max(1, int(std::lround(pointSize.width() / 72.0 * dpi))),
               std::max(1, int(std::lround(pointSize.height() / 72.0 * dpi))));
}

void PdfPageRaster::setPreviewWidth(int pixels, int pages) {
  shared_->previewWidth = pixels;
  shared_->previewPages = pages;
}

void PdfPageRaster::start(QByteArray pdf, double dpi) { run(std::move(pdf), {}, dpi, -1); }

void PdfPageRaster::startFile(QString path, double dpi) { run({}, std::move(path), dpi, -1); }

void PdfPageRaster::startFilePage(QString path, double dpi, int index) {
  run({}, std::move(path), dpi, std::max(0, index));
}

void PdfPageRaster::run(QByteArray pdf, QString path, double dpi, int onlyPage) {
  std::shared_ptr<Shared> shared = shared_;
  drawingThreads()->start([shared, pdf = std::move(pdf), path = std::move(path), dpi, onlyPage]() mutable {
    if (!path.isEmpty()) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        shared->post([](PdfPageRaster* to) { emit to->failed(QStringLiteral("The PDF file could not be read.")); });
        return;
      }
      pdf = file.readAll();
    }
    QBuffer source(&pdf);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&source);
    // The library takes a document without a single page for a failed one, but
    // says of no error: it is a document of no pages.
    const bool pageless = document.status() == QPdfDocument::Status::Error &&
                          document.error() == QPdfDocument::Error::None && document.pageCount() == 0;
    if (document.status() != QPdfDocument::Status::Ready && !pageless) {
      const QString error = openFailure(document.error());
      shared->post([error](PdfPageRaster* to) { emit to->failed(error); });
      return;
    }
    const int count = document.pageCount();
    shared->post([count](PdfPageRaster* to) { emit to->opened(count); });
    const int first = onlyPage < 0 ? 0 : onlyPage;
    const int end = onlyPage < 0 ? count : std::min(count, onlyPage + 1);
    for (int index = first; index < end && !shared->cancelled; ++index) {
      const QSizeF points = document.pagePointSize(index);
      const QImage drawn = document.render(index, pixelSize(points, dpi));
      if (drawn.isNull()) {
        const QString error = QStringLiteral("Page %1 could not be drawn.").arg(index + 1);
        // No page of the encoders still at work follows the failure.
        shared->encodeSlots.acquire(kEncodesInFlight);
        shared->encodeSlots.release(kEncodesInFlight);
        shared->post([error](PdfPageRaster* to) { emit to->failed(error); });
        return;
      }
      // The first pages also at the width they show at, scaled onto white in one go:
      // the window has nothing left to scale.
      QImage preview;
      const int previewWidth = shared->previewWidth;
      if (index < shared->previewPages && previewWidth > 0) {
        preview = QImage(previewWidth, std::max(1, int(std::lround(double(drawn.height()) * previewWidth / drawn.width()))),
                         QImage::Format_RGB32);
        preview.fill(Qt::white);
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(preview.rect(), drawn);
      }
      // The library leaves the paper transparent.
      QImage page(drawn.size(), QImage::Format_RGB32);
      page.fill(Qt::white);
      {
        QPainter painter(&page);
        painter.drawImage(0, 0, drawn);
      }
      shared->post([index, page, points, preview](PdfPageRaster* to) { emit to->pageRendered(index, page, points, preview); });
      shared->encodeSlots.acquire();
      QThreadPool::globalInstance()->start([shared, index, page] {
        if (!shared->cancelled) {
          QByteArray png;
          QBuffer target(&png);
          target.open(QIODevice::WriteOnly);
          page.save(&target, "PNG");
          shared->post([index, png](PdfPageRaster* to) { emit to->pageEncoded(index, png); });
        }
        shared->encodeSlots.release();
      });
    }
    // Every encoder has handed its page over before the end is announced.
    shared->encodeSlots.acquire(kEncodesInFlight);
    shared->encodeSlots.release(kEncodesInFlight);
    if (!shared->cancelled) shared->post([](PdfPageRaster* to) { emit to->finished(); });
  });
}

}  // namespace marrowvane
