#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/window_placement.h"

// The controls the main window's logic works with. Their events follow the window toolkit the
// program was designed on: setting a check box's state or an edit's text from code fires the same
// event as the operator's action would, but only when the state or text really changes. Changing
// the rows or check marks of a list from code fires nothing.
namespace tikla {
enum class StatusIcon;  // app/sync_status.h
}

namespace tikla::ui {

using Event = std::function<void()>;

class Control {
 public:
  virtual ~Control() = default;
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool visible() const = 0;
  virtual void setVisible(bool visible) = 0;
  // The tooltip; empty for none.
  virtual std::string hint() const = 0;
  virtual void setHint(const std::string& hint) = 0;
};

class Label : public Control {
 public:
  virtual std::string caption() const = 0;
  virtual void setCaption(const std::string& caption) = 0;
};

// A label that the operator clicks like a link.
class LinkLabel : public Label {
 public:
  Event onClick;
};

class Button : public Control {
 public:
  virtual std::string caption() const = 0;
  Event onClick;
};

class CheckBox : public Control {
 public:
  virtual std::string caption() const = 0;
  virtual bool checked() const = 0;
  // Fires onClick when the state changes.
  virtual void setChecked(bool checked) = 0;
  Event onClick;
};

// A whole number with bounds, typed as text.
class SpinEdit : public Control {
 public:
  virtual std::string text() const = 0;
  // Fires onChange when the text changes.
  virtual void setText(const std::string& text) = 0;
  virtual int minValue() const = 0;
  virtual int maxValue() const = 0;
  // The text read as a whole number (not clamped), or minValue() when it is not a number.
  int value() const;
  // Shows `v` clamped to the bounds (through setText, so onChange fires on a change).
  void setValue(long long v);
  // A balloon tip pointing at the field, saying what is wrong with what was typed.
  virtual void showBalloon(const std::string& text) = 0;
  Event onChange;
  // The operator left the field, pressed Enter in it, or let go of its up-down buttons: what
  // they typed is complete.
  Event onExit;
};

class Edit : public Control {
 public:
  virtual std::string text() const = 0;
  // Fires onChange when the text changes.
  virtual void setText(const std::string& text) = 0;
  // A balloon tip pointing at the field, saying what is wrong with what was typed.
  virtual void showBalloon(const std::string& text) = 0;
  Event onChange;
  // The operator left the field or pressed Enter in it: what they typed is complete.
  Event onExit;
};

class ListBox : public Control {
 public:
  virtual int count() const = 0;
  virtual std::string item(int row) const = 0;
  virtual void setItem(int row, const std::string& text) = 0;
  virtual void add(const std::string& text) = 0;
  virtual void insert(int row, const std::string& text) = 0;
  virtual void remove(int row) = 0;
  virtual void clear() = 0;
  // -1 when no row is selected.
  virtual int selectedIndex() const = 0;
  virtual void setSelectedIndex(int row) = 0;
  virtual int topIndex() const = 0;
  virtual void setTopIndex(int row) = 0;
  // A click or a change of selection by the operator.
  Event onClick;
};

// A list whose rows carry check boxes. A row's check mark moves with the row.
class CheckListBox : public ListBox {
 public:
  virtual bool checked(int row) const = 0;
  virtual void setChecked(int row, bool checked) = 0;
  // The operator toggled a row's check box.
  Event onClickCheck;
};

// The read-only log pane. Long lines wrap at the pane's width.
class Memo : public Control {
 public:
  virtual std::vector<std::string> lines() const = 0;
  virtual void addLine(const std::string& text) = 0;
  virtual void clear() = 0;
  // Displayed rows: a line that wraps counts once per row.
  virtual int rowCount() const = 0;
  virtual void invalidate() = 0;
  virtual void repaint() = 0;
};

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual std::string caption() const = 0;
  virtual void setCaption(const std::string& caption) = 0;
  virtual bool checked() const = 0;
  virtual void setChecked(bool checked) = 0;
  Event onClick;
};

// A context menu: opened at a point of the screen, its items fire their own onClick.
class PopupMenu {
 public:
  virtual ~PopupMenu() = default;
  // Returns when the menu has closed; the chosen item's onClick has fired by then.
  virtual void popup(int screenX, int screenY) = 0;
};

// A bar of text parts along the window's bottom edge.
class StatusBar {
 public:
  static constexpr int kParts = 3;
  virtual ~StatusBar() = default;
  // The text of part 0, 1 or 2; other parts have none.
  virtual std::string text(int part) const = 0;
  virtual void setText(int part, const std::string& text) = 0;
};

// The program's icon in the notification area.
class TrayIcon {
 public:
  // Longer tooltips are cut to this many characters.
  static constexpr std::size_t kMaxHintLength = 127;

  virtual ~TrayIcon() = default;
  virtual std::string hint() const = 0;
  virtual void setHint(const std::string& hint) = 0;
  // Shown in the notification area or not; setting the value it already has does nothing.
  virtual bool visible() const = 0;
  virtual void setVisible(bool visible) = 0;
  // The picture: the clock with the mark of the state.
  virtual void setMark(StatusIcon mark) = 0;
  // A notification beside the icon; shown only while the icon is in the notification area.
  virtual void notify(const std::string& title, const std::string& text, bool warning) = 0;
  // The left button was pressed and released on the icon. (The right button opens the icon's
  // popup menu.)
  Event onClick;
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Asks the operator for a file name; nothing when cancelled.
  virtual std::optional<std::string> execute(const std::string& initialFolder) = 0;
};

// The main window itself: its placement on the screen and where it lives.
class Window {
 public:
  static constexpr int kMinimumSize = 244;

  virtual ~Window() = default;
  virtual int left() const = 0;
  virtual int top() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual void setLeft(int left) = 0;
  virtual void setTop(int top) = 0;
  // Width and height are the outer size, never below kMinimumSize.
  virtual void setWidth(int width) = 0;
  virtual void setHeight(int height) = 0;
  // The window's DPI, its frame and the monitors.
  virtual WindowScreen screen() const = 0;
  // Shown on the desktop with a taskbar button, or only as an icon in the notification area.
  virtual void showNormal() = 0;
  virtual void showInTray() = 0;
  // Closes the window as its close button does.
  virtual void close() = 0;
  // The operator minimised the window.
  Event onMinimize;
};

}  // namespace tikla::ui
