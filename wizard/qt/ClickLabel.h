#pragma once
// A label that reports a click of the left mouse button, as the website address does.

#include <QLabel>

namespace vel {

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace vel
