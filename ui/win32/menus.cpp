/*
 * Wraps the native popup menus, their items and the save-file dialog for the program's abstract
 * menu and dialog interfaces. A Win32PopupMenu owns its menu handle and one Win32MenuItem per
 * non-separator item; the items read and change caption and check mark on that menu by command
 * identifier. popup() runs the menu and routes the chosen identifier to command(), the same entry
 * that fires an item's onClick for an identifier arriving by WM_COMMAND. Strings cross between
 * ANSI std::string and UTF-16 at each call.
 */
#include "ui/win32/menus.h"

#include <commdlg.h>

#include <stdexcept>

namespace tikla::ui::win32 {

using tikla::win32::narrowAnsi;
using tikla::win32::widenAnsi;

std::string Win32MenuItem::caption() const {
  wchar_t text[256] = {};
  // Captions of 256 characters or more come back cut short; the zeroed buffer turns a failed
  // lookup into an empty caption.
  GetMenuStringW(menu_, static_cast<UINT>(id_), text, 256, MF_BYCOMMAND);
  return narrowAnsi(text);
}

void Win32MenuItem::setCaption(const std::string& caption) {
  std::wstring wide = widenAnsi(caption);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = wide.data();
  SetMenuItemInfoW(menu_, static_cast<UINT>(id_), FALSE, &info);
}

bool Win32MenuItem::checked() const {
  return (GetMenuState(menu_, static_cast<UINT>(id_), MF_BYCOMMAND) & MF_CHECKED) != 0;
}

void Win32MenuItem::setChecked(bool checked) {
  CheckMenuItem(menu_, static_cast<UINT>(id_),
                MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

Win32PopupMenu::Win32PopupMenu(HWND owner) : owner_(owner), menu_(CreatePopupMenu()) {
  if (!menu_) throw std::runtime_error("Cannot create a menu");
}

Win32MenuItem* Win32PopupMenu::add(int id, const std::string& caption) {
  if (caption == "-") {
    // Separators get no wrapper, so they take no identifier and can never match in command().
    AppendMenuW(menu_.get(), MF_SEPARATOR, 0, nullptr);
    return nullptr;
  }
  // The captions carry no '&': nothing is underlined.
  AppendMenuW(menu_.get(), MF_STRING, static_cast<UINT_PTR>(id), widenAnsi(caption).c_str());
  items_.push_back(std::make_unique<Win32MenuItem>(menu_.get(), id));
  return items_.back().get();
}

void Win32PopupMenu::popup(int screenX, int screenY) {
  // TPM_RETURNCMD makes the call return the chosen identifier instead of posting WM_COMMAND, and 0
  // when the menu is dismissed, so the choice is handled right here.
  const BOOL chosen = TrackPopupMenuEx(menu_.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                       screenX, screenY, owner_, nullptr);
  if (chosen != 0) command(chosen);
}

bool Win32PopupMenu::command(int id) {
  for (const auto& item : items_) {
    // The first item with a matching identifier wins; an item without onClick still counts as
    // found.
    if (item->id() != id) continue;
    if (item->onClick) item->onClick();
    return true;
  }
  return false;
}

std::optional<std::string> Win32SaveDialog::execute(const std::string& initialFolder) {
  wchar_t file[MAX_PATH] = {};
  const std::wstring folder = widenAnsi(initialFolder);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = L"Text files (*.txt)\0*.TXT\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  // An empty folder leaves the starting folder to the system.
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrDefExt = L"txt";
  // No question before replacing a file; the program's folder stays the current one.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // A cancelled or failed dialog both give no path.
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return narrowAnsi(file);
}

}  // namespace tikla::ui::win32
