/*
 * Binds the text of a line edit to a number by acting as the host of a SpinGaugeValue. That object
 * works on the text through text() and setText() and reports back through valueSet() and
 * rangeChanged(), while most of the public setters and getters simply forward to it. The gauge's
 * colours, centre and increment are kept by the gauge widget instead.
 */
#pragma once
// A numeric edit with up/down buttons, a draggable gauge along its bottom edge and a speed button
// that opens a track bar in a popup; the value rules live in SpinGaugeValue.
#include <QLineEdit>
#include <QPoint>
#include <functional>

#include "remnants/SpinGaugeValue.h"

class QFrame;
class QSlider;
class QToolButton;

namespace remnants {

class TSpinGaugePopup;
class TUpDown;

// The host base is private, so outside code cannot pass the edit off as a Host or call its
// callbacks; only members can hand *this to value_.
class TSpinGaugeEdit : public QLineEdit, private SpinGaugeValue::Host {
 public:
  class TAGauge;
  enum class Orientation { horizontal, vertical };

  explicit TSpinGaugeEdit(QWidget* owner = nullptr, QLocale locale = QLocale());
  ~TSpinGaugeEdit() override;

  double GetValue() { return value_.GetValue(); }
  double textValue() const { return value_.textValue(); }
  void SetValue(double x) { value_.SetValue(x); }
  double CheckValue(double x) const { return value_.CheckValue(x); }
  double MinValue() const { return value_.MinValue(); }
  double MaxValue() const { return value_.MaxValue(); }
  int Precision() const { return value_.Precision(); }
  int TrackBarWidth() const { return value_.TrackBarWidth(); }
  void SetMinValue(double v) { value_.SetMinValue(v); }
  void SetMaxValue(double v) { value_.SetMaxValue(v); }
  void SetIncrement(double v) { value_.SetIncrement(v); }
  void SetPrecision(int v) { value_.SetPrecision(v); }
  void SetGaugeMinValue(double v) { value_.SetGaugeMinValue(v); }
  void SetGaugeMaxValue(double v) { value_.SetGaugeMaxValue(v); }
  void SetTrackBarWidth(int v) { value_.SetTrackBarWidth(v); }
  // From here to the gauge colours the values live in gauge_. The bodies are in the source file
  // because TAGauge is only declared here.
  void SetGaugeAroundCenter(double v);
  double GetGaugeAroundCenter() const;
  void SetIncrementGauge(double v);
  double GetIncrementGauge() const;
  void SetGuageBeginColor(QColor colour);
  QColor GetGuageBeginColor() const;
  void SetGuageEndColor(QColor colour);
  QColor GetGuageEndColor() const;
  void SetGuageHeight(int height);
  int GuageHeight() const { return guageHeight_; }
  void SetTrackBarOrientation(Orientation orientation);
  void SetTrackBarEnabled(bool enabled);
  // When set, the whole text is selected on gaining the focus, after a step and after the track
  // bar closes, unless the left button is down.
  bool AutoSelect = true;
  bool EditorEnabled = false;
  // The change event: after every text change and every value set.
  std::function<void(TSpinGaugeEdit*)> OnChange;

  enum class UpDownButton { up, down };
  // One step, shared by the arrow keys and the up/down control.
  void UpDownClick(UpDownButton button);
  int GetMinHeight() const;

  // The widgets handed out here stay owned by their Qt parents; callers must not delete them.
  TAGauge* gauge() const { return gauge_; }
  QToolButton* speedButton() const { return speedButton_; }
  TSpinGaugePopup* popup() const { return popup_; }
  QSlider* trackBar() const { return trackBar_; }
  TUpDown* upDown() const { return upDown_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // The value's text is the edit's own.
  QString text() const override { return QLineEdit::text(); }
  // When the text really changes, the base call emits textChanged and so leads to Change().
  void setText(const QString& text) override { QLineEdit::setText(text); }

 private:
  void valueSet() override;
  void rangeChanged() override;

  void Change();
  void SetButtonHandle();
  void SpeedButtonMouseDown(QMouseEvent* event);
  void SpeedButtonMouseMove(QMouseEvent* event);
  void SpeedButtonMouseUp(QMouseEvent* event);
  void UpdateFormView();
  void OnFormShow();
  void WMUpdateMe();
  void selectAllWhenAutoSelect();
  static bool lendsFocus(const QFocusEvent* event);
  void layOut();

  // Declared ahead of the child pointers, so it is constructed before they are set; a callback
  // made from its constructor would meet an unset gauge_.
  SpinGaugeValue value_;
  TSpinGaugePopup* popup_ = nullptr;
  QSlider* trackBar_ = nullptr;
  TAGauge* gauge_ = nullptr;
  QFrame* buttonPanel_ = nullptr;
  TUpDown* upDown_ = nullptr;
  QToolButton* speedButton_ = nullptr;
  Orientation trackBarOrientation_ = Orientation::horizontal;
  bool trackBarEnabled_ = true;
  int guageHeight_ = 0;
  // Where the speed button was last pressed, in screen coordinates.
  QPoint pressPoint_;
  int popupThickness_ = 0;
  // Set on each loss of focus, true if it was only lent, and cleared by the next gain.
  bool focusLent_ = false;
};

}  // namespace remnants
