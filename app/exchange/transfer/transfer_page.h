#pragma once

#include <QList>
#include <QString>

#include "app/core/widgets/app_page.h"

class QListWidget;

namespace marrowvane {

// The Transfer page: the one entry to every exchange feature. A list of twelve rows
// (a divider after the ninth); tapping a row finishes the page with the row's action
// code, the close button ("Close", left of the title) and Escape finish it with none.
class TransferPage : public AppPage {
  Q_OBJECT
 public:
  struct Row {
    const char* title;
    const char* subtitle;  // empty for the first row
    const char* icon;      // a freedesktop icon name
    const char* actionCode;
  };
  // The rows in order.
  static const QList<Row>& rows();

  explicit TransferPage(QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QListWidget* list_;
};

}  // namespace marrowvane
