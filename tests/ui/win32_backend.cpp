// The contract against the native controls: each case gets a window of its own with one control
// of each kind, and acts on them with the messages the system sends when the operator clicks or
// types.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/win32/win32_loop.h"
#include "tests/ui/contract_instantiation.h"
#include "ui/win32/menus.h"
#include "ui/win32/native_controls.h"

namespace tikla::ui::contract {
namespace {

using namespace tikla::ui::win32;
using tikla::win32::UniqueFont;
using tikla::win32::widenAnsi;

// Top-level window for the controls. It hands menu commands to the attached popup menu, and leaves
// every other message, or a command the menu does not take, to the default handling.
class Host final : public WindowBase {
 public:
  explicit Host(EventLoop& loop) : WindowBase(loop) {
    create(L"TiklaContractHost", L"Contract", WS_OVERLAPPEDWINDOW, 0, 600, 400, nullptr);
  }
  // Set by the backend once the menu exists; while null, menu commands fall through.
  Win32PopupMenu* menu = nullptr;

 protected:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // An lParam of 0 marks a command from a menu rather than a control's notification, which
    // carries the control's handle.
    if (message == WM_COMMAND && lParam == 0 && menu && menu->command(LOWORD(wParam))) return 0;
    return WindowBase::handleMessage(message, wParam, lParam);
  }
};

UniqueFont courier() {
  LOGFONTW font{};
  // A negative height asks for a character height of 12 pixels rather than a cell height.
  font.lfHeight = -12;
  lstrcpynW(font.lfFaceName, L"Courier New", LF_FACESIZE);
  return UniqueFont(CreateFontIndirectW(&font));
}

// Presses and releases the left button at a point of the window's client area.
void clickAt(HWND hwnd, int x, int y) {
  // Sent rather than posted, so the control has handled both before clickAt returns and the caller
  // can check the result at once.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

RECT rowRect(HWND list, int row) {
  RECT rect{};
  // If the row does not exist the message fails and the rectangle stays all zero.
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return rect;
}

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    // Errors thrown in handlers are collected, not raised; the destructor expects none when the
    // case ends.
    loop_.setErrorHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
    // Done before any command can arrive, so the host finds the menu.
    host_.menu = &menu_;
    button_.place(10, 10, 80, 25);
    checkBox_.place(100, 10, 120, 17);
    edit_.place(10, 40, 150, 21);
    spin_.place(170, 40, 80, 22);
    list_.place(10, 70, 150, 100);
    checkList_.place(170, 70, 150, 100);
    label_.place(330, 10, 100, 13);
    link_.place(330, 30, 100, 13);
    // Room for about 40 characters of the pane's font, besides its border and scroll bar.
    const HDC dc = GetDC(memo_.hwnd());
    const HGDIOBJ old = SelectObject(dc, memoFont_.get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(memo_.hwnd(), dc);
    // With an average width of 7 pixels: 280 plus the scroll bar's width plus 10.
    memo_.place(10, 180, 40 * metrics.tmAveCharWidth + GetSystemMetrics(SM_CXVSCROLL) + 10, 150);
  }
  ~Win32Backend() override { EXPECT_THAT(errors_, ::testing::IsEmpty()); }

  Button& button() override { return button_; }
  CheckBox& checkBox() override { return checkBox_; }
  Edit& edit() override { return edit_; }
  SpinEdit& spinEdit() override { return spin_; }
  ListBox& listBox() override { return list_; }
  CheckListBox& checkListBox() override { return checkList_; }
  Memo& memo() override { return memo_; }
  StatusBar& statusBar() override { return statusBar_; }
  Label& label() override { return label_; }
  LinkLabel& link() override { return link_; }
  MenuItem& menuItem() override { return item_; }

  void click(Button&) override { SendMessageW(button_.hwnd(), BM_CLICK, 0, 0); }
  void click(CheckBox&) override { SendMessageW(checkBox_.hwnd(), BM_CLICK, 0, 0); }
  // A point just inside the top left corner, on the link's text.
  void click(LinkLabel&) override { clickAt(link_.hwnd(), 2, 2); }
  void type(Edit&, const std::string& text) override { setText(edit_.hwnd(), text); }
  void type(SpinEdit&, const std::string& text) override { setText(spin_.hwnd(), text); }
  void leave(Edit&) override { moveFocus(edit_.hwnd()); }
  void leave(SpinEdit&) override { moveFocus(spin_.hwnd()); }
  // The field takes the focus, then the button.
  void moveFocus(HWND field) {
    SetFocus(field);
    SetFocus(button_.hwnd());
  }
  void clickRow(ListBox&, int row) override {
    const RECT r = rowRect(list_.hwnd(), row);
    // 20 pixels into the row, halfway down it.
    clickAt(list_.hwnd(), r.left + 20, (r.top + r.bottom) / 2);
  }
  void clickRow(CheckListBox&, int row) override {
    const RECT r = rowRect(checkList_.hwnd(), row);
    // Past the check box, so the row is selected without toggling its check.
    clickAt(checkList_.hwnd(), r.left + checkList_.checkWidth() + 20, (r.top + r.bottom) / 2);
  }
  void toggleCheck(CheckListBox&, int row) override {
    const RECT r = rowRect(checkList_.hwnd(), row);
    // 4 pixels in lands on the check box itself.
    clickAt(checkList_.hwnd(), r.left + 4, (r.top + r.bottom) / 2);
  }
  void choose(MenuItem&) override {
    // Takes the same path as a chosen menu item, through Host to the popup menu.
    SendMessageW(host_.hwnd(), WM_COMMAND, MAKEWPARAM(item_.id(), 0), 0);
  }

 private:
  static void setText(HWND edit, const std::string& text) {
    // The wide temporary lives until the end of the full expression, so the pointer stays valid
    // throughout SendMessageW.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widenAnsi(text).c_str()));
  }

  std::vector<std::string> errors_;
  // Members are built in order: the loop before the host, the host and tooltips before the site,
  // and the site before each control.
  Win32Loop loop_;
  Host host_{loop_};
  Tooltips tooltips_{host_.hwnd()};
  // A stock object, which needs no deletion.
  HFONT font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  UniqueFont memoFont_ = courier();
  ControlSite site_{host_.hwnd(), loop_, tooltips_, font_};
  Win32Button button_{site_, 1, "Button"};
  Win32CheckBox checkBox_{site_, 2, "Check"};
  Win32Edit edit_{site_, 3};
  Win32SpinEdit spin_{site_, 4, 5, 1, 999999, 60};
  Win32ListBox list_{site_, 6};
  Win32CheckListBox checkList_{site_, 7};
  Win32Memo memo_{site_, 8, memoFont_.get()};
  Win32Label label_{site_, 9, "Label"};
  Win32LinkLabel link_{site_, 10, "www.example.com", font_};
  Win32PopupMenu menu_{host_.hwnd()};
  // Points at the item the menu holds, so it must come after menu_.
  Win32MenuItem& item_ = *menu_.add(100, "Item");
  Win32StatusBar statusBar_{site_, 11};
};

std::unique_ptr<Backend> makeWin32() {
  // Common controls are registered before any control is created.
  RegisterCommonControls();
  return std::make_unique<Win32Backend>();
}

}  // namespace

TIKLA_CONTRACT_BACKEND(Win32, makeWin32)

}  // namespace tikla::ui::contract
