#pragma once
// The spin edit's popup: a frameless, top-most tool window that shows without taking the focus.
#include <QWidget>
#include <functional>

namespace remnants {

class TSpinGaugePopup : public QWidget {
 public:
  explicit TSpinGaugePopup(QWidget* owner);

  std::function<void()> OnShow;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace remnants
