#include "app/core/widgets/app_page.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QTimer>
#include <coroutine>

namespace marrowvane {

void AppPage::finish(QVariant result) {
  if (finished_) return;
  finished_ = true;
  emit finished(result);
}

namespace {

class PageFinishedAwaiter {
 public:
  explicit PageFinishedAwaiter(QPointer<AppPage> page) : page_(std::move(page)) {}

  bool await_ready() const noexcept { return !page_ || page_->isFinished(); }

  void await_suspend(std::coroutine_handle<> caller) {
    auto wait = wait_;
    wait->caller = caller;
    auto resume = [wait](QVariant result) {
      if (wait->done) return;
      wait->done = true;
      wait->result = std::move(result);
      QObject::disconnect(wait->finished);
      QObject::disconnect(wait->destroyed);
      // Resumed from the event loop: the page's signal or destructor is over by then.
      QTimer::singleShot(0, [wait] { wait->caller.resume(); });
    };
    wait->finished = QObject::connect(page_, &AppPage::finished, [resume](const QVariant& r) { resume(r); });
    wait->destroyed = QObject::connect(page_, &QObject::destroyed, [resume] { resume(QVariant()); });
  }

  QVariant await_resume() const { return wait_->result; }

 private:
  struct Wait {
    std::coroutine_handle<> caller;
    QMetaObject::Connection finished, destroyed;
    QVariant result;
    bool done = false;
  };
  QPointer<AppPage> page_;
  std::shared_ptr<Wait> wait_ = std::make_shared<Wait>();
};

}  // namespace

QCoro::Task<QVariant> pageFinished(QPointer<AppPage> page) {
  co_return co_await PageFinishedAwaiter(page);
}

PageStack::PageStack(QWidget* parent) : QWidget(parent) {
  layout_ = new QStackedLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
}

void PageStack::setRootPage(QWidget* page) {
  layout_->insertWidget(0, page);
  if (layout_->count() == 1) layout_->setCurrentWidget(page);
}

QCoro::Task<QVariant> PageStack::show(AppPage* page) {
  QPointer<AppPage> shown(page);
  QPointer<PageStack> stack(this);
  layout_->addWidget(page);
  layout_->setCurrentWidget(page);
  // A page that put the focus into one of its fields as it showed (the editor's name
  // for a new File) keeps it there; any other takes it itself, for its keys.
  QWidget* focused = page->focusWidget();
  if (!focused || !page->isAncestorOf(focused)) page->setFocus();
  connect(page, &AppPage::finished, this, [this, shown] {
    if (!shown) return;
    layout_->removeWidget(shown);
    if (layout_->count() > 0) layout_->setCurrentIndex(layout_->count() - 1);
    shown->hide();
    shown->deleteLater();
  });
  co_return co_await pageFinished(shown);
}

QWidget* PageStack::currentPage() const { return layout_->currentWidget(); }
int PageStack::depth() const { return layout_->count(); }

AppBar makeAppBar(QWidget* page) {
  auto* bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("appBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 6, 12, 6);
  row->setSpacing(6);
  return {bar, row};
}

}  // namespace marrowvane
