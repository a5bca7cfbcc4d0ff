#pragma once

#include <QAbstractButton>

namespace marrowvane {

// An on/off switch that does not move by itself: a click only emits clicked(), and the
// owner decides with setChecked(), so a switch whose change must be confirmed first
// (a dialog, a check) stays where it is until then.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {52, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override {}
};

}  // namespace marrowvane
