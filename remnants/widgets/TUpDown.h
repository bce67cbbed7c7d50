#pragma once
// A small up-down control: two arrows, a position that wraps in its range, and a click callback.
#include <QWidget>
#include <functional>

namespace remnants {

class TUpDown : public QWidget {
 public:
  explicit TUpDown(QWidget* parent);

  int Min = 0;
  int Max = 100;
  int Increment = 1;
  int Position = 1;
  bool Wrap = true;
  std::function<void(bool up)> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void step(bool up);
};

}  // namespace remnants
