#pragma once
// The rules behind the product combo of the main window, as plain functions: the lookup of a
// product by its display name, which actions, connection pages and options the chosen product
// allows, its description lines, its folders and the program files stored for it. The window
// applies the results to its controls.
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Product.h"
#include "framework/Str.h"

// Window texts of the lookup: English defaults here; the main window puts in their
// translations when it is built.
extern Varnu::Str STR_MSG_SELECT_A_PRODUCT;
extern Varnu::Str STR_MSG_PRODUCT_NOT_FOUND;

// A copy of the first product, enabled or not, whose display name equals the name exactly.
// Throws an unlogged Varnu::Excpt "Select a product!" for an empty name and "Product not
// found!" when no product has it.
Product findProduct(const std::vector<Product>& products, const Varnu::Str& displayName);

// findProduct of the combo's chosen item.
Product getSelectedProduct(const ProductList& list);

enum class Action { download, downloadPages, upload, downloadWeb };

// Everything the product-change handler sets from the chosen product, the selected action and
// the operation level.
struct ProductControls {
  Action action;                 // the web action gives way to Download when it is hidden
  bool webActionVisible;         // "Download WebSite"
  bool remoteTabVisible;         // "Remote Download"
  bool remoteTcpTabVisible;      // "Remote Download - TCP"
  bool remoteOldTabVisible;      // "RemoteOLD": never shown
  bool uploadTargetVisible;      // the upload-target panel
  bool localPortEnabled;         // COM port choice, its refresh button and "Full Download"
  bool showReportEnabled;        // "Show Report After Download"
  bool retryCountVisible;        // the retry counter
  bool checkFlashEnabled;        // "Check flash after download"
  bool programModeVisible;       // "Program Mode"; when hidden the window selects "Auto"
};

ProductControls productControls(const Product& product, Action selected, int operationLevel);

// The operation level that shows advanced controls: the DWORD "operation" under
// HKEY_CURRENT_USER\Software\Tavrix\Kestra, read anew at every call; 0 when the key or the
// value is missing or not a DWORD.
int operationLevel();

// The description cut at every line feed; the piece after the last one counts even when empty.
std::vector<Varnu::Str> descriptionLines(const Varnu::Str& description);

// exeDir (with its trailing separator) + "..\Products\" + the product's folder name.
Varnu::Str productFolder(const Varnu::Str& exeDir, const Product& product);
// exeDir + "..\Images\Jpg\" + the product's picture file.
Varnu::Str picturePath(const Varnu::Str& exeDir, const Product& product);

// One row of the list of stored program files.
struct ProgramFileRow {
  Varnu::Str controller;  // the product's display name
  Varnu::Str version;     // the first folder below the product folder, or the file's own name
  Varnu::Str path;        // full path
};

// Every "*.bin" and "*.tvxb" file below the folder (letter case ignored), as the recursive
// file search finds them (only folders without sub-folders are listed), in ascending order of
// their paths. A missing folder gives no rows.
std::vector<ProgramFileRow> listExistingBinaryFiles(const Varnu::Str& folder, const Varnu::Str& displayName);

// The part of a path after its last separator ('\' or '/').
Varnu::Str fileNamePart(const Varnu::Str& path);
