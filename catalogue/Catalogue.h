#pragma once
// Reading the catalogue file "hwconfig.xml" into the product list and the product combo.
#include <functional>
#include <vector>

#include "catalogue/Product.h"
#include "framework/Str.h"
#include "framework/XMLDoc.h"

// What the main window keeps of the catalogue: every product in catalogue order, enabled or
// not, and the combo's items (the display names of the enabled products) with the chosen one.
struct ProductList {
  std::vector<Product> products;
  std::vector<Varnu::Str> comboItems;
  int comboIndex = -1;  // -1: nothing chosen

  // The chosen item's text, empty while nothing is chosen.
  Varnu::Str comboText() const;
};

// Run after the catalogue has chosen the first product, as a combo change would run it.
using ProductChangeHandler = std::function<void()>;

// Checks the version and appends the products of the catalogue's root element to the list and
// the enabled ones' names to the combo (neither is emptied first); then chooses the first item,
// when there is one, and runs the handler. Throws a logged Varnu::Excpt on a missing or
// unsupported version and lets the products' and the handler's exceptions through; what was
// read before an exception stays in the list.
void loadData(Varnu::XMLElement root, ProductList& list, const ProductChangeHandler& productChanged);

// Loads the catalogue file and reads it with loadData. Every failure is shown in one error box
// (through showError) and gives false; nothing is thrown.
bool openHwConfig(const Varnu::Str& path, ProductList& list, const ProductChangeHandler& productChanged);
