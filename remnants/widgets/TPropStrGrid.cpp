/*
 * Runs a two-column table of captions and values whose editors are separate widgets laid over the
 * value cells. They are normally children of the grid's parent, so the grid itself has to move,
 * clip, hide and delete them. Rows enter through operator<<, and rows_, rowControls_ and the table
 * share one row index; currentRow_ names the row whose editor is open. Keys, wheel and presses
 * lead to ctrlShow, which closes the old row and opens the new one, and clear takes everything
 * down again.
 */
#include "remnants/widgets/TPropStrGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <utility>

#include "framework/Log.h"
#include "remnants/widgets/QtText.h"
#include "remnants/widgets/TSpinGaugeEdit.h"

namespace remnants {

namespace {

constexpr int kDefaultColWidth = 120;
constexpr int kDefaultRowHeight = 21;
constexpr int kPageRows = 5;

}  // namespace

// Static, so shared by all grids and kept after one is destroyed: selectFirst can reopen the row
// of the same name in the next grid.
Varnu::Str TPropStrGrid::lastRowSelected;
const Varnu::Str TPropStrGrid::checkedText("1");

TPropStrGrid::TPropStrGrid(QWidget* owner)
    : QTableWidget(owner), form_(owner && owner->isWindow() ? owner : nullptr) {
  setColumnCount(2);
  // A grid has at least one row, as the string grid it stands for.
  setRowCount(1);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setMinimumSectionSize(0);
  horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
  verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (form_) form_->setMinimumWidth(kDefaultColWidth + 60);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { resizeRows(); });
  connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { resizeRows(); });
}

// The current editor hides until it is shown again; the controls of every row move with their cells.
void TPropStrGrid::scrolled() {
  setCtrlVisible(false);
  resizeRows();
}

// The controls lie on the grid's parent: where the grid moves or changes size, they follow.
bool TPropStrGrid::event(QEvent* event) {
  if (event->type() == QEvent::Move) resizeRows();
  return QTableWidget::event(event);
}

void TPropStrGrid::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  resizeRows();
}

TPropStrGrid::~TPropStrGrid() {
  clear();
  // What is left here are controls added outside a row. A QPointer is null if the parent has
  // already deleted its control, and deleting null does nothing.
  for (const QPointer<QWidget>& control : controls_) delete control.data();
}

QWidget* TPropStrGrid::editorParent() { return parentWidget() ? parentWidget() : this; }

void TPropStrGrid::own(QWidget* control) { controls_.push_back(control); }

// The control starts hidden because it has no place yet. own records it, which is how operator<<
// learns what a row created.
template <class Control>
Control* TPropStrGrid::addControl() {
  auto* control = new Control(editorParent());
  control->hide();
  own(control);
  return control;
}

void TPropStrGrid::addDlg(QPushButton*& button, QLineEdit*& edit) {
  button = addControl<QPushButton>();
  edit = addControl<QLineEdit>();
}

void TPropStrGrid::addTime(QDateTimeEdit*& picker) {
  picker = addControl<QDateTimeEdit>();
  // The time rows compute in UTC too; another zone here would shift the time shown.
  picker->setTimeSpec(Qt::UTC);
  picker->setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat));
}

void TPropStrGrid::addDate(QDateTimeEdit*& picker) {
  picker = addControl<QDateTimeEdit>();
  picker->setTimeSpec(Qt::UTC);
  picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
}

void TPropStrGrid::addChk(QCheckBox*& box) {
  box = addControl<QCheckBox>();
  box->setAutoFillBackground(true);
  box->setBackgroundRole(QPalette::Base);
  box->setText(QStringLiteral("    "));
  box->show();
}

void TPropStrGrid::addMaskEdit(QLineEdit*& edit) { edit = addControl<QLineEdit>(); }
void TPropStrGrid::addEdit(QLineEdit*& edit) { edit = addControl<QLineEdit>(); }
void TPropStrGrid::addSpin(TSpinGaugeEdit*& spin) { spin = addControl<TSpinGaugeEdit>(); }

void TPropStrGrid::addCombo(QComboBox*& combo) {
  combo = addControl<QComboBox>();
  combo->setEditable(false);
}

void TPropStrGrid::setCell(int row, int column, const Varnu::Str& text) {
  auto* item = this->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    if (column == 0) {
      item->setFlags(Qt::ItemIsEnabled);
      item->setBackground(palette().color(QPalette::Button));
    }
    setItem(row, column, item);
  }
  item->setText(toQString(text));
}

void TPropStrGrid::initRow(int index, PropGridRow* row) {
  setCell(index, 0, row->caption);
  setCell(index, 1, row->getValue());
  row->added = 1;
  row->index = index;
  row->grid = this;
}

void TPropStrGrid::operator<<(PropGridEditorRow* row) {
  const int n = static_cast<int>(rows_.size());
  if (n > 0) setRowCount(rowCount() + 1);
  // controls_ serves as a collecting tray: createControls appends to it, and what lies past the
  // old size moves to this row's own list. A dialog row adds 2 controls, and the resize takes
  // those 2 out again.
  const std::size_t before = controls_.size();
  row->createControls(*this);
  std::vector<QPointer<QWidget>> made(controls_.begin() + static_cast<std::ptrdiff_t>(before), controls_.end());
  controls_.resize(before);
  initRow(n, row);
  // setUp needs the index and grid pointer that initRow sets. The row joins rows_ only afterwards,
  // so a resizeRows during set-up does not reach a half-prepared row.
  row->setUp(*this);
  rowControls_.push_back(std::move(made));
  rows_.push_back(row);
  adjustForm();
  row->resize();
}

void TPropStrGrid::operator<<(PropGridRow* row) {
  if (!row) return;
  if (!rows_.empty()) setRowCount(rowCount() + 1);
  initRow(static_cast<int>(rows_.size()), row);
  // An empty entry keeps rowControls_ in step with rows_. The pointer's static type picks the
  // overload, so an editor row passed as PropGridRow* would land here and get no controls.
  rowControls_.emplace_back();
  rows_.push_back(row);
}

QRect TPropStrGrid::inParent(const QRect& viewportRect) const {
  const QWidget* parent = parentWidget() ? parentWidget() : this;
  return viewportRect.translated(viewport()->mapTo(parent, QPoint(0, 0)));
}

QRect TPropStrGrid::valueCellInParent(int row) const { return inParent(visualRect(model()->index(row, 1))); }

// The grid does not clip what lies on its parent: a control is cut at the grid's left and right
// edges, and hidden while its cell is not wholly in sight from top to bottom.
void TPropStrGrid::placeInCell(QWidget* control, int row, const QRect& wanted) const {
  // With the sight at x 10 to 209, a control wanted at 150 to 249 is cut to 150 to 209. A cell
  // reaching one pixel below the bottom edge hides it.
  const QRect sight = inParent(viewport()->rect());
  const QRect cell = valueCellInParent(row);
  const QRect shown = wanted & sight;
  const bool inSight = cell.top() >= sight.top() && cell.bottom() <= sight.bottom() && !shown.isEmpty();
  if (inSight) control->setGeometry(shown);
  control->setVisible(inSight);
}

void TPropStrGrid::ctrlShow(int index) {
  if (index < 0 || !hasRow(static_cast<unsigned>(index))) return;
  // Leaving comes first, while currentRow_ still names the old row. Showing the row that is
  // already current fires leaveEvent and then enterEvent for it.
  if (hasRow(currentRow_)) {
    PropGridRow* leaving = rows_[currentRow_];
    if (leaving->leaveEvent) leaving->leaveEvent(leaving);
    leaving->setCtrlVisible(false);
  }
  // This may scroll the table to bring the cell into view, so the position below has to be read
  // after it.
  setCurrentCell(index, 1);
  currentRow_ = static_cast<unsigned>(index);
  PropGridRow* row = rows_[currentRow_];
  lastRowSelected = row->name;
  // The cell's top in the grid's client area, moved into the parent, 2 pixels below the line.
  const int y = visualRect(model()->index(index, 1)).top() + viewport()->y() + this->y() + 2;
  row->setTop(y);
  row->setCtrlVisible(true);
  if (row->enterEvent) row->enterEvent(row);
}

void TPropStrGrid::setCtrlVisible(bool visible) {
  if (hasRow(currentRow_)) rows_[currentRow_]->setCtrlVisible(visible);
}

void TPropStrGrid::selectFirst() {
  const int named = lastRowSelected.empty() ? -1 : findPosName(lastRowSelected);
  // A name not found here falls back to row 0, and ctrlShow ignores the call in an empty grid.
  ctrlShow(named >= 0 ? named : 0);
}

int TPropStrGrid::findPosName(const Varnu::Str& name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // With duplicate names the first row wins.
    if (rows_[i]->name == name) return static_cast<int>(i);
  }
  return -1;
}

void TPropStrGrid::resizeRows() {
  for (PropGridRow* row : rows_) row->resize();
}

void TPropStrGrid::setText(const Varnu::Str& text) {
  // Changes only the text in the cell; the row's value stays as it is.
  if (hasRow(currentRow_)) setCell(static_cast<int>(currentRow_), 1, text);
}

void TPropStrGrid::clear() {
  if (!rows_.empty()) setCtrlVisible(false);
  // Out of the grid before anything is deleted, so that nothing a deletion sets off (a focus
  // change, a scroll) finds them; the controls go before the rows they call back.
  const std::vector<PropGridRow*> rows = std::exchange(rows_, {});
  const std::vector<std::vector<QPointer<QWidget>>> controls = std::exchange(rowControls_, {});
  currentRow_ = 0;
  for (const std::vector<QPointer<QWidget>>& made : controls) {
    for (const QPointer<QWidget>& control : made) delete control.data();
  }
  // The grid owns the rows put into it, so pointers to them held elsewhere dangle from here on.
  for (PropGridRow* row : rows) delete row;
  // Like a new grid, one empty row: a row count of 0 would put the next rows one row off.
  clearContents();
  setRowCount(1);
}

void TPropStrGrid::adjustForm() {
  if (form_) {
    // Five rows give (5 + 2) * 22 + 60 = 214 pixels.
    form_->setMinimumHeight((rowCount() + 2) * 22 + 60);
    return;
  }
  Varnu::logMessage("PropStrGrid", "TPropStrGrid::adjustForm", 801, "Error in dynamic cast to TForm*");
}

void TPropStrGrid::fireMove() {
  // moveEvent is the grid's callback for a change of row, not Qt's handler for a moved widget;
  // that case is caught in event.
  if (moveEvent && hasRow(currentRow_)) moveEvent(rows_[currentRow_]);
}

void TPropStrGrid::adjustUpDownSelection(int row) { setCurrentCell(row, 1); }

void TPropStrGrid::selectValueCell(int row) { setCurrentCell(row, 1); }

// From row 3, ctrlShow opens row 4 and the selection is then set back to 3, so the table's own
// Down step moves it to 4. On the last row nothing opens, but the selection still steps back so
// that the same key step returns to it.
void TPropStrGrid::selDown() {
  if (hasRow(currentRow_ + 1)) {
    ctrlShow(static_cast<int>(currentRow_) + 1);
    fireMove();
  }
  if (currentRow_ > 0) adjustUpDownSelection(static_cast<int>(currentRow_) - 1);
}

// The mirror of selDown: the selection ends one row below, and the table's own Up step brings it
// back.
void TPropStrGrid::selUp() {
  if (currentRow_ > 0) {
    ctrlShow(static_cast<int>(currentRow_) - 1);
    fireMove();
  }
  if (hasRow(currentRow_ + 1)) adjustUpDownSelection(static_cast<int>(currentRow_) + 1);
}

void TPropStrGrid::selHome() {
  if (rows_.empty()) return;
  ctrlShow(0);
  fireMove();
}

void TPropStrGrid::selEnd() {
  if (rows_.empty()) return;
  ctrlShow(static_cast<int>(rows_.size()) - 1);
  fireMove();
}

void TPropStrGrid::selNextPg() {
  // With 12 rows, row 3 goes to 8; from 8 there is no row 13, so the step goes to the last, 11.
  if (!hasRow(currentRow_ + kPageRows)) return selEnd();
  ctrlShow(static_cast<int>(currentRow_ + kPageRows));
  fireMove();
}

void TPropStrGrid::selPriorPg() {
  if (currentRow_ < static_cast<unsigned>(kPageRows)) return selHome();
  ctrlShow(static_cast<int>(currentRow_) - kPageRows);
  fireMove();
}

void TPropStrGrid::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // The one-row steps leave the selection one row behind; the grid's own step lands it.
    case Qt::Key_Up: selUp(); return QTableWidget::keyPressEvent(event);
    case Qt::Key_Down: selDown(); return QTableWidget::keyPressEvent(event);
    case Qt::Key_Home: selHome(); break;
    case Qt::Key_End: selEnd(); break;
    case Qt::Key_PageUp: selPriorPg(); break;
    case Qt::Key_PageDown: selNextPg(); break;
    // Opens the current row's editor again, for instance after a scroll has hidden it.
    case Qt::Key_Escape: ctrlShow(static_cast<int>(currentRow_)); break;
    default:
      if (hasRow(currentRow_) && currentRow_ != 0) rows_[currentRow_]->onkey(event->key());
      if (!event->text().isEmpty() && hasRow(currentRow_)) selectValueCell(static_cast<int>(currentRow_));
      // Other keys end here and do not reach the table's own handler, so its search by typing does
      // not start.
      return;
  }
  if (hasRow(currentRow_)) selectValueCell(static_cast<int>(currentRow_));
}

void TPropStrGrid::mousePressEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint().y());
  if (row < 0) return;
  selectValueCell(row);
  // A press on the current row only selects its value cell; no leave, enter or move event fires.
  if (hasRow(static_cast<unsigned>(row)) && static_cast<unsigned>(row) != currentRow_) {
    ctrlShow(row);
    fireMove();
  }
}

void TPropStrGrid::mouseWheelDown() {
  if (!hasRow(currentRow_ + 1)) return;
  selDown();
  // No key step follows a wheel turn, so the selection that selDown left one row behind is put
  // right here.
  selectValueCell(static_cast<int>(currentRow_));
}

void TPropStrGrid::mouseWheelUp() {
  selUp();
  if (hasRow(currentRow_)) selectValueCell(static_cast<int>(currentRow_));
}

void TPropStrGrid::wheelEvent(QWheelEvent* event) {
  event->angleDelta().y() < 0 ? mouseWheelDown() : mouseWheelUp();
  event->accept();
}

void TPropStrGrid::pressFromEditor(PropGridRow* row, bool& pressed, QWidget* control, QMouseEvent* event, bool toggle) {
  // pressed is the row's own flag, passed by reference: the first press sets it and selects the
  // row, later presses go to onreclick.
  if (pressed) {
    row->onreclick(row);
    return;
  }
  pressed = true;
  setFocus();
  if (toggle) {
    if (auto* box = qobject_cast<QCheckBox*>(control)) box->toggle();
  }
  // Turns a position inside the control into one in the viewport, which mousePressEvent expects. A
  // press at (5, 5) on a control at (131, 45), with the viewport at (11, 11), gives (125, 39): row
  // 1 in an unscrolled grid with rows 21 high.
  const QPoint at = event->position().toPoint() + control->pos() - viewport()->mapTo(editorParent(), QPoint(0, 0));
  QMouseEvent moved(event->type(), at, event->globalPosition(), event->button(), event->buttons(), event->modifiers());
  mousePressEvent(&moved);
}

}  // namespace remnants
