#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <concepts>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace marrowvane {

// How an awaited dialog is shown: modal to its window (QDialog::open), or beside it,
// leaving the window's close request free (show and activate).
enum class DialogShow { WindowModal, Modeless };

// Shows |dialog| and awaits what the person chose in it:
//   auto* dialog = new QFileDialog(parent, title);
//   ...
//   auto read = [](QFileDialog& shown, int result) -> std::optional<QString> {
//     if (result != QDialog::Accepted || shown.selectedFiles().isEmpty()) return std::nullopt;
//     return shown.selectedFiles().constFirst();
//   };
//   const std::optional<QString> path = co_await dialogAnswer(dialog, read);
//
// |read| is a named lambda, as above (GCC 12: a lambda written inside the co_await
// would be destroyed twice; see plovex_database.h). dialogAnswer takes no other kind.
//
// |read| runs the moment the dialog finishes, while the dialog and its fields are
// still whole, and its value is the answer. The waiting coroutine resumes from the
// event loop, never from inside the dialog's signal or a destructor: by then whatever
// destroyed the dialog (the screen that asked, say) has finished, and the coroutine
// sees that its screen is gone. When the dialog is destroyed before it finishes (with
// its parent window), |read| never runs and the answer is an empty Answer{}.
//
// The dialog belongs to the wait: it is deleted once it has finished or closed, so
// there is nothing left to read after the co_await. Everything the caller needs comes
// out of |read|.
template <typename Dialog, typename Read>
  requires std::derived_from<Dialog, QDialog> && std::invocable<Read&, Dialog&, int>
class DialogAnswerAwaiter {
 public:
  using Answer = std::invoke_result_t<Read&, Dialog&, int>;
  static_assert(std::is_default_constructible_v<Answer>, "a dialog destroyed first answers Answer{}");

  DialogAnswerAwaiter(Dialog* dialog, Read read, DialogShow show)
      : dialog_(dialog), show_(show), wait_(std::make_shared<Wait>(std::move(read))) {}
  // Moved, never copied: one wait per co_await.
  DialogAnswerAwaiter(DialogAnswerAwaiter&&) noexcept = default;
  DialogAnswerAwaiter& operator=(DialogAnswerAwaiter&&) = delete;

  bool await_ready() const noexcept { return !dialog_; }

  void await_suspend(std::coroutine_handle<> caller) {
    wait_->caller = caller;
    Dialog* dialog = dialog_.data();
    // Whichever comes first resumes the caller, once, and drops both connections.
    auto resume = [wait = wait_] {
      QObject::disconnect(wait->finished);
      QObject::disconnect(wait->destroyed);
      QTimer::singleShot(0, [wait] { wait->caller.resume(); });
    };
    wait_->finished = QObject::connect(dialog, &QDialog::finished, [wait = wait_, dialog, resume](int result) {
      wait->answer.emplace(std::invoke(wait->read, *dialog, result));
      resume();
      dialog->deleteLater();
    });
    wait_->destroyed = QObject::connect(dialog, &QObject::destroyed, resume);
    // Closed without finishing (hidden, then closed) it goes too, and the wait ends.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (show_ == DialogShow::WindowModal) {
      dialog->open();
    } else {
      dialog->show();
      dialog->activateWindow();
    }
  }

  Answer await_resume() {
    if (!wait_->answer) return Answer{};
    return std::move(*wait_->answer);
  }

 private:
  struct Wait {
    explicit Wait(Read r) : read(std::move(r)) {}
    Read read;
    std::optional<Answer> answer;
    std::coroutine_handle<> caller;
    QMetaObject::Connection finished, destroyed;
  };

  QPointer<Dialog> dialog_;
  DialogShow show_;
  std::shared_ptr<Wait> wait_;
};

// |read| is taken by reference to a named lambda and copied; a lambda written in the
// call does not compile (see above).
template <typename Dialog, typename Read>
DialogAnswerAwaiter<Dialog, std::remove_const_t<Read>> dialogAnswer(Dialog* dialog, Read& read,
                                                                    DialogShow show = DialogShow::WindowModal) {
  return DialogAnswerAwaiter<Dialog, std::remove_const_t<Read>>(dialog, read, show);
}

// Shows |dialog| and awaits whether it was accepted; false also when it was destroyed
// first. For confirmations and notices, whose only answer is the button.
template <typename Dialog>
auto dialogAccepted(Dialog* dialog, DialogShow show = DialogShow::WindowModal) {
  const auto accepted = [](QDialog&, int result) { return result == QDialog::Accepted; };
  return dialogAnswer(dialog, accepted, show);
}

}  // namespace marrowvane
