/*
 * Offers a colour list for choosing one entry and trades the choice with the caller as text. The
 * constructor builds the list, setColorText selects the entry for a given text, and colorText
 * reads the selection back after the dialog has closed.
 */
#include "remnants/widgets/TOrmaColorDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

#include "remnants/widgets/QtText.h"

namespace remnants {

TOrmaColorDialog::TOrmaColorDialog(QWidget* parent, const OrmaColorList& colours)
    : QDialog(parent), list_(new QListWidget(this)) {
  for (const OrmaColor* entry : colours) {
    // Null entries are left out of both lists, so row i stands for colours_[i]; setColorText and
    // colorText rely on that.
    if (!entry) continue;
    colours_.push_back(entry);
    const uint32_t v = entry->colourValue;
    QPixmap swatch(16, 16);
    // The GUI library's colour encoding keeps red in the low byte.
    swatch.fill(QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF));
    list_->addItem(new QListWidgetItem(QIcon(swatch), toQString(entry->name)));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(buttons);
}

void TOrmaColorDialog::setColorText(const Varnu::Str& text) {
  bool isNumber = false;
  const int id = toQString(text).toInt(&isNumber);
  // Text that parses as a number counts as an id, other text as a name. Without a match the
  // selection stays as it was.
  const int wanted = isNumber ? id : OrmaColorIdByName(colours_, text);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    if (colours_[i]->id == wanted) list_->setCurrentRow(static_cast<int>(i));
  }
}

Varnu::Str TOrmaColorDialog::colorText() const {
  const int row = list_->currentRow();
  // With nothing selected the text is empty.
  return row < 0 ? Varnu::Str() : Varnu::Str(colours_[static_cast<std::size_t>(row)]->id);
}

}  // namespace remnants
