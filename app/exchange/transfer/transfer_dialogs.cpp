/*
 * Implements the transfer questions with dialogs. File choosing, list choosing and confirmation
 * pass through to the shared standard dialogs. The transfer-code display, code entry and library
 * download chooser are built here on AppDialog and awaited as coroutines. transferCodeOf keeps
 * only the digits of typed text; the entry dialog uses it both to decide whether it may accept and
 * to produce its answer. EnterInField lets Enter in the code field try to accept without reaching
 * the dialog's default button.
 */
#include <QDialog>
#include <QFrame>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/dialogs/dialog_closed.h"
#include "app/core/dialogs/standard_dialogs.h"
#include "app/exchange/transfer/transfer_questions.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace transfer_dialogs_internal {

// Enter in a field is the field's own: it calls |pressed| and goes no further, so the
// button the box made its default on show never takes it.
class EnterInField : public QObject {
 public:
  // Parenting the filter to the field deletes it with the field, so it never outlives the widget
  // it watches.
  EnterInField(QLineEdit* field, std::function<void()> pressed) : QObject(field), pressed_(std::move(pressed)) {
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Every event other than a Return or Enter key press passes through to the field unchanged.
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    pressed_();
    // Returning true consumes the key, so the dialog never sees Enter and its default button is
    // not clicked.
    return true;
  }

 private:
  std::function<void()> pressed_;
};

}  // namespace transfer_dialogs_internal

using namespace transfer_dialogs_internal;

// Non-digits are dropped rather than rejected. "123 456" and "12-34-56" both give "123456", while
// "12345" or "1234567" give none. Only ASCII 0 to 9 count as digits.
std::optional<QString> transferCodeOf(const QString& typed) {
  QString digits;
  for (const QChar c : typed)
    if (u'0' <= c && c <= u'9') digits.append(c);
  if (digits.size() != 6) return std::nullopt;
  return digits;
}

DialogTransferQuestions& DialogTransferQuestions::shared() {
  // A function-local static, built once on first use and shared by every caller.
  static DialogTransferQuestions questions;
  return questions;
}

QCoro::Task<std::optional<int>> DialogTransferQuestions::chooseFromList(QWidget* parent, QString title,
                                                                        QStringList entries) {
  co_return co_await marrowvane::chooseFromList(parent, std::move(title), std::move(entries));
}

QCoro::Task<bool> DialogTransferQuestions::confirm(QWidget* parent, QString title, QString text, QString acceptText) {
  co_return co_await confirmEmphasised(parent, std::move(title), std::move(text), std::move(acceptText));
}

QCoro::Task<std::optional<QString>> DialogTransferQuestions::chooseFileToSend(QWidget* parent) {
  FileChoice choice;
  choice.title = QStringLiteral("Choose File to Send");
  co_return co_await chooseFileToOpen(parent, std::move(choice));
}

QCoro::Task<> DialogTransferQuestions::showTransferCode(QWidget* parent, QString name, QString code, QString expiry) {
  auto* dialog = new AppDialog(QStringLiteral("Transfer Ready"), parent);
  dialog->setObjectName(QStringLiteral("transferReady"));
  dialog->content()->setSpacing(10);
  dialog->addText(name + QStringLiteral(" was uploaded successfully."), "uploadedText");
  dialog->addText(QStringLiteral("Transfer code:"), "codeHeading");
  auto* codeLabel = plainTextLabel(code, dialog->contentWidget());
  codeLabel->setObjectName(QStringLiteral("transferCode"));
  codeLabel->setWordWrap(false);
  QFont large = codeLabel->font();
  // Example: a 10-point font becomes 24 points, and the extra letter spacing then becomes 24 ×
  // 0.45 = 10.8 points.
  large.setPointSizeF(large.pointSizeF() * 2.4);
  large.setBold(true);
  large.setLetterSpacing(QFont::AbsoluteSpacing, large.pointSizeF() * 0.45);
  codeLabel->setFont(large);
  // Selectable by mouse and keyboard so the code can be copied from the label.
  codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  dialog->content()->addWidget(codeLabel);
  dialog->addText(expiry, "transferExpiry");
  // Done is the only button, and it accepts the dialog.
  QPushButton* done = dialog->addButton(QStringLiteral("Done"), AppDialog::Main, "doneButton");
  done->setDefault(true);
  QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
  co_await dialogAccepted(dialog);
}

QCoro::Task<std::optional<QString>> DialogTransferQuestions::askTransferCode(QWidget* parent) {
  auto* dialog = new AppDialog(QStringLiteral("Receive Transfer"), parent);
  dialog->setObjectName(QStringLiteral("receiveTransfer"));
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("transferCodeField"));
  field->setPlaceholderText(QStringLiteral("000000"));
  // The length cap limits what can be typed, and ImhDigitsOnly is only a hint. Acceptance still
  // goes through transferCodeOf, so six characters that include letters or spaces do not accept.
  field->setMaxLength(6);
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  dialog->addField(QStringLiteral("Six-digit transfer code"), field);
  QLabel* notice = dialog->addHelperText(QString(), "transferCodeNotice");
  notice->hide();
  QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton");
  QPushButton* receive = dialog->addButton(QStringLiteral("Receive"), AppDialog::Main, "receiveButton");

  // A single-shot timer hides the notice 4 seconds after a failed Receive. Another failed press
  // restarts it, which pushes the hide back.
  auto* hideNotice = new QTimer(dialog);
  hideNotice->setSingleShot(true);
  QObject::connect(hideNotice, &QTimer::timeout, notice, &QWidget::hide);
  // |tell| decides whether an incomplete code shows the notice. Receive passes true; Enter in the
  // field passes false, so Enter on a short code does nothing visible.
  auto tryAccept = [dialog, field, notice, hideNotice](bool tell) {
    if (transferCodeOf(field->text())) {
      dialog->accept();
      return;
    }
    if (!tell) return;
    notice->setText(QStringLiteral("Enter all six digits."));
    notice->show();
    hideNotice->start(4000);
  };
  QObject::connect(receive, &QPushButton::clicked, dialog, [tryAccept] { tryAccept(true); });
  // The filter's parent is the field, so this bare new is owned and deleted with it.
  new EnterInField(field, [tryAccept] { tryAccept(false); });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  field->setFocus();
  // The answer is worked out again from the field when the dialog closes. An accepted dialog gives
  // the six digits; Cancel or closing gives none.
  auto read = [field](QDialog&, int result) -> std::optional<QString> {
    if (result != QDialog::Accepted) return std::nullopt;
    return transferCodeOf(field->text());
  };
  co_return co_await dialogAnswer(dialog, read);
}

QCoro::Task<std::optional<QString>> DialogTransferQuestions::chooseSavePath(QWidget* parent, QString proposedName) {
  FileChoice choice;
  choice.title = QStringLiteral("Save Received File");
  choice.suggestedName = std::move(proposedName);
  co_return co_await chooseFileToSave(parent, std::move(choice));
}

QCoro::Task<std::optional<int>> DialogTransferQuestions::chooseDownload(QWidget* parent, QStringList titles) {
  auto* dialog = new AppDialog(QStringLiteral("Download Library"), parent);
  dialog->setObjectName(QStringLiteral("downloadLibrary"));
  // Lifts the width cap and turns fit-on-show off before the sheet geometry below is set.
  dialog->setMaximumWidth(QWIDGETSIZE_MAX);
  dialog->setFitsOnShow(false);
  dialog->addText(QStringLiteral("Choose a library to download"), "downloadText");
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  dialog->content()->addWidget(divider);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("downloadChoices"));
  list->setTextElideMode(Qt::ElideMiddle);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setIconSize(QSize(24, 24));
  list->setSpacing(3);
  const QIcon icon = QIcon::fromTheme(QStringLiteral("download"));
  for (int i = 0; i < titles.size(); ++i) {
    // Each item keeps its position in |titles| under Qt::UserRole; middle elision only shortens
    // the shown text.
    auto* item = new QListWidgetItem(icon, titles[i], list);  // items draw plain text
    item->setData(Qt::UserRole, i);
  }
  dialog->content()->addWidget(list, 1);
  QObject::connect(dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton"), &QPushButton::clicked,
                   dialog, &QDialog::reject);
  // A sheet from the bottom of the window, 80% of its height.
  if (QWidget* window = parent ? parent->window() : nullptr) {
    const QRect frame = window->geometry();
    // Example: a window 1000 pixels tall at y = 100 gives height 800, placed at y = 100 + 1000 −
    // 800 = 300, so the sheet's bottom meets the window's bottom. With no parent window the dialog
    // keeps its own geometry.
    const int height = frame.height() * 80 / 100;
    dialog->setGeometry(frame.x(), frame.y() + frame.height() - height, frame.width(), height);
  }
  co_return co_await chosenListRow(dialog, list);
}

}  // namespace marrowvane
