/*
 * Walks the widgets of one window and measures each text against the room it is drawn in.
 * clippedTexts() makes one TextFitWalk, whose run() hands the visible widgets one by one to
 * checkControl(), which picks a text check by widget type and then tests the place of real
 * controls against their parents and siblings. Findings pass through report() into one shared
 * list, and an empty list means that everything fits. Sizes are read as they stand, so the window
 * must be shown and laid out before the call.
 */
#include "TextFit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>
#include <sstream>

#include "app/window/Controls.h"

namespace windowtest {
namespace {

// One object serves one walk: clippings_ is not emptied, so a second run() would return the first
// findings again.
class TextFitWalk {
 public:
  explicit TextFitWalk(QWidget* window) : window_(window) {}

  // A cut label's tool tip, asked for on the way, deletes the tip label an earlier one left among
  // the children: a widget gone by its turn is passed over.
  std::vector<Clipping> run() {
    const QList<QWidget*> children = window_->findChildren<QWidget*>();
    // The guarded pointers are made before the first check runs; a widget deleted during the walk
    // then reads as null instead of dangling.
    const std::vector<QPointer<QWidget>> widgets(children.begin(), children.end());
    // A dialog or tool tip that is a child of this window is also a window of its own. Its pos()
    // is a place on the screen, which checkInsideParents() could not add up with the others.
    for (const QPointer<QWidget>& widget : widgets)
      if (widget && widget->isVisible() && widget->window() == window_) checkControl(widget);
    return clippings_;
  }

 private:
  static std::string nameOf(const QWidget* widget) {
    const QString name = widget->objectName();
    return (name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name).toStdString();
  }

  // What a button shows: its text without the mnemonic marks.
  static QString shown(QString text) {
    // The double mark is set aside first, or the removal of single marks would take it too: "Save
    // && &Close" ends as "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
  }

  void report(const QWidget* widget, const QString& text, const std::string& fault) {
    clippings_.push_back({nameOf(widget), text.toStdString(), fault});
  }

  // An exact fit passes. With 120 needed and 96 given for "width", the fault reads "width needs
  // 120 px, has 96".
  void needs(const QWidget* widget, const QString& text, const char* what, int needed, int given) {
    if (needed <= given) return;
    std::ostringstream fault;
    fault << what << " needs " << needed << " px, has " << given;
    report(widget, text, fault.str());
  }

  // Width and height are judged apart, so one text can give two clippings.
  void fitsLine(const QWidget* widget, const QString& text, const QRect& room) {
    const QFontMetrics metrics = widget->fontMetrics();
    needs(widget, text, "width", metrics.horizontalAdvance(text), room.width());
    needs(widget, text, "height", metrics.height(), room.height());
  }

  // The first matching type wins, so a widget gets at most one text check. A line edit matches
  // none and gets only the place checks below; a scroll area gets its own check but no place
  // checks.
  void checkControl(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) checkLabel(label);
    else if (auto* box = qobject_cast<QCheckBox*>(widget)) checkIndicatorButton(box, QStyle::SE_CheckBoxContents);
    else if (auto* radio = qobject_cast<QRadioButton*>(widget)) checkIndicatorButton(radio, QStyle::SE_RadioButtonContents);
    else if (auto* push = qobject_cast<QPushButton*>(widget)) checkPushButton(push);
    else if (auto* tool = qobject_cast<QToolButton*>(widget)) checkToolButton(tool);
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) checkCombo(combo);
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) checkGroup(group);
    else if (auto* tabs = qobject_cast<QTabBar*>(widget)) checkTabs(tabs);
    else if (auto* scroll = qobject_cast<QScrollArea*>(widget)) checkScrolling(scroll);
    if (isControl(widget)) {
      checkInsideParents(widget);
      checkOverlaps(widget);
    }
  }

  void checkLabel(QLabel* label) {
    if (label->text().isEmpty()) return;
    // This comes before the width checks, because an eliding label may be narrower than its text.
    if (auto* eliding = dynamic_cast<kestra::window::ElidingLabel*>(label)) return checkEliding(eliding);
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics = label->fontMetrics();
    if (label->wordWrap()) {
      // The width is the label's own and the height practically unlimited, so the text wraps as in
      // the label. The result is wider than the room only when a piece that cannot be broken is.
      const QRect needed = metrics.boundingRect(QRect(room.topLeft(), QSize(room.width(), 100000)),
                                                int(label->alignment()) | Qt::TextWordWrap, label->text());
      needs(label, label->text(), "width of its longest word", needed.width(), room.width());
      needs(label, label->text(), "height of its wrapped lines", needed.height(), room.height());
      return;
    }
    const QStringList lines = label->text().split(u'\n');
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    needs(label, label->text(), "width", widest, room.width());
    // The first line counts with its full height and each further one with the line spacing: three
    // lines at height 16 and spacing 18 need 16 + 2 * 18 = 52 px.
    needs(label, label->text(), "height", metrics.height() + int(lines.size() - 1) * metrics.lineSpacing(), room.height());
  }

  // A label that cuts its text must show one line whole in height, and the whole text as its
  // tool tip whenever it cuts.
  void checkEliding(kestra::window::ElidingLabel* label) {
    needs(label, label->text(), "height", label->fontMetrics().height(), label->contentsRect().height());
    if (!label->elided()) return;
    QHelpEvent help(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
    // sendEvent() delivers the event before it returns, so the tip's text can be read in the next
    // statement without a mouse over the label.
    QCoreApplication::sendEvent(label, &help);
    // The tip is given as markup that shows the text as it is, so that a name never becomes markup.
    const QString tip = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
    QToolTip::hideText();
    if (tip != label->text()) report(label, label->text(), "cut without the whole text as its tool tip");
  }

  // initFrom() brings the widget's rectangle, state and font metrics but nothing of a button's
  // content, so text and icon are added by hand before the style is asked for a rectangle.
  static QStyleOptionButton buttonOption(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return option;
  }

  // The caller names the sub-element that belongs to the button's type; it leaves out the
  // indicator, so only the space beside it counts as room.
  void checkIndicatorButton(QAbstractButton* button, QStyle::SubElement contents) {
    const QStyleOptionButton option = buttonOption(button);
    fitsLine(button, shown(button->text()), button->style()->subElementRect(contents, &option, button));
  }

  void checkPushButton(QPushButton* button) {
    if (button->text().isEmpty()) return;
    const QStyleOptionButton option = buttonOption(button);
    QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // The icon and a gap of 4 px are taken off the left: with a 16 px icon, room that began at 10
    // begins at 30.
    if (!button->icon().isNull()) room.setLeft(room.left() + button->iconSize().width() + 4);
    fitsLine(button, shown(button->text()), room);
  }

  void checkToolButton(QToolButton* button) {
    if (button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    // The room is the whole button less 2 px on each side, so a button 80 px wide leaves 76 for
    // its text.
    fitsLine(button, shown(button->text()), button->rect().adjusted(2, 2, -2, -2));
  }

  // Every item, not only the chosen one: the user may choose any of them.
  void checkCombo(QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                           .adjusted(1, 0, -1, 0);
    for (int i = 0; i < combo->count(); ++i) fitsLine(combo, combo->itemText(i), room);
    // The text typed into an editable box need not be one of the items, so it is measured as well.
    if (combo->isEditable()) fitsLine(combo, combo->currentText(), room);
  }

  void checkGroup(QGroupBox* group) {
    if (group->title().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    // Only the left end of the style's rectangle is used, and the title's width is measured anew:
    // a title that starts at 9 and is 100 px wide needs a group of 109.
    needs(group, group->title(), "title's right end", label.left() + group->fontMetrics().horizontalAdvance(group->title()),
          group->width());
  }

  void checkTabs(QTabBar* tabs) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (!tabs->isTabVisible(i)) continue;
      const QRect tab = tabs->tabRect(i);
      // QRect::right() is the last pixel inside, hence the 1: a tab at 100 with width 50 has
      // right() 149 and needs a bar of 150. A tab beyond the bar's end is reported even when its
      // own text fits.
      needs(tabs, tabs->tabText(i), "tab's right end", tab.right() + 1, tabs->width());
      fitsLine(tabs, tabs->tabText(i), tab.adjusted(4, 0, -4, 0));
    }
  }

  // A window at its design size shows its whole content without scrolling.
  void checkScrolling(QScrollArea* scroll) {
    if (scroll->widget())
      needs(scroll, QString(), "content's height", scroll->widget()->minimumSizeHint().height(), scroll->viewport()->height());
  }

  // The controls a user reads or works; frames drawn around other controls are left out.
  static bool isControl(const QWidget* widget) {
    // Qt's tool tip is a private class derived from QLabel, so it is known by its class name and
    // turned away before the label test accepts it.
    if (widget->inherits("QTipLabel")) return false;
    if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
        qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
        qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QGroupBox*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTabBar*>(widget))
      return !isPartOfAnother(widget);
    // These two count as controls wherever they sit; only the types above are asked whether they
    // belong to a composite.
    return qobject_cast<const QAbstractItemView*>(widget) || dynamic_cast<const kestra::window::UpDown*>(widget);
  }

  // The inner pieces of a composite control (a combo's edit, an up-down's arrows, a list's
  // header) are the composite's business.
  static bool isPartOfAnother(const QWidget* widget) {
    // The search starts at the parent, so a composite is not taken for a piece of itself, and it
    // climbs through any number of levels.
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
      if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractItemView*>(parent) ||
          dynamic_cast<const kestra::window::UpDown*>(parent) || qobject_cast<const QPlainTextEdit*>(parent))
        return true;
    return false;
  }

  void checkInsideParents(QWidget* widget) {
    QRect place = widget->rect();
    for (QWidget* inner = widget; inner != window_; inner = inner->parentWidget()) {
      // Each step moves the rectangle into the next parent's coordinates. A control of 100x20 at
      // (50,10) in a panel of 120x40 ends at (149,29) and is reported; the climb stops at the
      // first parent it leaves.
      place.translate(inner->pos());
      QWidget* outer = inner->parentWidget();
      if (!outer->rect().contains(place)) {
        std::ostringstream fault;
        fault << "reaches outside " << nameOf(outer) << " (" << place.right() << "," << place.bottom() << " in "
              << outer->width() << "x" << outer->height() << ")";
        return report(widget, QString(), fault.str());
      }
      place = place.intersected(outer->rect());
    }
  }

  void checkOverlaps(QWidget* widget) {
    for (QObject* object : widget->parentWidget()->children()) {
      auto* sibling = qobject_cast<QWidget*>(object);
      // Comparing addresses skips the widget itself and lets each pair through once. Which of the
      // two is named in the report therefore depends on where they lie in memory.
      if (!sibling || sibling <= widget || !sibling->isVisible() || !isControl(sibling)) continue;
      if (sibling->geometry().intersects(widget->geometry()))
        report(widget, QString(), "overlaps " + nameOf(sibling));
    }
  }

  // Not owned; it must outlive the walk.
  QWidget* window_;
  std::vector<Clipping> clippings_;
};

}  // namespace

std::vector<Clipping> clippedTexts(QWidget* window) { return TextFitWalk(window).run(); }

// An empty list gives an empty string. A clipping without text, such as an overlap, is written
// without the quotes.
std::string describe(const std::vector<Clipping>& clippings) {
  std::ostringstream out;
  for (const Clipping& clipping : clippings)
    out << clipping.control << (clipping.text.empty() ? "" : " \"" + clipping.text + "\"") << ": " << clipping.fault
        << "\n";
  return out.str();
}

}  // namespace windowtest
