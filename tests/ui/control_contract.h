#pragma once

#include <memory>
#include <string>

#include "app/controls.h"

// One set of controls of a backend, and the operator's actions on them as that backend receives
// them (a native click, typing, a click on a row), so that one table of cases checks that every
// backend keeps the contract of app/controls.h.
namespace tikla::ui::contract {

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Button& button() = 0;
  virtual CheckBox& checkBox() = 0;
  virtual Edit& edit() = 0;
  // Bounds 1 to 999 999, showing 60.
  virtual SpinEdit& spinEdit() = 0;
  virtual ListBox& listBox() = 0;
  virtual CheckListBox& checkListBox() = 0;
  // About 40 characters wide.
  virtual Memo& memo() = 0;
  virtual Label& label() = 0;
  virtual LinkLabel& link() = 0;
  // Three empty parts.
  virtual StatusBar& statusBar() = 0;
  // An item of a popup menu, captioned "Item".
  virtual MenuItem& menuItem() = 0;

  virtual void click(Button& button) = 0;
  virtual void click(CheckBox& box) = 0;
  virtual void click(LinkLabel& link) = 0;
  virtual void type(Edit& edit, const std::string& text) = 0;
  virtual void type(SpinEdit& edit, const std::string& text) = 0;
  // The operator moves on from the field (it had the focus, another control takes it).
  virtual void leave(Edit& edit) = 0;
  virtual void leave(SpinEdit& edit) = 0;
  // A click on the row's text.
  virtual void clickRow(ListBox& list, int row) = 0;
  virtual void clickRow(CheckListBox& list, int row) = 0;
  // A click on the row's check box.
  virtual void toggleCheck(CheckListBox& list, int row) = 0;
  virtual void choose(MenuItem& item) = 0;
};

using BackendFactory = std::unique_ptr<Backend> (*)();

}  // namespace tikla::ui::contract
