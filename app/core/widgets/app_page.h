#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class QHBoxLayout;
class QStackedLayout;

namespace marrowvane {

// A full-window page of the app (editor, viewer, settings, Library manager, transfer
// page) shown over the home screen until it finishes. A page ends itself with
// finish(result); the one who showed it gets the result.
class AppPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // Ends the page once; later calls do nothing.
  void finish(QVariant result = {});
  bool isFinished() const { return finished_; }

 signals:
  void finished(const QVariant& result);

 private:
  bool finished_ = false;
};

// Awaits the end of |page|: its result, or an empty value when the page was destroyed
// first. The waiting coroutine always resumes through the event loop, never from
// inside finish() or a destructor.
QCoro::Task<QVariant> pageFinished(QPointer<AppPage> page);

// The bar along the top of a page ("appBar"): its row, with the pages' margins and
// spacing, takes the back button, the title and the actions.
struct AppBar {
  QWidget* widget;
  QHBoxLayout* row;
};
AppBar makeAppBar(QWidget* page);

// The pages of the app's window, the home screen at the bottom. A page shown here
// covers the window until it finishes; then it is removed, deleted later, and the
// page below it shows again.
class PageStack : public QWidget {
  Q_OBJECT
 public:
  explicit PageStack(QWidget* parent = nullptr);

  // The page at the bottom; stays for the stack's life.
  void setRootPage(QWidget* page);
  // Takes |page| and shows it on top; ends with its result.
  QCoro::Task<QVariant> show(AppPage* page);

  QWidget* currentPage() const;
  int depth() const;

 private:
  QStackedLayout* layout_;
};

}  // namespace marrowvane
