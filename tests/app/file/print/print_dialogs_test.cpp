// The print service (DialogPrintQuestions) as a person uses it: the preview opens with
// the layout for A4, its Print button leads to Qt's print dialog, which prints to a
// PDF file here; the page set-up asks the layout again for another paper.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include <QCoro/QCoroFuture>

#include "app/core/widgets/working_overlay.h"
#include "app/file/print/dialog_print_questions.h"
#include "dialog_driver.h"

namespace marrowvane {
namespace {

using namespace test;
using namespace std::chrono_literals;

// A layout of |pages| pages on the paper asked for, recording each request.
struct FakeLayout {
  std::shared_ptr<QList<PdfPageFormat>> asked = std::make_shared<QList<PdfPageFormat>>();
  int pages = 2;

  PrintQuestions::Layout layout() {
    return [asked = asked, pages = pages](PdfPageFormat format, PrintProgress) -> QCoro::Task<QByteArray> {
      asked->append(format);
      QByteArray pdf;
      QBuffer out(&pdf);
      out.open(QIODevice::WriteOnly);
      QPdfWriter writer(&out);
      writer.setPageSize(QPageSize(QSizeF(format.width, format.height), QPageSize::Point));
      writer.setPageMargins(QMarginsF());
      QPainter painter(&writer);
      for (int page = 1; page <= pages; ++page) {
        if (page > 1) writer.newPage();
        painter.drawText(QPointF(200, 200), QStringLiteral("Page %1").arg(page));
      }
      painter.end();
      co_return pdf;
    };
  }
};

int PageCountOf(const QString& path) {
  QPdfDocument document;
  document.load(path);
  return document.status() == QPdfDocument::Status::Ready ? document.pageCount() : -1;
}

bool IsA4(const PdfPageFormat& format) { return format == PdfPageFormat::a4(); }

// A layout that works on a pool thread, reporting as it goes, until it is cancelled.
// (The work is named before the co_await: GCC 12 destroys a lambda made inside a
// co_await expression twice.)
QCoro::Task<QByteArray> WorkUntilCancelled(PrintProgress progress, std::shared_ptr<std::atomic<bool>> sawCancel) {
  auto work = [progress, sawCancel] {
    for (int step = 1; !progress.isCancelled(); ++step) {
      progress.report(std::min(step, 99), 100);
      QThread::msleep(5);
    }
    *sawCancel = true;
  };
  co_await QtConcurrent::run(std::move(work));
  co_return QByteArray();
}

struct EndlessLayout {
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);

  PrintQuestions::Layout layout() {
    return [asked = asked, sawCancel = sawCancel](PdfPageFormat, PrintProgress progress) {
      ++*asked;
      return WorkUntilCancelled(std::move(progress), sawCancel);
    };
  }
};

WorkingOverlay* ShownOverlay(QWidget* window) {
  WorkingOverlay* overlay = window->findChild<WorkingOverlay*>();
  return overlay && overlay->isVisible() ? overlay : nullptr;
}

TEST(DialogPrintQuestions, LayoutPdfPreviewsA4AndPrintsNothingWhenClosed) {
  DialogPrintQuestions questions;
  for (const char* leave : {"Close", "Escape"}) {
    DialogHost host;
    FakeLayout layout;
    Asking asked(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), layout.layout()));
    auto* preview = WaitForDialog<QPrintPreviewDialog>();
    ASSERT_TRUE(preview) << leave;
    ASSERT_EQ(layout.asked->size(), 1);
    EXPECT_TRUE(IsA4(layout.asked->first())) << "the first request is A4 with 2 cm margins";
    if (QString(leave) == "Escape")
      Press(FocusOf(preview), Qt::Key_Escape);
    else
      preview->close();  // the window's close button
    ASSERT_TRUE(asked.wait()) << leave;
    EXPECT_FALSE(asked.error()) << leave;
  }
}

// Print, then "Print" in the print dialog with the output file typed in: the pages of
// the A4 layout land in the file.
TEST(DialogPrintQuestions, LayoutPdfPrintsThePagesOfTheLayoutToThePrinterChosen) {
  QTemporaryDir folder;
  const QString output = folder.filePath(QStringLiteral("printed.pdf"));
  DialogPrintQuestions questions;
  DialogHost host;
  FakeLayout layout;
  layout.pages = 3;
  Asking asked(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), layout.layout()));
  auto* preview = WaitForDialog<QPrintPreviewDialog>();
  ASSERT_TRUE(preview);
  QToolButton* print = ChildWithText<QToolButton>(preview, QStringLiteral("Print"));
  ASSERT_TRUE(print);
  bool filled = false;
  WhenDialogShows(QStringLiteral("Print"), [&](QDialog* dialog) {
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_TRUE(file && file->isVisible()) << "printing to a file";
    TypeInto(file, output);
    filled = true;
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("Print")));
  });
  Click(print);  // the print dialog runs its own loop inside this click
  ASSERT_TRUE(asked.wait(std::chrono::seconds(60)));  // pages drawn at 300 dots per inch
  EXPECT_TRUE(filled);
  EXPECT_FALSE(asked.error());
  EXPECT_EQ(PageCountOf(output), 3);
  EXPECT_EQ(layout.asked->size(), 1) << "the preview's A4 pages are printed, not asked again";
}

// Letter chosen in the page set-up: the layout is asked again for it, with 2 cm margins.
TEST(DialogPrintQuestions, LayoutPdfAsksTheLayoutAgainForAnotherPaper) {
  DialogPrintQuestions questions;
  DialogHost host;
  FakeLayout layout;
  Asking asked(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), layout.layout()));
  auto* preview = WaitForDialog<QPrintPreviewDialog>();
  ASSERT_TRUE(preview);
  QToolButton* setUp = ChildWithText<QToolButton>(preview, QStringLiteral("Page setup"));
  ASSERT_TRUE(setUp);
  QString chosen;
  WhenDialogShows(QStringLiteral("Page Setup"), [&](QDialog* dialog) {
    auto* paper = dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    ASSERT_TRUE(paper);
    EXPECT_TRUE(ChooseInComboBox(paper, QPageSize(QPageSize::Letter).name()));
    chosen = paper->currentText();
    ASSERT_TRUE(ClickButton(dialog, QStringLiteral("OK")));
  });
  Click(setUp);
  ASSERT_EQ(chosen, QPageSize(QPageSize::Letter).name());
  ASSERT_TRUE(RunUntil([&] { return layout.asked->size() == 2; }));
  const PdfPageFormat letter = layout.asked->at(1);
  EXPECT_NEAR(letter.width, 612, 1);
  EXPECT_NEAR(letter.height, 792, 1);
  EXPECT_NEAR(letter.marginLeft, 56.69, 0.01);
  EXPECT_NEAR(letter.marginTop, 56.69, 0.01);
  preview->close();
  ASSERT_TRUE(asked.wait());
}

TEST(DialogPrintQuestions, LayoutPdfThrowsWhatTheLayoutThrows) {
  DialogPrintQuestions questions;
  DialogHost host;
  PrintQuestions::Layout failing = [](PdfPageFormat, PrintProgress) -> QCoro::Task<QByteArray> {
    throw std::runtime_error("the image could not be read");
    co_return QByteArray();
  };
  Asking asked(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), failing));
  ASSERT_TRUE(asked.wait());
  ASSERT_TRUE(asked.error());
  EXPECT_FALSE(ShownTopLevel<QPrintPreviewDialog>({}, std::chrono::milliseconds(0)));
}

// While the pages are prepared the window is covered by the working overlay with the
// progress; its Cancel stops the preparation, and no preview opens.
TEST(DialogPrintQuestions, PreparingShowsTheWorkingOverlayAndCancelStopsIt) {
  DialogPrintQuestions questions;
  DialogHost host;
  EndlessLayout layout;
  Asking asked(questions.layoutPdf(host.page(), QStringLiteral("Long"), layout.layout()));
  WorkingOverlay* overlay = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    overlay = ShownOverlay(host.page()->window());
    return overlay && overlay->progress().value_or(0) > 0;
  }));
  EXPECT_EQ(overlay->message(), QStringLiteral("Preparing the pages to print..."));
  EXPECT_FALSE(asked.done());
  auto* cancel = overlay->findChild<QPushButton*>(QStringLiteral("workingCancel"));
  ASSERT_TRUE(cancel && cancel->isVisible());
  Click(cancel);
  ASSERT_TRUE(asked.wait());
  EXPECT_FALSE(asked.error());
  EXPECT_TRUE(*layout.sawCancel);
  EXPECT_FALSE(ShownOverlay(host.page()->window()));
  EXPECT_FALSE(ShownTopLevel<QPrintPreviewDialog>({}, std::chrono::milliseconds(300)));
}

// Print chosen again while the first is still being prepared, or on show: one preview.
TEST(DialogPrintQuestions, ASecondPrintMeanwhileOpensNothing) {
  DialogPrintQuestions questions;
  DialogHost host;
  EndlessLayout endless;
  Asking first(questions.layoutPdf(host.page(), QStringLiteral("Long"), endless.layout()));
  ASSERT_TRUE(RunUntil([&] { return ShownOverlay(host.page()->window()) != nullptr; }));
  FakeLayout other;
  Asking second(questions.layoutPdf(host.page(), QStringLiteral("Other"), other.layout()));
  ASSERT_TRUE(second.wait(std::chrono::milliseconds(500)));
  EXPECT_FALSE(second.error());
  EXPECT_TRUE(other.asked->isEmpty());
  EXPECT_EQ(*endless.asked, 1);
  ShownOverlay(host.page()->window())->findChild<QPushButton*>(QStringLiteral("workingCancel"))->click();
  ASSERT_TRUE(first.wait());

  // With a preview on show, too.
  FakeLayout layout;
  Asking shown(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), layout.layout()));
  auto* preview = WaitForDialog<QPrintPreviewDialog>();
  ASSERT_TRUE(preview);
  Asking again(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), layout.layout()));
  ASSERT_TRUE(again.wait(std::chrono::milliseconds(500)));
  EXPECT_EQ(layout.asked->size(), 1);
  int previews = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QPrintPreviewDialog*>(widget) && widget->isVisible()) ++previews;
  EXPECT_EQ(previews, 1);
  preview->close();
  ASSERT_TRUE(shown.wait());
}

// The window goes while the preview is open: the print ends quietly.
TEST(DialogPrintQuestions, LayoutPdfEndsWhenTheWindowClosesDuringThePreview) {
  DialogPrintQuestions questions;
  DialogHost host;
  FakeLayout layout;
  Asking asked(questions.layoutPdf(host.page(), QStringLiteral("Garden jobs"), layout.layout()));
  ASSERT_TRUE(WaitForDialog<QPrintPreviewDialog>());
  host.close();
  ASSERT_TRUE(asked.wait());
  EXPECT_FALSE(asked.error());
}

}  // namespace
}  // namespace marrowvane
