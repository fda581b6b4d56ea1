#include "ui/headless/headless_controls.h"

#include <algorithm>
#include <stdexcept>

namespace tikla::ui::headless {

namespace {
// An unset event is skipped, so a control with no handler can still be clicked or changed.
void fire(const Event& event) {
  if (event) event();
}
}  // namespace

void HeadlessButton::click() {
  if (usable()) fire(onClick);
}

void HeadlessLinkLabel::click() {
  if (usable()) fire(onClick);
}

// Fires onClick only on a real change and ignores usable(), so code that sets the box also runs
// its handler.
void HeadlessCheckBox::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  fire(onClick);
}

void HeadlessCheckBox::click() {
  if (usable()) setChecked(!checked_);
}

HeadlessSpinEdit::HeadlessSpinEdit(int minValue, int maxValue, int value)
    : min_(minValue), max_(maxValue), text_(std::to_string(value)) {}

// Writing the same text does nothing, so a handler that sets the text it was given does not
// recurse.
void HeadlessSpinEdit::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  fire(onChange);
}

void HeadlessEdit::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  fire(onChange);
}

void HeadlessSpinEdit::leave() {
  fire(onExit);
}

void HeadlessSpinEdit::enter(const std::string& text) {
  type(text);
  leave();
}

void HeadlessEdit::leave() {
  fire(onExit);
}

// onExit comes after the typed text, as when focus leaves the field.
void HeadlessEdit::enter(const std::string& text) {
  type(text);
  leave();
}

template <typename Base>
std::string HeadlessListBase<Base>::item(int row) const {
  if (!valid(row))
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  return items_[row].text;
}

template <typename Base>
void HeadlessListBase<Base>::setItem(int row, const std::string& text) {
  if (!valid(row))
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  items_[row].text = text;
}

template <typename Base>
void HeadlessListBase<Base>::add(const std::string& text) {
  items_.push_back({text, false});
}

template <typename Base>
void HeadlessListBase<Base>::insert(int row, const std::string& text) {
  // A row equal to count() is allowed and appends.
  if (row < 0 || row > count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  }
  items_.insert(items_.begin() + row, Row{text, false});
  // A selection at or after the new row moves down with its item: selected 2, insert at 1, gives
  // 3. A selection of -1 never moves, since row is at least 0.
  if (selected_ >= row) ++selected_;
}

template <typename Base>
void HeadlessListBase<Base>::remove(int row) {
  if (!valid(row))
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  // Rows after the removed one move up, so a selection below it follows: selected 3, remove 1,
  // gives 2.
  items_.erase(items_.begin() + row);
  // As a list box does, deleting the selected row leaves nothing selected.
  if (selected_ == row) {
    selected_ = -1;
  } else if (selected_ > row) {
    --selected_;
  }
}

template <typename Base>
void HeadlessListBase<Base>::clear() {
  items_.clear();
  selected_ = -1;
  top_ = 0;
}

template <typename Base>
void HeadlessListBase<Base>::setSelectedIndex(int row) {
  // An out-of-range row clears the selection instead of throwing, unlike item() and setItem().
  selected_ = valid(row) ? row : -1;
}

template <typename Base>
void HeadlessListBase<Base>::clickRow(int row) {
  if (!this->usable() || !valid(row)) return;
  // The selection is set before onClick, so the handler reads the clicked row.
  setSelectedIndex(row);
  fire(this->onClick);
}

// The template's members are defined in this file, so both list kinds are instantiated here for
// other files to link against.
template class HeadlessListBase<ListBox>;
template class HeadlessListBase<CheckListBox>;

bool HeadlessCheckListBox::checked(int row) const {
  if (row < 0 || row >= count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  }
  return items_[row].checked;
}

void HeadlessCheckListBox::setChecked(int row, bool checked) {
  if (row < 0 || row >= count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
  }
  items_[row].checked = checked;
}

void HeadlessCheckListBox::toggleCheck(int row) {
  if (!usable() || row < 0 || row >= count()) return;
  items_[row].checked = !items_[row].checked;
  fire(onClickCheck);
}

int HeadlessMemo::rowsOf(const std::string& line) const {
  if (width_ <= 0) return 1;
  // Characters, not bytes: UTF-8 continuation bytes don't take a column.
  int chars = 0;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  // Ceiling division of characters by width: 85 characters at width 40 take 3 rows, and an empty
  // line still takes 1.
  return chars == 0 ? 1 : (chars + width_ - 1) / width_;
}

void HeadlessMemo::addLine(const std::string& text) {
  lines_.push_back(text);
  rows_ += rowsOf(text);
  // The line is stored and counted before the callback, which in the console front-end prints it.
  if (onLineAdded) onLineAdded(text);
}

void HeadlessMemo::clear() {
  lines_.clear();
  rows_ = 0;
}

// Every stored line is counted again at the new width, since wrapping depends on it.
void HeadlessMemo::setWidthChars(int width) {
  width_ = width;
  rows_ = 0;
  for (const auto& line : lines_) rows_ += rowsOf(line);
}

void HeadlessMenuItem::click() {
  fire(onClick);
}

void HeadlessTrayIcon::setHint(const std::string& hint) {
  // The hint is cut to kMaxHintLength bytes, and each call is recorded even when the hint is
  // unchanged.
  hint_ = hint.substr(0, kMaxHintLength);
  calls.push_back("hint " + hint_);
}

void HeadlessTrayIcon::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  calls.push_back(visible ? "add" : "remove");
}

void HeadlessTrayIcon::setMark(StatusIcon mark) {
  if (mark_ == mark) return;
  mark_ = mark;
  calls.push_back(std::string("mark ") + (mark == StatusIcon::kInSync ? "in sync"
                                          : mark == StatusIcon::kWaitingOrFailed
                                              ? "waiting or failed"
                                              : "overdue or stopped"));
}

void HeadlessTrayIcon::notify(const std::string& title, const std::string& text, bool warning) {
  // Nothing is recorded while the icon is hidden.
  if (visible_) calls.push_back((warning ? "warn " : "notify ") + title + ": " + text);
}

void HeadlessTrayIcon::click() {
  if (visible_) fire(onClick);
}

std::optional<std::string> HeadlessSaveDialog::execute(const std::string& initialFolder) {
  lastInitialFolder_ = initialFolder;
  auto answer = std::move(answer_);
  // A moved-from optional still holds a value, so the reset makes each answer good for one execute
  // only.
  answer_.reset();
  return answer;
}

// The design size (client area 748 x 457 with the frame), centred on the screen.
HeadlessWindow::HeadlessWindow(int screenWidth, int screenHeight)
    : screenWidth_(screenWidth),
      screenHeight_(screenHeight),
      left_((screenWidth - 756) / 2),
      top_((screenHeight - 484) / 2),
      width_(756),
      height_(484) {}

WindowScreen HeadlessWindow::screen() const {
  const ScreenRect all{0, 0, screenWidth_, screenHeight_};
  ScreenRect work = all;
  // The work area is the whole screen less a taskbar along the bottom, on one monitor at 96 dpi.
  work.bottom -= kTaskbarHeight;
  return {
      .dpi = 96, .frameWidth = kFrameWidth, .frameHeight = kFrameHeight, .monitors = {{all, work}}};
}

void HeadlessWindow::showNormal() {
  shown_ = true;
  inTray_ = false;
  // The tray may be unset; the window's state changes either way.
  if (tray) tray->setVisible(false);
}

void HeadlessWindow::showInTray() {
  shown_ = true;
  inTray_ = true;
  if (tray) tray->setVisible(true);
}

void HeadlessWindow::minimize() {
  fire(onMinimize);
}

void HeadlessWindow::setWidth(int width) {
  // Sizes below kMinimumSize are raised to it.
  width_ = std::max(width, kMinimumSize);
}

void HeadlessWindow::setHeight(int height) {
  height_ = std::max(height, kMinimumSize);
}

}  // namespace tikla::ui::headless
