#pragma once

#include <QComboBox>

namespace marrowvane {

// A drop-down whose long entries are cut with an ellipsis, in the box and in its list,
// instead of widening the box. Its list stays within the window it belongs to, however
// long an entry, and marks the entry on show with a check mark.
class ElidingComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ElidingComboBox(QWidget* parent = nullptr);

  // The entry whose data is |value|; -1 when none has it.
  int indexOfValue(const QVariant& value) const { return findData(value); }

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace marrowvane
