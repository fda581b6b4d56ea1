#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/controls.h"
#include "ui/win32/window_base.h"

// The abstract controls on native Windows controls. A native control announces changes made from
// code differently from the abstract contract (a check box set from code says nothing, an edit set
// from code sends EN_CHANGE): each wrapper silences the native notice while code changes it and
// fires the abstract event itself, so that the contract of app/controls.h holds as it does for the
// headless controls.
namespace tikla::ui::win32 {

// Registers the common-control classes the native controls use (up-down, tooltips); once per
// process, before the first window is created.
void RegisterCommonControls();

// One tooltip control per window, shared by that window's controls. The tip shows once the
// pointer has rested on a control for the tooltip's initial delay, and hides when the pointer moves
// to another control or to the window's background, on a click or a key, or after the tooltip's
// pop-up time. It learns of the pointer from the mouse and key messages the message loop relays
// (`relay`), and times itself with one-shot timers, so a pointer resting on the window wakes
// nothing: a tooltip control that tracks the pointer itself polls it (every 100 ms under Wine) for
// as long as it stays on a control. Nothing subclasses the controls: under Wine every message to a
// subclassed control costs a round trip to the server for the subclass's window property.
class Tooltips {
 public:
  explicit Tooltips(HWND owner);
  ~Tooltips();
  Tooltips(const Tooltips&) = delete;
  Tooltips& operator=(const Tooltips&) = delete;
  // Shows `text` over `tool` (nothing for an empty text).
  void set(HWND tool, const std::string& text);
  // A message the loop took from the queue, before it is dispatched.
  void relay(const MSG& msg);
  // The tooltip control (its delays are set with TTM_SETDELAYTIME).
  HWND window() const { return tip_.get(); }
  // Whether the tip is shown now.
  bool shown() const { return shown_; }

 private:
  static LRESULT CALLBACK tipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR self) noexcept;
  // The pointer moved over `window`: a tool, or another window.
  void pointerMoved(HWND window);
  void showNow();
  void hide();

  HWND owner_;
  tikla::win32::UniqueWindow tip_;
  std::vector<std::pair<HWND, std::wstring>> texts_;
  // The tool the pointer is on (nullptr: none), and whether its tip is shown.
  HWND current_ = nullptr;
  bool shown_ = false;
};

// Under Wine, a button or an up-down control that highlights the control under the pointer asks to
// hear when the pointer leaves, and Wine answers that by polling the pointer (every millisecond for
// a button) for as long as it rests there. There, these controls see the pointer only while they
// hold the mouse capture (a press): no highlight, no polling. Elsewhere nothing changes.
void QuietenPointerTracking(HWND control);

// Where a control lives: its parent window, the loop that guards its handlers, the tooltips.
struct ControlSite {
  HWND parent;
  EventLoop& loop;
  Tooltips& tooltips;
  HFONT font;
};

// A control made of one native window (or more: `extra` ones follow its enabled and visible state).
template <typename Base>
class NativeControl : public Base, public NativeWrapper {
 public:
  ~NativeControl() override;
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  bool enabled() const override { return IsWindowEnabled(hwnd_) != 0; }
  void setEnabled(bool enabled) override;
  bool visible() const override { return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }
  void setVisible(bool visible) override;
  std::string hint() const override { return hint_; }
  void setHint(const std::string& hint) override;

  HWND hwnd() const { return hwnd_; }
  // The native windows beyond hwnd() the control is made of (a spin edit's up-down control).
  const std::vector<HWND>& parts() const { return parts_; }
  // Moves the control to this rectangle of its parent's client area.
  virtual void place(int x, int y, int width, int height);
  bool usable() const { return enabled() && visible(); }

 protected:
  NativeControl(const ControlSite& site, HWND hwnd);
  void addPart(HWND part);
  const ControlSite& site() const { return site_; }

 private:
  ControlSite site_;
  HWND hwnd_;
  std::vector<HWND> parts_;
  std::string hint_;
};

class Win32Button final : public NativeControl<Button> {
 public:
  Win32Button(const ControlSite& site, int id, const std::string& caption);
  std::string caption() const override { return windowText(hwnd()); }
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

class Win32CheckBox final : public NativeControl<CheckBox> {
 public:
  Win32CheckBox(const ControlSite& site, int id, const std::string& caption);
  std::string caption() const override { return windowText(hwnd()); }
  bool checked() const override;
  void setChecked(bool checked) override;
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  // The state the program last saw: a click the control took while disabled is undone.
  bool known_ = false;
};

class Win32Label : public NativeControl<Label> {
 public:
  Win32Label(const ControlSite& site, int id, const std::string& caption, DWORD style = 0);
  std::string caption() const override { return windowText(hwnd()); }
  void setCaption(const std::string& caption) override { setWindowText(hwnd(), caption); }
  bool reflect(UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
};

// Blue and underlined, with the hand cursor; a click fires onClick.
class Win32LinkLabel final : public NativeControl<LinkLabel> {
 public:
  Win32LinkLabel(const ControlSite& site, int id, const std::string& caption, HFONT font);
  std::string caption() const override { return windowText(hwnd()); }
  void setCaption(const std::string& caption) override { setWindowText(hwnd(), caption); }
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

// What an edit and a spin edit share: a text box whose changes from code fire onChange once, from
// the control itself, and whose changes by the operator or other programs fire it once per real
// change of the text (the native EN_CHANGE of a change from code is silenced).
template <typename Base>
class Win32TextControl : public NativeControl<Base> {
 public:
  std::string text() const override { return windowText(this->hwnd()); }
  void setText(const std::string& text) override;
  // EM_SHOWBALLOONTIP: the tip points at the edit and goes at the next key or click.
  void showBalloon(const std::string& text) override;
  // onExit when the edit loses the focus (EN_KILLFOCUS).
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The operator pressed Enter in the edit, or let go of its up-down buttons: onExit.
  void finishTyping();

 protected:
  Win32TextControl(const ControlSite& site, HWND edit)
      : NativeControl<Base>(site, edit), known_(windowText(edit)) {}

 private:
  // The text the program last saw.
  std::string known_;
  int settingFromCode_ = 0;
};

class Win32Edit final : public Win32TextControl<Edit> {
 public:
  Win32Edit(const ControlSite& site, int id);
};

// An edit with an up-down control at its right, over a 32-bit range. Its place holds both.
class Win32SpinEdit final : public Win32TextControl<SpinEdit> {
 public:
  Win32SpinEdit(const ControlSite& site, int id, int spinId, int minValue, int maxValue, int value);
  int minValue() const override { return min_; }
  int maxValue() const override { return max_; }
  void place(int x, int y, int width, int height) override;
  HWND spin() const { return spin_; }

 private:
  int min_;
  int max_;
  HWND spin_;
};

// The list box operations both lists share. Selection follows the rows as the headless list's
// does: inserting above moves it down, deleting the selected row leaves none selected.
// Rows added or inserted one after another are one batch: the list stops drawing at the first and
// draws again, once, when the loop next runs; its storage grows by doubling. Drawn row by row, a
// list of 10 000 rows took seconds under Wine (scroll bar and invalidation for every row).
template <typename Base>
class Win32ListBase : public NativeControl<Base> {
 public:
  ~Win32ListBase() override { *alive_ = false; }
  int count() const override;
  std::string item(int row) const override;
  void setItem(int row, const std::string& text) override;
  void add(const std::string& text) override;
  void insert(int row, const std::string& text) override;
  void remove(int row) override;
  void clear() override;
  int selectedIndex() const override;
  void setSelectedIndex(int row) override;
  int topIndex() const override;
  void setTopIndex(int row) override;
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 protected:
  Win32ListBase(const ControlSite& site, HWND hwnd) : NativeControl<Base>(site, hwnd) {}
  void checkRow(int row) const;
  // Inserts a row with its data word (a check list keeps its check mark there).
  void insertRow(int row, const std::string& text, LPARAM data);
  // Starts a batch of rows, unless one runs.
  void beginBatch();
  bool inBatch() const { return batch_; }

 private:
  bool batch_ = false;
  int reserved_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Win32ListBox final : public Win32ListBase<ListBox> {
 public:
  Win32ListBox(const ControlSite& site, int id);
};

// An owner-drawn list box: each row draws a check box before its text. A click on the check box
// toggles it and fires onClickCheck; a click on the text selects the row. The space bar toggles
// the selected row.
class Win32CheckListBox final : public Win32ListBase<CheckListBox> {
 public:
  Win32CheckListBox(const ControlSite& site, int id);
  ~Win32CheckListBox() override;
  bool checked(int row) const override;
  void setChecked(int row, bool checked) override;
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The width of the check box area at the left of every row.
  int checkWidth() const;
  // Sets the rows' height from the font.
  void fitRowHeight();

 private:
  // The list's own procedure comes after this one (not SetWindowSubclass: see Tooltips).
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  WNDPROC listProcedure_ = nullptr;
  bool toggleAt(int x, int y);
  void toggle(int row);
  void draw(const DRAWITEMSTRUCT& item);
};

// The read-only log pane: a multi-line edit that wraps long lines. Its context menu opens on a
// right click (or the menu key).
// The common-controls status bar: three parts along the parent's bottom edge.
class Win32StatusBar final : public StatusBar {
 public:
  Win32StatusBar(const ControlSite& site, int id);
  std::string text(int part) const override;
  void setText(int part, const std::string& text) override;
  // Lays the bar along the parent's bottom edge, its first two parts at least this wide
  // (pixels); returns its height.
  int place(int stateWidth, int lastSyncWidth);
  HWND hwnd() const { return hwnd_; }

 private:
  // The last sync and the next request get the width their texts need (at least the design's),
  // the state the rest: a longer time format or server label is not cut off.
  void fitParts();
  int textWidth(int part) const;

  HWND hwnd_;
  int minimumStateWidth_ = 0;
  int minimumLastSyncWidth_ = 0;
};

class Win32Memo final : public NativeControl<Memo> {
 public:
  Win32Memo(const ControlSite& site, int id, HFONT font);
  ~Win32Memo() override;
  std::vector<std::string> lines() const override;
  void addLine(const std::string& text) override;
  void clear() override;
  int rowCount() const override;
  void invalidate() override { InvalidateRect(hwnd(), nullptr, TRUE); }
  void repaint() override { UpdateWindow(hwnd()); }
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  PopupMenu* contextMenu = nullptr;

 private:
  static LRESULT CALLBACK subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self) noexcept;
  // Lines added so far: an edit holding "" has one line for the program, none for the control.
  int lineCount_ = 0;
};

// A static control that shows an icon stretched over its whole area.
class Win32Image final : public NativeControl<Control> {
 public:
  Win32Image(const ControlSite& site, int id, HICON icon);
  bool reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  HICON icon_;
};

// A frame with a caption around a group of controls.
class Win32GroupBox final : public NativeControl<Control> {
 public:
  Win32GroupBox(const ControlSite& site, int id, const std::string& caption);
  bool reflect(UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
};

}  // namespace tikla::ui::win32
