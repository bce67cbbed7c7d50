#pragma once
// The window's controls built from the inventory, found by name, and wired to their handlers
// under the window's control rule: a check box runs its handler on every change, a radio
// button when it becomes checked, whether the user or code made the change; a combo box, a
// page control, a report list and an edit run theirs only for the user (code that changes them
// calls the handler itself). Every handler runs guarded: an exception it lets out is shown in
// the standard exception box and never reaches Qt's event loop.
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "app/window/ControlInventory.h"

class QTabWidget;
class QTimer;

namespace kestra::window {

class ControlSet {
 public:
  // The labels, by name, whose texts are cut to their room rather than widening it, and where.
  using ElidingLabels = std::map<std::string_view, Qt::TextElideMode>;

  // Builds every control of the rows; components without a place (timers) belong to root.
  ControlSet(QWidget* root, std::span<const ControlSpec> rows, const ElidingLabels& elidingLabels = {});

  QObject* find(std::string_view name) const;
  template <class T>
  T* get(std::string_view name) const {
    return dynamic_cast<T*>(find(name));
  }
  const ControlSpec& spec(std::string_view name) const;
  std::span<const ControlSpec> rows() const { return rows_; }
  // A file dialog's filter ("description|pattern|..."), which the window may replace.
  QString& filter(std::string_view dialog);

  void on(std::string_view name, std::function<void()> handler);

  // Page changes made by code run no handler, and neither does the move Qt makes when the
  // current page's tab is hidden.
  void setActivePage(std::string_view pageControl, int index);
  void setTabShown(std::string_view tabSheet, bool shown);
  bool tabShown(std::string_view tabSheet) const;

 private:
  QWidget* build(const ControlSpec& row, QWidget* parent);
  QWidget* container(std::string_view name, QWidget* root) const;
  QTabWidget* pagesOf(std::string_view tabSheet) const;
  void watchFocusOut(QWidget* edit, std::function<void()> handler);

  std::span<const ControlSpec> rows_;
  ElidingLabels elidingLabels_;
  std::map<std::string, QObject*, std::less<>> objects_;
  std::map<std::string, QString, std::less<>> filters_;
  bool codeChangesPage_ = false;
};

// Runs a handler and shows what it throws in the standard exception box.
void runGuarded(const std::function<void()>& handler);

}  // namespace kestra::window
