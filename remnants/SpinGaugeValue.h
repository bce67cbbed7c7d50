#pragma once
// The spin edit's value rules without a widget: the value is the edit's text, read and written
// through the host in the user's locale, limited to the range and stepped by the increment.
#include <QLocale>
#include <QString>

namespace remnants {

class SpinGaugeValue {
 public:
  // What the rules need of the control that shows the text.
  class Host {
   public:
    virtual ~Host() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // The value was set: repaint the gauge, let the popup follow, fire the change event.
    virtual void valueSet() = 0;
    // A range the gauge paints with changed.
    virtual void rangeChanged() = 0;
  };

  SpinGaugeValue(Host& host, QLocale locale);

  // Reads the text and puts a text that stands for no number right.
  double GetValue();
  // What the text stands for, the text left as it is: a half-typed text stays while it is typed.
  double textValue() const;
  void SetValue(double x);
  double CheckValue(double x) const;

  void SetMinValue(double value);
  void SetMaxValue(double value);
  void SetIncrement(double value) { increment_ = value; }
  void SetPrecision(int value);
  void SetGaugeMinValue(double value);
  void SetGaugeMaxValue(double value);
  void SetTrackBarWidth(int value);

  double MinValue() const { return minValue_; }
  double MaxValue() const { return maxValue_; }
  double Increment() const { return increment_; }
  int Precision() const { return precision_; }
  double GaugeMinValue() const { return gaugeMinValue_; }
  double GaugeMaxValue() const { return gaugeMaxValue_; }
  int TrackBarWidth() const { return trackBarWidth_; }

  void up();
  void down();
  // Leaving the control, or accepting the typed text with Return, takes the value: a text that
  // stands for no number is put right, a value outside the range is brought back into it.
  void focusExit();

 private:
  struct Reading {
    double value;
    QString replacement;  // null when the text stands as it is
  };
  Reading read() const;

  Host& host_;
  QLocale locale_;
  double minValue_ = 0;
  double maxValue_ = 100;
  double gaugeMinValue_ = 0;
  double gaugeMaxValue_ = 0;
  double increment_ = 1;
  int precision_ = 0;
  int trackBarWidth_ = 150;
};

}  // namespace remnants
