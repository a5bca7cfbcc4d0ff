#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>

namespace marrowvane {

// Awaits the end of a dialog that is on show: its result code, or QDialog::Rejected
// when the dialog was destroyed (with its parent window) before it finished.
//   dialog->open();
//   const int result = co_await dialogClosed(dialog);
// The waiting coroutine resumes from the event loop, never from inside the dialog's
// signal or its destructor: by then whatever destroyed the dialog (the screen that
// asked, say) has finished, and the coroutine sees that its screen is gone.
class DialogClosedAwaiter {
 public:
  explicit DialogClosedAwaiter(QDialog* dialog) : dialog_(dialog) {}

  bool await_ready() const noexcept { return !dialog_ || !dialog_->isVisible(); }

  void await_suspend(std::coroutine_handle<> caller) {
    wait_->caller = caller;
    // Whichever comes first resumes the caller and drops both connections.
    auto resume = [wait = wait_](int result) {
      if (wait->resumed) return;
      wait->resumed = true;
      wait->result = result;
      QObject::disconnect(wait->finished);
      QObject::disconnect(wait->destroyed);
      QTimer::singleShot(0, [wait] { wait->caller.resume(); });
    };
    wait_->finished = QObject::connect(dialog_, &QDialog::finished, [resume](int result) { resume(result); });
    wait_->destroyed = QObject::connect(dialog_, &QObject::destroyed, [resume] { resume(QDialog::Rejected); });
  }

  int await_resume() const {
    if (wait_->resumed) return wait_->result;
    return dialog_ ? dialog_->result() : int(QDialog::Rejected);
  }

 private:
  struct Wait {
    std::coroutine_handle<> caller;
    QMetaObject::Connection finished, destroyed;
    int result = QDialog::Rejected;
    bool resumed = false;
  };

  QPointer<QDialog> dialog_;
  std::shared_ptr<Wait> wait_ = std::make_shared<Wait>();
};

inline DialogClosedAwaiter dialogClosed(QDialog* dialog) { return DialogClosedAwaiter(dialog); }

}  // namespace marrowvane
