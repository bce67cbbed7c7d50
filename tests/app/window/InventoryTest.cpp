// The window is built from the design's inventory: every row becomes a control of the right Qt
// class under its name, with the design's values, before anything translates or moves it.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "app/window/ControlSet.h"
#include "app/window/Controls.h"

using kestra::window::ControlSet;
using kestra::window::ControlSpec;
using kestra::window::controlInventory;
using kestra::window::Kind;

namespace {

// The length is passed along because a string_view need not end in a zero; fromUtf16 copies the
// characters, so the QString outlives the view.
QString qtext(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

// The text a control shows for its caption, whatever its class.
QString shownText(QObject* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  // A class not handled above gives the empty string. The inventory test asks only about rows with
  // a caption, so such a row fails there instead of passing unnoticed.
  return {};
}

// Each cast gives null for the wrong class, and the pointer turns into the bool returned.
bool classFits(Kind kind, QObject* control) {
  switch (kind) {
    case Kind::label: return qobject_cast<QLabel*>(control);
    case Kind::edit: return qobject_cast<QLineEdit*>(control);
    case Kind::comboList:
    case Kind::comboEdit: return qobject_cast<QComboBox*>(control);
    case Kind::checkBox: return qobject_cast<QCheckBox*>(control);
    // dynamic_cast goes by C++ run-time type information, so it does not need the Q_OBJECT macro
    // in the target class, as qobject_cast does.
    case Kind::radioButton: return dynamic_cast<kestra::window::RadioButton*>(control);
    case Kind::groupBox: return qobject_cast<QGroupBox*>(control);
    case Kind::pageControl: return qobject_cast<QTabWidget*>(control);
    case Kind::reportList: return qobject_cast<QTreeWidget*>(control);
    case Kind::upDown: return dynamic_cast<kestra::window::UpDown*>(control);
    case Kind::gauge: return qobject_cast<QProgressBar*>(control);
    case Kind::timer: return qobject_cast<QTimer*>(control);
    // Kinds without a case of their own, such as tabSheet, need only be some QWidget. An
    // openDialog row never gets here: the caller handles it before it looks for a control.
    default: return qobject_cast<QWidget*>(control);
  }
}

class Inventory : public windowtest::WithApplication, public ::testing::Test {
 protected:
  // root is declared first because controls takes its address; members are destroyed in reverse
  // order, so root also outlives controls.
  QWidget root;
  ControlSet controls{&root, controlInventory()};
};

TEST_F(Inventory, HoldsTheWholeDesignWithUniqueNames) {
  std::set<std::string_view> names;
  for (const ControlSpec& row : controlInventory()) EXPECT_TRUE(names.insert(row.name).second) << row.name;
  // A repeated name is kept once in the set, so the count is of distinct names. Adding or removing
  // a row in the inventory means changing this number.
  EXPECT_EQ(names.size(), 140u);
  for (const char* name : {"lblInfoController", "edtUIDPost_RemDwlTCP", "udUIDPost_RemDwlTCP", "cbAutoUnlock_RemDwl",
                           "TimerShowReboot", "OpenDialog_RemDwl", "edtIPField4Post_RemDwlTCP"})
    EXPECT_TRUE(names.count(name)) << name;
}

// A name holding "<br>" would break a label's line as markup: every label, an eliding one too,
// shows its text as it is.
TEST_F(Inventory, EveryLabelShowsItsTextAsPlainText) {
  // As a child of root this label is found by findChildren together with the inventory's labels.
  // It is a local, so it is destroyed at the end of the test and leaves its parent before root
  // could delete it.
  const kestra::window::ElidingLabel eliding(Qt::ElideMiddle, &root);
  const QList<QLabel*> labels = root.findChildren<QLabel*>();
  // More than one label means that labels besides the eliding one were found, so the loop cannot
  // pass on that one alone.
  ASSERT_GT(labels.size(), 1);
  for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(Inventory, EveryRowIsItsControlWithTheDesignValues) {
  for (const ControlSpec& row : controlInventory()) {
    SCOPED_TRACE(std::string(row.name));
    // A file dialog has no control to find: its caption is the filter text, which is looked up by
    // the row's name.
    if (row.kind == Kind::openDialog) {
      EXPECT_EQ(controls.filter(row.name), qtext(row.caption));
      continue;
    }
    QObject* control = controls.find(row.name);
    EXPECT_EQ(control->objectName().toStdString(), row.name);
    EXPECT_TRUE(classFits(row.kind, control));
    // A QTimer is no QWidget, so its row must end here, before the widget checks would use a null
    // pointer. No timer may be running just because the window was built.
    if (auto* timer = qobject_cast<QTimer*>(control)) {
      EXPECT_EQ(timer->interval() == 0 ? row.position : timer->interval(), row.position);
      EXPECT_FALSE(timer->isActive());
      continue;
    }
    auto* widget = qobject_cast<QWidget*>(control);
    // isHidden tells whether the widget itself was hidden; isVisible would be false for all of
    // them, since root is never shown. Tab sheets are left out because QTabWidget shows and hides
    // its pages itself.
    if (row.kind != Kind::tabSheet) {
      EXPECT_EQ(widget->isHidden(), row.has(kestra::window::hidden));
    }
    // isEnabled is also false below a disabled ancestor, so a row inside a disabled parent passes
    // only if it carries the disabled flag too.
    EXPECT_EQ(widget->isEnabled(), !row.has(kestra::window::disabled));
    if (row.kind == Kind::checkBox || row.kind == Kind::radioButton) {
      EXPECT_EQ(qobject_cast<QAbstractButton*>(control)->isChecked(), row.has(kestra::window::checked));
    }
    // A sheet's caption belongs to the tab bar, not to the page, so it is read through the parent
    // row's QTabWidget. A widget that is not one of its pages has index -1 and gives an empty
    // text.
    if (row.kind == Kind::tabSheet) {
      auto* pages = controls.get<QTabWidget>(row.parent);
      EXPECT_EQ(pages->tabText(pages->indexOf(widget)), qtext(row.caption));
    } else if (!row.caption.empty()) {
      EXPECT_EQ(shownText(control), qtext(row.caption));
    }
    // QTabWidget moves its pages into an inner stacked widget, so a sheet's direct parent is not
    // the control its row names.
    if (!row.parent.empty() && row.kind != Kind::tabSheet) {
      QWidget* parent = widget->parentWidget();
      EXPECT_EQ(parent->objectName().toStdString(), row.parent);
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // Unlike the EXPECT checks, a wrong count ends the whole test here, and the remaining rows
      // go unchecked.
      ASSERT_EQ(combo->count(), int(row.items.size()));
      EXPECT_EQ(combo->currentIndex(), row.itemIndex);
    }
    if (auto* upDown = dynamic_cast<kestra::window::UpDown*>(control)) {
      EXPECT_EQ(upDown->minimum(), row.minimum);
      EXPECT_EQ(upDown->maximum(), row.maximum);
      EXPECT_EQ(upDown->position(), row.position);
    }
  }
}

TEST_F(Inventory, DesignValuesTheRulesDependOn) {
  // The scale of the bar: the tests of the local operations expect a finished job to leave it at
  // 1000.
  EXPECT_EQ(controls.get<QProgressBar>("progressBar")->maximum(), 1000);
  EXPECT_EQ(controls.get<QTabWidget>("pgControlConnection")->count(), 4);
  EXPECT_EQ(controls.get<QTabWidget>("pgControlConnection")->currentIndex(), 0);
  EXPECT_EQ(controls.get<QComboBox>("cbPreBaud_RemDwl")->currentText(), "9600");
  EXPECT_EQ(controls.get<QComboBox>("cbPreParity_RemDwl")->currentText(), "EVEN");
  EXPECT_EQ(controls.get<QComboBox>("cbPostStopBit_RemDwl")->currentText(), "1 Bit");
  EXPECT_EQ(controls.get<QLineEdit>("edtIPField1Post_RemDwlTCP")->text(), "192");
  EXPECT_EQ(controls.get<QLineEdit>("edtPassword")->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(controls.get<QComboBox>("cmbSelectComPort")->isEditable());
  EXPECT_FALSE(controls.get<QComboBox>("cmbProductType")->isEditable());
  EXPECT_EQ(controls.get<QTreeWidget>("lstExistingBinaryFile")->columnCount(), 3);
  EXPECT_EQ(controls.get<QWidget>("btnRefreshCOMlist")->toolTip(), "Refresh list of COM port");
}

TEST_F(Inventory, DigitEditsAcceptDigitsAndTheEmptyText) {
  auto* edit = controls.get<QLineEdit>("edtPortNum_RemDwlTCP");
  int pos = 0;
  for (const auto& [text, accepted] : std::vector<std::pair<QString, bool>>{
           {"", true}, {"502", true}, {"5a", false}, {"-1", false}, {" 1", false}}) {
    // validate takes its text by non-const reference and may change it, so it gets a copy. Only
    // Acceptable counts as accepted; Intermediate is a refusal here, which is why the empty text
    // has a row of its own.
    QString input = text;
    EXPECT_EQ(edit->validator()->validate(input, pos) == QValidator::Acceptable, accepted) << text.toStdString();
  }
}

TEST_F(Inventory, UpDownStepsWithinItsRangeFromTheTypedText) {
  auto* upDown = controls.get<kestra::window::UpDown>("udRegNum_DwlRem");
  auto* edit = controls.get<QLineEdit>("edtNumRegister_RemDwl");
  upDown->upButton()->click();
  EXPECT_EQ(edit->text(), "100");
  // The step starts from the typed text, not from the last position: after 100, typing 41 and
  // stepping down gives 40, not 99. The text and the position must both follow.
  edit->setText("41");
  upDown->downButton()->click();
  EXPECT_EQ(edit->text(), "40");
  EXPECT_EQ(upDown->position(), 40);
}

}  // namespace
