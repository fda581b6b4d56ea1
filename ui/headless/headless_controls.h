#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/sync_status.h"

// In-memory controls: the state an operator would see, and the operator's actions (click, type,
// toggle) firing the events the real window fires. The console front-end and the simulations run
// the main window's logic on them.
namespace tikla::ui::headless {

class HeadlessStatusBar final : public StatusBar {
 public:
  std::string text(int part) const override {
    return part >= 0 && part < kParts ? texts_[static_cast<size_t>(part)] : std::string();
  }
  void setText(int part, const std::string& text) override {
    if (part >= 0 && part < kParts) texts_[static_cast<size_t>(part)] = text;
  }

 private:
  std::string texts_[kParts];
};

// Enabled/visible state shared by every control.
template <typename Base>
class Stateful : public Base {
 public:
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool visible() const override { return visible_; }
  void setVisible(bool visible) override { visible_ = visible; }
  std::string hint() const override { return hint_; }
  void setHint(const std::string& hint) override { hint_ = hint; }
  // The operator can reach the control.
  bool usable() const { return enabled_ && visible_; }

 private:
  bool enabled_ = true;
  bool visible_ = true;
  std::string hint_;
};

class HeadlessLabel final : public Stateful<Label> {
 public:
  explicit HeadlessLabel(std::string caption = {}) : caption_(std::move(caption)) {}
  std::string caption() const override { return caption_; }
  void setCaption(const std::string& caption) override { caption_ = caption; }

 private:
  std::string caption_;
};

class HeadlessLinkLabel final : public Stateful<LinkLabel> {
 public:
  explicit HeadlessLinkLabel(std::string caption = {}) : caption_(std::move(caption)) {}
  std::string caption() const override { return caption_; }
  void setCaption(const std::string& caption) override { caption_ = caption; }
  // The operator clicks the link; a disabled or hidden one ignores it.
  void click();

 private:
  std::string caption_;
};

class HeadlessButton final : public Stateful<Button> {
 public:
  explicit HeadlessButton(std::string caption) : caption_(std::move(caption)) {}
  std::string caption() const override { return caption_; }
  // The operator presses the button; a disabled or hidden button ignores it.
  void click();

 private:
  std::string caption_;
};

class HeadlessCheckBox final : public Stateful<CheckBox> {
 public:
  explicit HeadlessCheckBox(std::string caption) : caption_(std::move(caption)) {}
  std::string caption() const override { return caption_; }
  bool checked() const override { return checked_; }
  void setChecked(bool checked) override;
  // The operator clicks the box: it toggles and fires onClick.
  void click();

 private:
  std::string caption_;
  bool checked_ = false;
};

class HeadlessSpinEdit final : public Stateful<SpinEdit> {
 public:
  HeadlessSpinEdit(int minValue, int maxValue, int value);
  std::string text() const override { return text_; }
  void setText(const std::string& text) override;
  int minValue() const override { return min_; }
  int maxValue() const override { return max_; }
  void showBalloon(const std::string& text) override { balloons_.push_back(text); }
  // The operator types a new text (onChange), leaves the field or presses Enter in it (onExit).
  void type(const std::string& text) { setText(text); }
  void leave();
  void pressEnter() { leave(); }
  // Types the text and leaves the field.
  void enter(const std::string& text);
  // The balloon tips shown on the field, oldest first.
  const std::vector<std::string>& balloons() const { return balloons_; }

 private:
  int min_;
  int max_;
  std::string text_;
  std::vector<std::string> balloons_;
};

class HeadlessEdit final : public Stateful<Edit> {
 public:
  std::string text() const override { return text_; }
  void setText(const std::string& text) override;
  void showBalloon(const std::string& text) override { balloons_.push_back(text); }
  // The operator types a new text (onChange), leaves the field or presses Enter in it (onExit).
  void type(const std::string& text) { setText(text); }
  void leave();
  void pressEnter() { leave(); }
  // Types the text and leaves the field.
  void enter(const std::string& text);
  // The balloon tips shown on the field, oldest first.
  const std::vector<std::string>& balloons() const { return balloons_; }

 private:
  std::string text_;
  std::vector<std::string> balloons_;
};

template <typename Base>
class HeadlessListBase : public Stateful<Base> {
 public:
  int count() const override { return static_cast<int>(items_.size()); }
  std::string item(int row) const override;
  void setItem(int row, const std::string& text) override;
  void add(const std::string& text) override;
  void insert(int row, const std::string& text) override;
  void remove(int row) override;
  void clear() override;
  int selectedIndex() const override { return selected_; }
  void setSelectedIndex(int row) override;
  int topIndex() const override { return top_; }
  void setTopIndex(int row) override { top_ = row; }
  // The operator clicks a row: it becomes selected and onClick fires.
  void clickRow(int row);

 protected:
  struct Row {
    std::string text;
    bool checked = false;
  };
  std::vector<Row> items_;

 private:
  bool valid(int row) const { return row >= 0 && row < count(); }
  int selected_ = -1;
  int top_ = 0;
};

class HeadlessListBox final : public HeadlessListBase<ListBox> {};

class HeadlessCheckListBox final : public HeadlessListBase<CheckListBox> {
 public:
  bool checked(int row) const override;
  void setChecked(int row, bool checked) override;
  // The operator toggles a row's check box.
  void toggleCheck(int row);
};

class HeadlessMemo final : public Stateful<Memo> {
 public:
  // `widthChars` is the pane's width in characters; 0 means lines never wrap.
  explicit HeadlessMemo(int widthChars = 0) : width_(widthChars) {}
  std::vector<std::string> lines() const override { return lines_; }
  void addLine(const std::string& text) override;
  void clear() override;
  int rowCount() const override { return rows_; }
  // Nothing to paint without a screen.
  void invalidate() override {}
  void repaint() override {}
  void setWidthChars(int width);

  // Called with every line as it is added (the console front-end prints it).
  std::function<void(const std::string&)> onLineAdded;

 private:
  int rowsOf(const std::string& line) const;
  int width_;
  std::vector<std::string> lines_;
  int rows_ = 0;
};

class HeadlessMenuItem final : public MenuItem {
 public:
  explicit HeadlessMenuItem(std::string caption) : caption_(std::move(caption)) {}
  std::string caption() const override { return caption_; }
  void setCaption(const std::string& caption) override { caption_ = caption; }
  bool checked() const override { return checked_; }
  void setChecked(bool checked) override { checked_ = checked; }
  void click();

 private:
  std::string caption_;
  bool checked_ = false;
};

// Remembers where it was opened; the operator's choice is the chosen item's click().
class HeadlessPopupMenu final : public PopupMenu {
 public:
  void popup(int screenX, int screenY) override { popups.push_back({screenX, screenY}); }
  struct Point {
    int x, y;
    friend bool operator==(const Point&, const Point&) = default;
  };
  std::vector<Point> popups;
};

// Records every change of the icon, as the notification area would see it.
class HeadlessTrayIcon final : public TrayIcon {
 public:
  std::string hint() const override { return hint_; }
  void setHint(const std::string& hint) override;
  bool visible() const override { return visible_; }
  void setVisible(bool visible) override;
  void setMark(StatusIcon mark) override;
  void notify(const std::string& title, const std::string& text, bool warning) override;
  // The operator clicks the icon with the left button.
  void click();

  // "add", "remove", "hint <text>", "mark in sync|waiting or failed|overdue or stopped" (when it
  // changes) and "notify <title>: <text>" or "warn <title>: <text>" (while in the area), in order.
  std::vector<std::string> calls;

 private:
  std::string hint_;
  bool visible_ = false;
  std::optional<StatusIcon> mark_;
};

// Answers with the name a test (or the console) queued, once; cancels when none is queued.
class HeadlessSaveDialog final : public SaveDialog {
 public:
  std::optional<std::string> execute(const std::string& initialFolder) override;
  void answerNext(std::optional<std::string> fileName) { answer_ = std::move(fileName); }
  const std::string& lastInitialFolder() const { return lastInitialFolder_; }

 private:
  std::optional<std::string> answer_;
  std::string lastInitialFolder_;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(int screenWidth, int screenHeight);
  int left() const override { return left_; }
  int top() const override { return top_; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  void setLeft(int left) override { left_ = left; }
  void setTop(int top) override { top_ = top; }
  void setWidth(int width) override;
  void setHeight(int height) override;
  // One monitor of the screen's size with a taskbar of kTaskbarHeight along its bottom, at 96 DPI;
  // the frame adds kFrameWidth and kFrameHeight to the client area.
  WindowScreen screen() const override;
  static constexpr int kTaskbarHeight = 40;
  static constexpr int kFrameWidth = 8;
  static constexpr int kFrameHeight = 27;
  // Shown normally, the window has no icon in the notification area; in the tray it has one.
  void showNormal() override;
  void showInTray() override;
  void close() override { ++closeRequests_; }
  bool inTray() const { return inTray_; }
  // Shown at all, on the desktop or in the notification area.
  bool shown() const { return shown_; }
  int closeRequests() const { return closeRequests_; }
  // The operator minimises the window.
  void minimize();
  // The window's icon in the notification area, when it has one.
  TrayIcon* tray = nullptr;

 private:
  int screenWidth_;
  int screenHeight_;
  int left_;
  int top_;
  int width_;
  int height_;
  bool inTray_ = false;
  bool shown_ = false;
  int closeRequests_ = 0;
};

}  // namespace tikla::ui::headless
