#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace marrowvane {

// A labelled, outlined box around one input (a line edit or a drop-down): the label
// sits in a gap of the outline's top edge, an optional icon leads, an optional widget
// trails. The outline turns to the primary colour while the input has the focus.
class OutlinedField : public QWidget {
  Q_OBJECT
 public:
  OutlinedField(const QString& label, QWidget* input, QWidget* parent = nullptr);

  QWidget* input() const { return input_; }
  QString label() const { return label_; }
  void setLeadingIcon(const QIcon& icon);
  void addTrailingWidget(QWidget* widget);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFont labelFont() const;

  QString label_;
  QWidget* input_;
  QHBoxLayout* row_;
  QLabel* icon_ = nullptr;
};

}  // namespace marrowvane
