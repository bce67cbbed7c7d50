/*
 * Turns the inventory rows into Qt widgets and timers and keeps them by name; a file dialog is
 * kept only as its filter text. The constructor walks the rows once, in order, so a parent and an
 * up-down's edit must stand before the rows that refer to them. Later calls reach the object
 * through find and get, and its row through spec, which is how on chooses the signal to listen to.
 * The rows are viewed, not copied, so their storage must outlive the set.
 */
#include "app/window/ControlSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <stdexcept>

#include "app/window/Controls.h"
#include "app/window/QtText.h"
#include "app/window/WindowDialogs.h"
#include "platform/Utf8.h"

namespace kestra::window {
namespace {

QString qtext(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
QString qname(std::string_view name) { return QString::fromUtf8(name.data(), qsizetype(name.size())); }

QWidget* makeEdit(const ControlSpec& row, QWidget* parent) {
  auto* edit = new QLineEdit(qtext(row.caption), parent);
  if (row.has(digitsOnly)) {
    edit->setValidator(new DigitsValidator(edit));
    // Room for six digits: the longest number these edits take is a port.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
  }
  if (row.has(password)) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QWidget* makeElidingLabel(const ControlSpec& row, Qt::TextElideMode mode, QWidget* parent) {
  auto* label = new ElidingLabel(mode, parent);
  label->setText(qtext(row.caption));
  return label;
}

QWidget* makeCombo(const ControlSpec& row, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (std::u16string_view item : row.items) combo->addItem(qtext(item));
  // The box has a line edit only once it is editable, so the validator must come after
  // setEditable. NoInsert keeps Enter from adding the typed text to the list.
  if (row.kind == Kind::comboEdit) {
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setValidator(new UpperCaseValidator(combo));
  }
  // Set after the items, because adding the first one to an empty box selects it; an itemIndex of
  // -1 then leaves nothing chosen.
  combo->setCurrentIndex(row.itemIndex);
  return combo;
}

QWidget* makeReportList(const ControlSpec& row, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  QStringList columns;
  for (std::u16string_view column : row.items) columns << qtext(column);
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A path too long for its column keeps its file name in sight.
  list->setTextElideMode(Qt::ElideMiddle);
  return list;
}

QWidget* makeFlatButton(const ControlSpec& row, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  if (row.caption.empty())
    button->setIcon(button->style()->standardIcon(QStyle::SP_BrowserReload));
  else
    button->setText(qtext(row.caption));
  return button;
}

QWidget* makeFrame(QFrame::Shape shape, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(shape);
  frame->setFrameShadow(QFrame::Raised);
  return frame;
}

QWidget* makeWidget(const ControlSpec& row, QWidget* parent) {
  const QString caption = qtext(row.caption);
  switch (row.kind) {
    case Kind::label: return plainLabel(new QLabel(caption, parent));
    case Kind::edit: return makeEdit(row, parent);
    case Kind::memo: {
      auto* memo = new QPlainTextEdit(parent);
      memo->setReadOnly(true);
      memo->setFrameShape(QFrame::NoFrame);
      memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return memo;
    }
    case Kind::comboList:
    case Kind::comboEdit: return makeCombo(row, parent);
    case Kind::checkBox: {
      auto* box = new QCheckBox(caption, parent);
      box->setChecked(row.has(checked));
      return box;
    }
    case Kind::radioButton: {
      auto* radio = new RadioButton(parent);
      radio->setText(caption);
      // The button already has its parent, so checking it clears the radio buttons built there
      // before it: of two checked rows under one parent, the later stays checked.
      radio->setChecked(row.has(checked));
      return radio;
    }
    case Kind::button:
    case Kind::pictureButton: return new QPushButton(caption, parent);
    case Kind::flatButton: return makeFlatButton(row, parent);
    case Kind::panel: return makeFrame(QFrame::StyledPanel, parent);
    case Kind::groupBox: return new QGroupBox(caption, parent);
    case Kind::pageControl: return new QTabWidget(parent);
    case Kind::tabSheet: {
      auto* sheet = new QWidget(parent);
      // The parent must be a page control. addTab moves the sheet into the tab widget's inner
      // stack, and the order of the rows becomes the order of the tabs.
      qobject_cast<QTabWidget*>(parent)->addTab(sheet, caption);
      return sheet;
    }
    case Kind::reportList: return makeReportList(row, parent);
    case Kind::image: return plainLabel(new QLabel(parent));
    case Kind::bevel: return makeFrame(QFrame::Box, parent);
    case Kind::gauge: {
      auto* bar = new QProgressBar(parent);
      // The design's gauge is navy; styles fill the bar in the highlight colour.
      QPalette palette = bar->palette();
      palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
      bar->setPalette(palette);
      bar->setRange(row.minimum, row.maximum);
      bar->setValue(row.minimum);
      return bar;
    }
    default: throw std::logic_error("no widget for this kind");
  }
}

}  // namespace

void runGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    showExceptionBox(Varnu::Str(platform::utf8ToUtf16(error.what())));
  } catch (...) {
    showExceptionBox(Varnu::Str());
  }
}

ControlSet::ControlSet(QWidget* root, std::span<const ControlSpec> rows, const ElidingLabels& elidingLabels)
    : rows_(rows), elidingLabels_(elidingLabels) {
  for (const ControlSpec& row : rows) {
    // A dialog gets no object: find throws for its name, while spec and filter know it.
    if (row.kind == Kind::openDialog) {
      filters_.emplace(std::string(row.name), qtext(row.caption));
      continue;
    }
    // A timer hangs on the root, whatever its parent column says, and is not started here. For
    // other rows container throws if the named parent has not been built yet.
    QObject* object = row.kind == Kind::timer ? static_cast<QObject*>(new QTimer(root)) : build(row, container(row.parent, root));
    object->setObjectName(qname(row.name));
    // emplace keeps the first object when a name occurs twice, and spec also returns the first
    // row, so the two stay in step.
    objects_.emplace(std::string(row.name), object);
  }
}

// A name in elidingLabels_ gives an eliding label whatever the row's kind, up-downs excepted. Hint
// and flags are applied afterwards, alike for every widget.
QWidget* ControlSet::build(const ControlSpec& row, QWidget* parent) {
  QWidget* widget = nullptr;
  if (row.kind == Kind::upDown)
    widget = new UpDown(parent, get<QLineEdit>(row.buddy), row.minimum, row.maximum, row.position);
  else if (const auto eliding = elidingLabels_.find(row.name); eliding != elidingLabels_.end())
    widget = makeElidingLabel(row, eliding->second, parent);
  else
    widget = makeWidget(row, parent);
  if (!row.hint.empty()) widget->setToolTip(qtext(row.hint));
  // The tab widget shows and hides its sheets itself as pages change, and hiding a sheet would not
  // take its tab away; setTabShown does that.
  if (row.has(hidden) && row.kind != Kind::tabSheet) widget->setVisible(false);
  if (row.has(disabled)) widget->setEnabled(false);
  return widget;
}

// The filter is a child of the edit and goes when the edit goes. It returns false, so the edit
// still handles the event after the handler has run.
void ControlSet::watchFocusOut(QWidget* edit, std::function<void()> handler) {
  struct FocusOut : QObject {
    FocusOut(QObject* owner, std::function<void()> run) : QObject(owner), run_(std::move(run)) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::FocusOut) runGuarded(run_);
      return false;
    }
    std::function<void()> run_;
  };
  edit->installEventFilter(new FocusOut(edit, std::move(handler)));
}

QWidget* ControlSet::container(std::string_view name, QWidget* root) const {
  return name.empty() ? root : get<QWidget>(name);
}

QObject* ControlSet::find(std::string_view name) const {
  const auto found = objects_.find(name);
  if (found == objects_.end()) throw std::out_of_range("no control " + std::string(name));
  return found->second;
}

const ControlSpec& ControlSet::spec(std::string_view name) const {
  for (const ControlSpec& row : rows_)
    if (row.name == name) return row;
  throw std::out_of_range("no control " + std::string(name));
}

QString& ControlSet::filter(std::string_view dialog) { return filters_.find(dialog)->second; }

// The control is the context of the connections, so they end with it. A second call for the same
// name adds a handler and leaves the earlier one in place.
void ControlSet::on(std::string_view name, std::function<void()> handler) {
  QObject* object = find(name);
  auto run = [handler] { runGuarded(handler); };
  switch (spec(name).kind) {
    case Kind::checkBox: QObject::connect(get<QCheckBox>(name), &QCheckBox::toggled, object, run); break;
    case Kind::radioButton:
      // RadioButton connects its own clearing in its constructor, before this, so the handler
      // finds the siblings already unchecked. A button being cleared also signals here, with
      // false, and is passed over.
      QObject::connect(get<QRadioButton>(name), &QRadioButton::toggled, object, [run](bool on) {
        if (on) run();
      });
      break;
    case Kind::comboList:
    case Kind::comboEdit: QObject::connect(get<QComboBox>(name), &QComboBox::activated, object, run); break;
    case Kind::pageControl:
      // currentChanged does not tell the user from code, so the flag does. The lambda holds this,
      // so the set must live as long as the tab widget can change pages.
      QObject::connect(get<QTabWidget>(name), &QTabWidget::currentChanged, object, [this, run] {
        if (!codeChangesPage_) run();
      });
      break;
    case Kind::reportList: QObject::connect(get<QTreeWidget>(name), &QTreeWidget::itemClicked, object, run); break;
    // Takes the bare handler, since the focus filter guards it itself.
    case Kind::edit: watchFocusOut(get<QWidget>(name), handler); break;
    case Kind::timer: QObject::connect(get<QTimer>(name), &QTimer::timeout, object, run); break;
    default: QObject::connect(get<QAbstractButton>(name), &QAbstractButton::clicked, object, run); break;
  }
}

// The row names the page control; the sheet's own parent widget is the stack inside it, not the
// QTabWidget.
QTabWidget* ControlSet::pagesOf(std::string_view tabSheet) const { return get<QTabWidget>(spec(tabSheet).parent); }

void ControlSet::setActivePage(std::string_view pageControl, int index) {
  // Qt emits currentChanged inside setCurrentIndex, so the flag must be up before the call and
  // down only after it.
  codeChangesPage_ = true;
  get<QTabWidget>(pageControl)->setCurrentIndex(index);
  codeChangesPage_ = false;
}

void ControlSet::setTabShown(std::string_view tabSheet, bool shown) {
  QTabWidget* pages = pagesOf(tabSheet);
  codeChangesPage_ = true;
  pages->setTabVisible(pages->indexOf(get<QWidget>(tabSheet)), shown);
  codeChangesPage_ = false;
}

bool ControlSet::tabShown(std::string_view tabSheet) const {
  QTabWidget* pages = pagesOf(tabSheet);
  return pages->isTabVisible(pages->indexOf(get<QWidget>(tabSheet)));
}

}  // namespace kestra::window
