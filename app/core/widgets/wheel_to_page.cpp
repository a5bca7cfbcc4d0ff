#include "app/core/widgets/wheel_to_page.h"

#include <QEvent>
#include <QWidget>

namespace marrowvane {

namespace {

class WheelToPage : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    // Handled here and ignored: the application hands an ignored wheel on to the
    // parents, so the page's scroll area gets it.
    event->ignore();
    return true;
  }
};

}  // namespace

void leaveWheelToPage(QWidget* field) {
  if (!field) return;
  if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
  field->installEventFilter(new WheelToPage(field));
}

}  // namespace marrowvane
