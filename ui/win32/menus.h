#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "ui/win32/window_base.h"

namespace tikla::ui::win32 {

class Win32PopupMenu;

// An item of a popup menu, known by its command identifier.
class Win32MenuItem final : public MenuItem {
 public:
  Win32MenuItem(HMENU menu, int id) : menu_(menu), id_(id) {}
  std::string caption() const override;
  void setCaption(const std::string& caption) override;
  bool checked() const override;
  void setChecked(bool checked) override;
  int id() const { return id_; }

 private:
  HMENU menu_;
  int id_;
};

// A context menu of the window `owner`. Its items are chosen with the mouse while it is open, or
// by a WM_COMMAND with their identifier sent to the owner at any time.
class Win32PopupMenu final : public PopupMenu {
 public:
  explicit Win32PopupMenu(HWND owner);
  // Appends an item ("-" is a separator, which has no wrapper).
  Win32MenuItem* add(int id, const std::string& caption);
  void popup(int screenX, int screenY) override;
  // Fires the item's onClick; false when the identifier is not one of this menu's.
  bool command(int id);
  HMENU handle() const { return menu_.get(); }

 private:
  HWND owner_;
  tikla::win32::UniqueMenu menu_;
  std::vector<std::unique_ptr<Win32MenuItem>> items_;
};

// The system's file-save dialog for text files, owned by the window.
class Win32SaveDialog final : public SaveDialog {
 public:
  explicit Win32SaveDialog(HWND owner) : owner_(owner) {}
  std::optional<std::string> execute(const std::string& initialFolder) override;

 private:
  HWND owner_;
};

}  // namespace tikla::ui::win32
