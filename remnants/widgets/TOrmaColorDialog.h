#pragma once
// The colour row's dialog: the colour list by name with its swatches; the colour text is the
// chosen entry's id in decimal, and a text that names an entry (by id or by name) preselects it.
#include <QDialog>

#include "remnants/Colororma.h"
#include "remnants/widgets/PropGridRows.h"

class QListWidget;

namespace remnants {

class TOrmaColorDialog : public QDialog, public PropColorDialog {
 public:
  TOrmaColorDialog(QWidget* parent, const OrmaColorList& colours);

  void setColorText(const Varnu::Str& text) override;
  Varnu::Str colorText() const override;
  bool execute() override { return exec() == QDialog::Accepted; }

  QListWidget* list() const { return list_; }

 private:
  OrmaColorList colours_;
  QListWidget* list_;
};

}  // namespace remnants
