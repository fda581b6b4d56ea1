/*
 * Implements the native controls behind the program's abstract control interfaces, each made as a
 * child of the site's parent window. Each wrapper answers its own notifications in reflect(),
 * returning false for those it leaves to default handling, and fires its events only when the
 * operator acts on a usable control or when code really changes a value; known_ copies of the last
 * state drop repeated or echoed notifications. Tooltips shows a single tracked tip itself, driven
 * by mouse and key messages passed to relay() and by two timers on the tip window. List changes
 * switch redraw off until a callback posted to the event loop repaints once. The check list box,
 * the memo and, under Wine, buttons and spin arrows are subclassed to change how they take input.
 */
#include "ui/win32/native_controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "app/form_texts.h"

namespace tikla::ui::win32 {

using tikla::win32::narrowAnsi;
using tikla::win32::widenAnsi;

namespace {

// Unset events are skipped, so a control may change before the form wires its handlers.
void fire(const Event& event) {
  if (event) event();
}

std::out_of_range listIndexError(int row) {
  return std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
}

// WM_COMMAND carries the notification code in the high word of wParam and the control identifier
// in the low word.
WORD notifyCode(WPARAM wParam) {
  return HIWORD(wParam);
}

}  // namespace

// --- Tooltips

namespace {

// Subclass and timer identifiers only need to differ from each other; the timers live on the tip
// window so they arrive in tipProc.
constexpr UINT_PTR kTipSubclass = 0x7470;
constexpr UINT_PTR kShowTimer = 0x7471;
constexpr UINT_PTR kPopTimer = 0x7472;
constexpr UINT_PTR kTrackedTool = 1;

TOOLINFOW trackedTool(HWND owner) {
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  // A tracked, absolute tool appears only when activated and exactly at the screen point given by
  // TTM_TRACKPOSITION.
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  info.hwnd = owner;
  info.uId = kTrackedTool;
  return info;
}

}  // namespace

Tooltips::Tooltips(HWND owner) : owner_(owner) {
  tip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr));
  // Without a tip window every method below returns early and hints never show.
  if (!tip_) return;
  // Giving the tip a maximum width makes it wrap long hints onto several lines instead of one wide
  // row.
  SendMessageW(tip_.get(), TTM_SETMAXTIPWIDTH, 0, 600);
  // One tip, placed and shown by this class: the control never watches the pointer itself.
  TOOLINFOW info = trackedTool(owner_);
  // lpszText takes a writable pointer; the real text is set on each showing by showNow().
  wchar_t empty[] = L"";
  info.lpszText = empty;
  SendMessageW(tip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // The subclass data carries this object, so the timer messages reach showNow() and hide().
  SetWindowSubclass(tip_.get(), tipProc, kTipSubclass, reinterpret_cast<DWORD_PTR>(this));
}

Tooltips::~Tooltips() {
  // Removing the subclass here keeps tipProc from reaching a destroyed object; if the tip window
  // dies first, WM_NCDESTROY has removed it already.
  if (tip_) RemoveWindowSubclass(tip_.get(), tipProc, kTipSubclass);
}

void Tooltips::set(HWND tool, const std::string& text) {
  if (!tip_) return;
  // Each hint is also a tool of the control, so that it can be read from outside (accessibility
  // tools, the install test); without TTF_SUBCLASS and with no events relayed to it, the control
  // never shows it by itself.
  std::wstring wide = widenAnsi(text);
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_IDISHWND;
  info.hwnd = owner_;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = wide.data();
  // Deleting first makes set() a replacement; an empty text only deletes, leaving the control
  // without a tool.
  SendMessageW(tip_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  if (!wide.empty()) SendMessageW(tip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // texts_ pairs each hinted window with the text shown for it, searched one by one.
  auto it =
      std::find_if(texts_.begin(), texts_.end(), [tool](const auto& t) { return t.first == tool; });
  if (text.empty()) {
    if (it == texts_.end()) return;
    texts_.erase(it);
    // Clearing the hint of the window under the pointer also hides its tip and cancels a pending
    // show.
    if (current_ == tool) {
      hide();
      KillTimer(tip_.get(), kShowTimer);
      current_ = nullptr;
    }
    return;
  }
  if (it != texts_.end()) {
    it->second = wide;
    // A tip already showing for this window takes the new text at once.
    if (shown_ && current_ == tool) showNow();
    return;
  }
  texts_.emplace_back(tool, wide);
}

void Tooltips::relay(const MSG& msg) {
  if (!tip_) return;
  // Only pointer moves, presses, the wheel and keys matter; every other message passes untouched.
  switch (msg.message) {
    case WM_MOUSEMOVE:
      pointerMoved(msg.hwnd);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The operator is busy: no tip until the pointer comes back to a control.
      hide();
      KillTimer(tip_.get(), kShowTimer);
      break;
    default:
      break;
  }
}

void Tooltips::pointerMoved(HWND window) {
  // Moves inside the same window leave a pending or shown tip alone, so a tip is shown once per
  // entry into a hinted window.
  if (window == current_) return;
  hide();
  KillTimer(tip_.get(), kShowTimer);
  const bool tool = std::any_of(texts_.begin(), texts_.end(),
                                [window](const auto& t) { return t.first == window; });
  // Over a window without a hint current_ becomes null, so returning to a hinted window starts a
  // fresh delay.
  current_ = tool ? window : nullptr;
  if (current_) {
    const auto delay = SendMessageW(tip_.get(), TTM_GETDELAYTIME, TTDT_INITIAL, 0);
    // The control's own initial delay is used, kept at 1 ms or more.
    SetTimer(tip_.get(), kShowTimer, static_cast<UINT>(std::max<LRESULT>(delay, 1)), nullptr);
  }
}

void Tooltips::showNow() {
  // The pointer may have left the window since it last moved over the tool.
  POINT at{};
  // When the cursor position cannot be read, `under` is null and the tip is not shown.
  const HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
  const auto it = std::find_if(texts_.begin(), texts_.end(),
                               [this](const auto& t) { return t.first == current_; });
  // The tool may have lost its hint since the timer was set; a child window of the tool still
  // counts as over it.
  if (it == texts_.end() || (under != current_ && !IsChild(current_, under))) {
    hide();
    current_ = nullptr;
    return;
  }
  TOOLINFOW info = trackedTool(owner_);
  // Copied so the stored text is handed over through a writable pointer without touching it.
  std::wstring text = it->second;
  info.lpszText = text.data();
  SendMessageW(tip_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  // Below the pointer's arrow, where a tip usually opens.
  const int below = GetSystemMetrics(SM_CYCURSOR) * 3 / 4;
  SendMessageW(tip_.get(), TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y + below));
  SendMessageW(tip_.get(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
  shown_ = true;
  const auto pop = SendMessageW(tip_.get(), TTM_GETDELAYTIME, TTDT_AUTOPOP, 0);
  // The pop timer hides the tip after the control's usual showing time, as an untracked tip would.
  SetTimer(tip_.get(), kPopTimer, static_cast<UINT>(std::max<LRESULT>(pop, 1)), nullptr);
}

void Tooltips::hide() {
  // The pop timer is killed even when nothing shows, so a stale one cannot fire later.
  KillTimer(tip_.get(), kPopTimer);
  if (!shown_) return;
  TOOLINFOW info = trackedTool(owner_);
  SendMessageW(tip_.get(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
  shown_ = false;
}

LRESULT CALLBACK Tooltips::tipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR data) noexcept {
  auto* self = reinterpret_cast<Tooltips*>(data);
  if (message == WM_TIMER && wParam == kShowTimer) {
    // Killed first because a window timer repeats; the show timer is meant to fire once.
    KillTimer(hwnd, kShowTimer);
    self->showNow();
    return 0;
  }
  if (message == WM_TIMER && wParam == kPopTimer) {
    self->hide();
    return 0;
  }
  // The subclass is removed on the window's last message, as comctl32 subclassing requires.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, tipProc, kTipSubclass);
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// --- Pointer tracking under Wine

namespace {

bool UnderWine() {
  // Wine is recognised by ntdll exporting wine_get_version; the answer is found once and kept in
  // the static.
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

constexpr UINT_PTR kQuietSubclass = 0x7473;

// Unpressed, the control gets no WM_MOUSEMOVE at all, so hovering leaves its look alone.
LRESULT CALLBACK quietProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) noexcept {
  // Pressed, the control follows the pointer to release or keep its press.
  if (message == WM_MOUSEMOVE && GetCapture() != hwnd) return 0;
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, quietProc, kQuietSubclass);
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

void QuietenPointerTracking(HWND control) {
  // Outside Wine nothing changes; under it the subclass goes away with the control on
  // WM_NCDESTROY.
  if (UnderWine()) SetWindowSubclass(control, quietProc, kQuietSubclass, 0);
}

// --- NativeControl

template <typename Base>
NativeControl<Base>::NativeControl(const ControlSite& site, HWND hwnd) : site_(site), hwnd_(hwnd) {
  bind(hwnd_, this);
  // Without a site font the control keeps the system font; FALSE leaves redrawing to the first
  // paint.
  if (site_.font) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(site_.font), FALSE);
}

template <typename Base>
NativeControl<Base>::~NativeControl() {
  unbind(hwnd_);
}

template <typename Base>
void NativeControl<Base>::addPart(HWND part) {
  parts_.push_back(part);
}

template <typename Base>
void NativeControl<Base>::setEnabled(bool enabled) {
  EnableWindow(hwnd_, enabled);
  // Parts, such as a spin edit's arrows, follow the control's enabled state and visibility.
  for (HWND part : parts_) EnableWindow(part, enabled);
}

template <typename Base>
void NativeControl<Base>::setVisible(bool visible) {
  // SW_SHOWNA shows without activating, so making a control visible never takes the focus.
  ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
  for (HWND part : parts_) ShowWindow(part, visible ? SW_SHOWNA : SW_HIDE);
}

template <typename Base>
void NativeControl<Base>::setHint(const std::string& hint) {
  hint_ = hint;
  site_.tooltips.set(hwnd_, hint);
  // Every part gets the same hint, so the tip also appears over the arrows of a spin edit.
  for (HWND part : parts_) site_.tooltips.set(part, hint);
}

template <typename Base>
void NativeControl<Base>::place(int x, int y, int width, int height) {
  // Only the main window moves here; controls with parts, like the spin edit, override place().
  MoveWindow(hwnd_, x, y, width, height, TRUE);
}

// --- Button

Win32Button::Win32Button(const ControlSite& site, int id, const std::string& caption)
    : NativeControl(site, createChild(site.parent, WC_BUTTONW, widenAnsi(caption),
                                      WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, id)) {
  QuietenPointerTracking(hwnd());
}

bool Win32Button::reflect(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (message != WM_COMMAND || notifyCode(wParam) != BN_CLICKED) return false;
  // A click sent to a hidden or disabled button (BM_CLICK reaches it) is not the operator's.
  if (usable()) fire(onClick);
  result = 0;
  return true;
}

// --- CheckBox

Win32CheckBox::Win32CheckBox(const ControlSite& site, int id, const std::string& caption)
    : NativeControl(site, createChild(site.parent, WC_BUTTONW, widenAnsi(caption),
                                      WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, id)) {
  QuietenPointerTracking(hwnd());
}

bool Win32CheckBox::checked() const {
  return SendMessageW(hwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32CheckBox::setChecked(bool checked) {
  // known_ is the state last reported: setting the same state fires nothing, while a change from
  // code fires onClick just as a click would.
  if (checked == known_) return;
  known_ = checked;
  SendMessageW(hwnd(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  fire(onClick);
}

bool Win32CheckBox::reflect(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (message != WM_COMMAND || notifyCode(wParam) != BN_CLICKED) return false;
  result = 0;
  if (!usable()) {
    // BS_AUTOCHECKBOX has already flipped the box, so an unusable box is put back to known_
    // without firing.
    SendMessageW(hwnd(), BM_SETCHECK, known_ ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
  }
  const bool now = checked();
  // Only a real change fires, so repeated BN_CLICKED for the same state report nothing.
  if (now != known_) {
    known_ = now;
    fire(onClick);
  }
  return true;
}

// --- Labels

Win32Label::Win32Label(const ControlSite& site, int id, const std::string& caption, DWORD style)
    : NativeControl(site, createChild(site.parent, WC_STATICW, widenAnsi(caption),
                                      WS_VISIBLE | SS_LEFT | SS_NOPREFIX | style, 0, id)) {}

Win32StatusBar::Win32StatusBar(const ControlSite& site, int id)
    : hwnd_(createChild(site.parent, STATUSCLASSNAMEW, L"", WS_VISIBLE, 0, id)) {
  if (site.font) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(site.font), FALSE);
  // Three parts from the start; place() gives them their widths.
  int edges[kParts] = {100, 200, -1};
  SendMessageW(hwnd_, SB_SETPARTS, kParts, reinterpret_cast<LPARAM>(edges));
}

std::string Win32StatusBar::text(int part) const {
  // Parts outside 0..kParts-1 read as empty.
  if (part < 0 || part >= kParts) return {};
  const auto length = static_cast<std::size_t>(
      LOWORD(SendMessageW(hwnd_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0)));
  // One extra character for the terminator SB_GETTEXTW writes.
  std::wstring text(length + 1, L'\0');
  SendMessageW(hwnd_, SB_GETTEXTW, static_cast<WPARAM>(part),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return tikla::win32::narrowAnsi(text);
}

void Win32StatusBar::setText(int part, const std::string& text) {
  // Parts outside 0..kParts-1 are ignored.
  if (part < 0 || part >= kParts) return;
  const std::wstring wide = tikla::win32::widenAnsi(text);
  SendMessageW(hwnd_, SB_SETTEXTW, static_cast<WPARAM>(part),
               reinterpret_cast<LPARAM>(wide.c_str()));
  // Each new text refits the part widths so the texts stay readable.
  fitParts();
}

int Win32StatusBar::place(int stateWidth, int lastSyncWidth) {
  minimumStateWidth_ = stateWidth;
  minimumLastSyncWidth_ = lastSyncWidth;
  // The bar sizes and places itself from its parent's client area.
  SendMessageW(hwnd_, WM_SIZE, 0, 0);
  fitParts();
  RECT r{};
  GetWindowRect(hwnd_, &r);
  // The bar's height in pixels, so the caller can fit the controls above it.
  return r.bottom - r.top;
}

int Win32StatusBar::textWidth(int part) const {
  const std::wstring text = tikla::win32::widenAnsi(this->text(part));
  const auto dc = tikla::win32::getDc(hwnd_);
  // Without a device context the width counts as 0.
  if (!dc) return 0;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
  // The bar's font is selected so the measure matches what the bar draws.
  const auto selected = tikla::win32::selectObject(dc.get().dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc.get().dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void Win32StatusBar::fitParts() {
  // minimumLastSyncWidth_ stays 0 until place() has run.
  if (minimumLastSyncWidth_ == 0) return;  // not placed yet
  RECT bar{};
  GetClientRect(hwnd_, &bar);
  const int width = static_cast<int>(bar.right);
  // Each part's borders and the gap before its text; the last part also leaves the size grip.
  const int padding = 4 * GetSystemMetrics(SM_CXEDGE) + 6;
  // The third part fits its text, the padding and a scroll-bar width for the size grip.
  const int nextWidth = textWidth(2) + padding + GetSystemMetrics(SM_CXVSCROLL);
  const int lastSyncWidth = std::max(minimumLastSyncWidth_, textWidth(1) + padding);
  const int stateWidth =
      std::max(std::min(minimumStateWidth_, width / 3), width - lastSyncWidth - nextWidth);
  // An edge of -1 stretches the last part to the bar's right edge.
  int edges[kParts] = {stateWidth, stateWidth + lastSyncWidth, -1};
  SendMessageW(hwnd_, SB_SETPARTS, kParts, reinterpret_cast<LPARAM>(edges));
}

Win32LinkLabel::Win32LinkLabel(const ControlSite& site, int id, const std::string& caption,
                               HFONT font)
    : NativeControl(site, createChild(site.parent, WC_STATICW, widenAnsi(caption),
                                      WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0, id)) {
  // A null link font keeps the site font set by NativeControl.
  if (font) SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

bool Win32LinkLabel::reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_CTLCOLORSTATIC) {
    const auto dc = reinterpret_cast<HDC>(wParam);
    // Blue text on a transparent background over the button-face brush, drawn like a link.
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, TRANSPARENT);
    result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    return true;
  }
  if (message == WM_COMMAND && notifyCode(wParam) == STN_CLICKED) {
    if (usable()) fire(onClick);
    result = 0;
    return true;
  }
  // The hand cursor shows only over the client area; elsewhere default handling picks it.
  if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    result = TRUE;
    return true;
  }
  return false;
}

// --- Edits

template <typename Base>
void Win32TextControl<Base>::setText(const std::string& text) {
  // Unchanged text fires nothing.
  if (text == windowText(this->hwnd())) return;
  // While the counter is up, reflect() swallows the EN_CHANGE that setting the text sends, so
  // onChange fires once, from here; a counter also covers nested calls.
  ++settingFromCode_;
  setWindowText(this->hwnd(), text);
  --settingFromCode_;
  // known_ is read back from the control, so it equals what reflect() will later compare with.
  known_ = windowText(this->hwnd());
  fire(this->onChange);
}

template <typename Base>
void Win32TextControl<Base>::showBalloon(const std::string& text) {
  const std::wstring title = widenAnsi(tikla::texts::kApplicationTitle);
  const std::wstring body = widenAnsi(text);
  EDITBALLOONTIP tip{};
  tip.cbStruct = sizeof tip;
  tip.pszTitle = title.c_str();
  tip.pszText = body.c_str();
  tip.ttiIcon = TTI_ERROR;
  // An error balloon titled with the program's name, pointing at the field.
  SendMessageW(this->hwnd(), EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
}

template <typename Base>
void Win32TextControl<Base>::finishTyping() {
  // Enter counts as leaving the field: onExit fires as on a focus loss.
  fire(this->onExit);
}

template <typename Base>
bool Win32TextControl<Base>::reflect(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  // Losing focus finishes typing, whether or not the text changed.
  if (message == WM_COMMAND && notifyCode(wParam) == EN_KILLFOCUS) {
    result = 0;
    fire(this->onExit);
    return true;
  }
  if (message != WM_COMMAND || notifyCode(wParam) != EN_CHANGE) return false;
  result = 0;
  // The change from setText() has already been reported.
  if (settingFromCode_ > 0) return true;
  std::string now = windowText(this->hwnd());
  // An EN_CHANGE that leaves the text as it was fires nothing.
  if (now == known_) return true;
  known_ = std::move(now);
  fire(this->onChange);
  return true;
}

// The members above are defined only for these two bases; other bases would not link.
template class Win32TextControl<Edit>;
template class Win32TextControl<SpinEdit>;

Win32Edit::Win32Edit(const ControlSite& site, int id)
    : Win32TextControl(
          site, createChild(site.parent, WC_EDITW, L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                            WS_EX_CLIENTEDGE, id)) {}

Win32SpinEdit::Win32SpinEdit(const ControlSite& site, int id, int spinId, int minValue,
                             int maxValue, int value)
    : Win32TextControl(site,
                       createChild(site.parent, WC_EDITW, std::to_wstring(value),
                                   WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, id)),
      min_(minValue),
      max_(maxValue),
      spin_(createChild(site.parent, UPDOWN_CLASSW, L"",
                        WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                        spinId)) {
  // The arrows step the edit as their buddy; UDS_SETBUDDYINT writes each new position as text,
  // which comes back as EN_CHANGE and fires onChange.
  SendMessageW(spin_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(hwnd()), 0);
  // wParam is the lowest value and lParam the highest.
  SendMessageW(spin_, UDM_SETRANGE32, static_cast<WPARAM>(minValue), maxValue);
  SendMessageW(spin_, UDM_SETPOS32, 0, value);
  QuietenPointerTracking(spin_);
  addPart(spin_);
}

void Win32SpinEdit::place(int x, int y, int width, int height) {
  // The arrows take a scroll-bar width but at most half the control: 30 pixels with a 17-pixel
  // scroll bar gives arrows of 15 and an edit of 15.
  const int spinWidth = std::min(width / 2, GetSystemMetrics(SM_CXVSCROLL));
  MoveWindow(hwnd(), x, y, width - spinWidth, height, TRUE);
  MoveWindow(spin_, x + width - spinWidth, y, spinWidth, height, TRUE);
}

// --- Lists

template <typename Base>
void Win32ListBase<Base>::checkRow(int row) const {
  // Rows outside 0..count()-1 throw std::out_of_range naming the row.
  if (row < 0 || row >= count()) throw listIndexError(row);
}

template <typename Base>
int Win32ListBase<Base>::count() const {
  return static_cast<int>(SendMessageW(this->hwnd(), LB_GETCOUNT, 0, 0));
}

template <typename Base>
std::string Win32ListBase<Base>::item(int row) const {
  checkRow(row);
  const auto length = SendMessageW(this->hwnd(), LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto got = SendMessageW(this->hwnd(), LB_GETTEXT, static_cast<WPARAM>(row),
                                reinterpret_cast<LPARAM>(text.data()));
  // LB_GETTEXT returns LB_ERR (-1) on failure; clamped to 0 it gives an empty string.
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
  return narrowAnsi(text);
}

template <typename Base>
void Win32ListBase<Base>::beginBatch() {
  // The first change of a turn switches redraw off; the posted callback switches it back on and
  // repaints the whole list once after the current work. The shared alive_ flag lets the callback
  // do nothing when the list was destroyed before it ran.
  if (batch_) return;
  batch_ = true;
  SendMessageW(this->hwnd(), WM_SETREDRAW, FALSE, 0);
  this->site().loop.post([this, alive = alive_] {
    if (!*alive) return;
    batch_ = false;
    SendMessageW(this->hwnd(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(this->hwnd(), nullptr, TRUE);
  });
}

template <typename Base>
void Win32ListBase<Base>::insertRow(int row, const std::string& text, LPARAM data) {
  beginBatch();
  const int rows = count();
  // Storage grows to twice the rows, at least 64, with 32 bytes of text per new row: a full list
  // of 100 rows reserves 100 more rows and 3200 bytes.
  if (rows >= reserved_) {
    reserved_ = std::max(2 * rows, 64);
    SendMessageW(this->hwnd(), LB_INITSTORAGE, static_cast<WPARAM>(reserved_ - rows),
                 static_cast<LPARAM>(reserved_ - rows) * 32);
  }
  const std::wstring wide = widenAnsi(text);
  const auto at = SendMessageW(this->hwnd(), LB_INSERTSTRING, static_cast<WPARAM>(row),
                               reinterpret_cast<LPARAM>(wide.c_str()));
  // LB_ERR and LB_ERRSPACE are both negative.
  if (at < 0) throw std::runtime_error("Out of memory for the list's rows");
  // Item data is each row's check state in the check list box; new rows start unchecked.
  SendMessageW(this->hwnd(), LB_SETITEMDATA, static_cast<WPARAM>(at), data);
}

template <typename Base>
void Win32ListBase<Base>::setItem(int row, const std::string& text) {
  checkRow(row);
  // The row is deleted and inserted again with its item data, so the check state survives; the
  // selection, which deletion would lose, is put back afterwards.
  const int selected = selectedIndex();
  const LPARAM data = SendMessageW(this->hwnd(), LB_GETITEMDATA, static_cast<WPARAM>(row), 0);
  SendMessageW(this->hwnd(), LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  insertRow(row, text, data);
  setSelectedIndex(selected);
}

template <typename Base>
void Win32ListBase<Base>::add(const std::string& text) {
  insertRow(count(), text, 0);
}

template <typename Base>
void Win32ListBase<Base>::insert(int row, const std::string& text) {
  // row may equal count(), which appends.
  if (row < 0 || row > count()) throw listIndexError(row);
  const int selected = selectedIndex();
  insertRow(row, text, 0);
  // Rows at or after the insertion point shift down: selection 3 with an insert at 2 becomes 4.
  setSelectedIndex(selected >= row ? selected + 1 : selected);
}

template <typename Base>
void Win32ListBase<Base>::remove(int row) {
  checkRow(row);
  const int selected = selectedIndex();
  SendMessageW(this->hwnd(), LB_DELETESTRING, static_cast<WPARAM>(row), 0);
  // Removing the selected row leaves none selected; a selection below it moves up by one.
  setSelectedIndex(selected == row ? -1 : selected > row ? selected - 1 : selected);
}

template <typename Base>
void Win32ListBase<Base>::clear() {
  SendMessageW(this->hwnd(), LB_RESETCONTENT, 0, 0);
  // reserved_ is reset so the next insertion reserves storage again.
  reserved_ = 0;
}

template <typename Base>
int Win32ListBase<Base>::selectedIndex() const {
  return static_cast<int>(SendMessageW(this->hwnd(), LB_GETCURSEL, 0, 0));
}

template <typename Base>
void Win32ListBase<Base>::setSelectedIndex(int row) {
  const bool valid = row >= 0 && row < count();
  // Any row outside the list clears the selection.
  SendMessageW(this->hwnd(), LB_SETCURSEL, valid ? static_cast<WPARAM>(row) : WPARAM(-1), 0);
}

template <typename Base>
int Win32ListBase<Base>::topIndex() const {
  return static_cast<int>(SendMessageW(this->hwnd(), LB_GETTOPINDEX, 0, 0));
}

template <typename Base>
void Win32ListBase<Base>::setTopIndex(int row) {
  // Negative rows scroll to the top.
  SendMessageW(this->hwnd(), LB_SETTOPINDEX, static_cast<WPARAM>(std::max(row, 0)), 0);
}

template <typename Base>
bool Win32ListBase<Base>::reflect(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (message != WM_COMMAND || notifyCode(wParam) != LBN_SELCHANGE) return false;
  // A selection change on an unusable list fires nothing, though the selection still moves.
  if (this->usable()) fire(this->onClick);
  result = 0;
  return true;
}

template class Win32ListBase<ListBox>;
template class Win32ListBase<CheckListBox>;

Win32ListBox::Win32ListBox(const ControlSite& site, int id)
    : Win32ListBase(site, createChild(site.parent, WC_LISTBOXW, L"",
                                      WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY |
                                          LBS_NOINTEGRALHEIGHT,
                                      WS_EX_CLIENTEDGE, id)) {}

Win32CheckListBox::Win32CheckListBox(const ControlSite& site, int id)
    : Win32ListBase(site,
                    createChild(site.parent, WC_LISTBOXW, L"",
                                WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY |
                                    LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
                                WS_EX_CLIENTEDGE, id)) {
  // The wrapper is kept in the window's user data for procedure(); the list's own procedure is
  // kept to pass messages on and to be restored.
  SetWindowLongPtrW(hwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  listProcedure_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
  fitRowHeight();
}

Win32CheckListBox::~Win32CheckListBox() {
  // The list's own procedure comes back before the wrapper goes, so no message reaches a destroyed
  // object.
  SetWindowLongPtrW(hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProcedure_));
  SetWindowLongPtrW(hwnd(), GWLP_USERDATA, 0);
}

void Win32CheckListBox::fitRowHeight() {
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0));
  TEXTMETRICW metrics{};
  {
    const auto dc = tikla::win32::getDc(hwnd());
    const auto selected = tikla::win32::selectObject(
        dc.get().dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(dc.get().dc, &metrics);
  }
  // Rows are tall enough for the text or the check box, whichever is larger, plus 2 pixels.
  const int height = std::max<int>(metrics.tmHeight + 2, GetSystemMetrics(SM_CYMENUCHECK) + 2);
  SendMessageW(hwnd(), LB_SETITEMHEIGHT, 0, height);
}

int Win32CheckListBox::checkWidth() const {
  const auto height = SendMessageW(hwnd(), LB_GETITEMHEIGHT, 0, 0);
  // The check column is as wide as a row is high plus 2, a square box with a margin.
  return static_cast<int>(height) + 2;
}

bool Win32CheckListBox::checked(int row) const {
  checkRow(row);
  // A row's check state is its item data: nonzero means checked.
  return SendMessageW(hwnd(), LB_GETITEMDATA, static_cast<WPARAM>(row), 0) != 0;
}

void Win32CheckListBox::setChecked(int row, bool checked) {
  checkRow(row);
  SendMessageW(hwnd(), LB_SETITEMDATA, static_cast<WPARAM>(row), checked ? 1 : 0);
  if (inBatch()) return;  // the whole list is drawn when the batch ends
  RECT rect;
  if (SendMessageW(hwnd(), LB_GETITEMRECT, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&rect)) != LB_ERR) {
    InvalidateRect(hwnd(), &rect, FALSE);
  }
}

void Win32CheckListBox::toggle(int row) {
  setChecked(row, !checked(row));
  // Only a toggle fires onClickCheck; setChecked() from code fires nothing.
  fire(onClickCheck);
}

bool Win32CheckListBox::toggleAt(int x, int y) {
  // Only points in the check column toggle.
  if (x >= checkWidth()) return false;
  const auto hit = SendMessageW(hwnd(), LB_ITEMFROMPOINT, 0, MAKELPARAM(x, y));
  if (HIWORD(hit) != 0) return false;  // below the last row
  const int row = LOWORD(hit);
  if (row >= count()) return false;
  // The list takes the focus as on an ordinary click, even when it is not usable; the click then
  // stops here, so the selection does not move.
  SetFocus(hwnd());
  if (usable()) toggle(row);
  return true;
}

LRESULT CALLBACK Win32CheckListBox::procedure(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) noexcept {
  auto* self = reinterpret_cast<Win32CheckListBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  bool handled = false;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A click on a row's box toggles that row; any other click goes on to the list as usual.
      self->site().loop.dispatch(
          [&] { handled = self->toggleAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); });
      break;
    case WM_CHAR:
      // Space toggles the selected row and is always kept from the list, so it never starts a
      // type-ahead search.
      if (wParam == L' ') {
        self->site().loop.dispatch([&] {
          const int row = self->selectedIndex();
          if (row >= 0 && self->usable()) self->toggle(row);
        });
        handled = true;
      }
      break;
    default:
      break;
  }
  return handled ? 0 : CallWindowProcW(self->listProcedure_, hwnd, message, wParam, lParam);
}

void Win32CheckListBox::draw(const DRAWITEMSTRUCT& item) {
  const HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rect, GetSysColorBrush(COLOR_WINDOW));
  // itemID -1 means an empty list that has the focus: only the focus frame is drawn.
  if (item.itemID == static_cast<UINT>(-1)) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
    return;
  }
  const int row = static_cast<int>(item.itemID);
  // The box is the system check size, shrunk to fit the row less 2 pixels, and centred vertically.
  const int box = std::min<int>(rect.bottom - rect.top - 2, GetSystemMetrics(SM_CYMENUCHECK));
  RECT check{rect.left + 2, rect.top + (rect.bottom - rect.top - box) / 2, 0, 0};
  check.right = check.left + box;
  check.bottom = check.top + box;
  UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
  if (item.itemData != 0) state |= DFCS_CHECKED;
  if (!IsWindowEnabled(hwnd())) state |= DFCS_INACTIVE;
  DrawFrameControl(dc, &check, DFC_BUTTON, state);

  RECT text = rect;
  text.left += checkWidth();
  // Only the text part is highlighted; the box stays on the window background.
  if (selected) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!IsWindowEnabled(hwnd()) ? COLOR_GRAYTEXT
                               : selected               ? COLOR_HIGHLIGHTTEXT
                                                        : COLOR_WINDOWTEXT));
  const std::wstring wide = widenAnsi(this->item(row));
  RECT inner = text;
  inner.left += 2;
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &inner,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &text);
}

bool Win32CheckListBox::reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_DRAWITEM) {
    draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    // Drawing is done here for every row; TRUE tells the system the item was drawn.
    result = TRUE;
    return true;
  }
  return Win32ListBase::reflect(message, wParam, lParam, result);
}

// --- Memo

Win32Memo::Win32Memo(const ControlSite& site, int id, HFONT font)
    : NativeControl(site, createChild(site.parent, WC_EDITW, L"",
                                      WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                          ES_AUTOVSCROLL | ES_NOHIDESEL,
                                      WS_EX_CLIENTEDGE, id)) {
  if (font) SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // No limit but memory: with "Huge buffer" the pane grows as long as the program runs.
  SendMessageW(hwnd(), EM_SETLIMITTEXT, 0, 0);
  // The subclass carries this object; removed in the destructor.
  SetWindowSubclass(hwnd(), subclass, 1, reinterpret_cast<DWORD_PTR>(this));
}

Win32Memo::~Win32Memo() {
  RemoveWindowSubclass(hwnd(), subclass, 1);
}

std::vector<std::string> Win32Memo::lines() const {
  std::vector<std::string> result;
  // lineCount_ counts addLine() calls; an empty pane gives no lines rather than one empty line.
  if (lineCount_ == 0) return result;
  const std::string text = windowText(hwnd());
  std::size_t start = 0;
  for (;;) {
    // Lines are split on the CRLF that addLine() puts between them; the last line has none.
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      result.push_back(text.substr(start));
      return result;
    }
    result.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

void Win32Memo::addLine(const std::string& text) {
  // The separator goes before each line except the first, so the text never ends in a line break.
  const std::wstring wide = (lineCount_ > 0 ? L"\r\n" : L"") + widenAnsi(text);
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(hwnd()));
  // The caret moves to the end and the selection there is replaced, which appends without
  // rewriting the whole text.
  SendMessageW(hwnd(), EM_SETSEL, length, static_cast<LPARAM>(length));
  SendMessageW(hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  ++lineCount_;
}

void Win32Memo::clear() {
  SetWindowTextW(hwnd(), L"");
  lineCount_ = 0;
}

int Win32Memo::rowCount() const {
  // EM_GETLINECOUNT counts displayed rows, wrapped ones included, and reports 1 for an empty pane,
  // hence the check.
  if (lineCount_ == 0) return 0;
  return static_cast<int>(SendMessageW(hwnd(), EM_GETLINECOUNT, 0, 0));
}

bool Win32Memo::reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      // Black text on the tooltip background colour; read-only edits ask with WM_CTLCOLORSTATIC,
      // so both messages are answered.
      SetBkColor(dc, GetSysColor(COLOR_INFOBK));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
      return true;
    }
    case WM_CONTEXTMENU: {
      // Without a menu the request goes to default handling.
      if (!contextMenu) return false;
      int x = GET_X_LPARAM(lParam);
      int y = GET_Y_LPARAM(lParam);
      if (x == -1 && y == -1) {  // the menu key: below the pane's top left corner
        RECT rect;
        GetWindowRect(hwnd(), &rect);
        x = rect.left + 8;
        y = rect.top + 8;
      }
      contextMenu->popup(x, y);
      result = 0;
      return true;
    }
    case WM_COMMAND:
      // The pane's own EN_CHANGE/EN_UPDATE for every append: nothing to do.
      result = 0;
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK Win32Memo::subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR) noexcept {
  // The edit would open its own Copy/Select all menu; the pane's menu is the window's.
  if (message == WM_CONTEXTMENU) {
    // The parent receives the request as if it came from the pane, with the pane's handle and the
    // same pointer position.
    return SendMessageW(GetParent(hwnd), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

// --- Image and group box

Win32Image::Win32Image(const ControlSite& site, int id, HICON icon)
    : NativeControl(site,
                    createChild(site.parent, WC_STATICW, L"", WS_VISIBLE | SS_OWNERDRAW, 0, id)),
      icon_(icon) {}

bool Win32Image::reflect(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
  if (message != WM_DRAWITEM) return false;
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  const RECT& r = item->rcItem;
  // The background is painted first so a missing icon leaves a plain button-face area.
  FillRect(item->hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (icon_) {
    // The icon is stretched to the control's whole rectangle.
    DrawIconEx(item->hDC, r.left, r.top, icon_, r.right - r.left, r.bottom - r.top, 0, nullptr,
               DI_NORMAL);
  }
  result = TRUE;
  return true;
}

Win32GroupBox::Win32GroupBox(const ControlSite& site, int id, const std::string& caption)
    : NativeControl(site, createChild(site.parent, WC_BUTTONW, widenAnsi(caption),
                                      WS_VISIBLE | BS_GROUPBOX | WS_CLIPSIBLINGS, 0, id)) {}

template class NativeControl<Button>;
template class NativeControl<CheckBox>;
template class NativeControl<Label>;
template class NativeControl<LinkLabel>;
template class NativeControl<Edit>;
template class NativeControl<SpinEdit>;
template class NativeControl<ListBox>;
template class NativeControl<CheckListBox>;
template class NativeControl<Memo>;
template class NativeControl<Control>;

void RegisterCommonControls() {
  // Registration runs once per process; its result is unused, so a failure only shows when a
  // control cannot be made.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof classes;
    // Standard classes, up-down arrows, and the bar classes, which include the status bar and
    // tooltips.
    classes.dwICC = ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES;
    return InitCommonControlsEx(&classes) != 0;
  }();
  (void)registered;
}

}  // namespace tikla::ui::win32
