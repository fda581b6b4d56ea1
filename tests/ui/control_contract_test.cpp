// What the main window's logic relies on of its controls, checked against every backend: events
// fire on real changes whether code or the operator makes them, lists change silently, and text
// comes back byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ui/contract_instantiation.h"

namespace tikla::ui::contract {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts an event's firings.
struct Counter {
  int fired = 0;
  Event event() {
    return [this] { ++fired; };
  }
};

std::vector<std::string> rows(const ListBox& list) {
  std::vector<std::string> result;
  for (int i = 0; i < list.count(); ++i) result.push_back(list.item(i));
  return result;
}

std::vector<bool> checks(const CheckListBox& list) {
  std::vector<bool> result;
  for (int i = 0; i < list.count(); ++i) result.push_back(list.checked(i));
  return result;
}

// --- Check box: onClick on every real change, from code or the operator, never otherwise.

struct CheckBoxCase {
  const char* name;
  std::function<void(Backend&, CheckBox&)> act;
  int events;
  bool checkedAfter;
};

TEST_P(ControlContract, CheckBoxFiresOnRealChangesOnly) {
  const std::vector<CheckBoxCase> cases = {
      {"set from code", [](Backend&, CheckBox& c) { c.setChecked(true); }, 1, true},
      {"set to its state", [](Backend&, CheckBox& c) { c.setChecked(false); }, 0, false},
      {"set twice", [](Backend&, CheckBox& c) { c.setChecked(true), c.setChecked(true); }, 1, true},
      {"set and back", [](Backend&, CheckBox& c) { c.setChecked(true), c.setChecked(false); }, 2,
       false},
      {"operator's click", [](Backend& op, CheckBox& c) { op.click(c); }, 1, true},
      {"two clicks", [](Backend& op, CheckBox& c) { op.click(c), op.click(c); }, 2, false},
      {"click while disabled",
       [](Backend& op, CheckBox& c) {
         c.setEnabled(false);
         op.click(c);
       },
       0, false},
      {"click while hidden",
       [](Backend& op, CheckBox& c) {
         c.setVisible(false);
         op.click(c);
       },
       0, false},
      {"code then operator",
       [](Backend& op, CheckBox& c) {
         c.setChecked(true);
         op.click(c);
       },
       2, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto backend = GetParam()();
    CheckBox& box = backend->checkBox();
    box.setEnabled(true);
    box.setVisible(true);
    ASSERT_FALSE(box.checked());
    Counter clicks;
    box.onClick = clicks.event();
    k.act(*backend, box);
    EXPECT_EQ(clicks.fired, k.events);
    EXPECT_EQ(box.checked(), k.checkedAfter);
  }
}

// --- Buttons and links: the operator's click fires, unless the control is disabled or hidden.

TEST_P(ControlContract, ClicksReachOnlyUsableButtonsAndLinks) {
  struct Case {
    const char* name;
    bool enabled, visible;
    int events;
  };
  for (const Case& k : {Case{"usable", true, true, 1}, Case{"disabled", false, true, 0},
                        Case{"hidden", true, false, 0}}) {
    SCOPED_TRACE(k.name);
    auto backend = GetParam()();
    Counter button, link;
    backend->button().onClick = button.event();
    backend->link().onClick = link.event();
    backend->button().setEnabled(k.enabled);
    backend->button().setVisible(k.visible);
    backend->link().setEnabled(k.enabled);
    backend->link().setVisible(k.visible);
    EXPECT_EQ(backend->button().enabled(), k.enabled);
    EXPECT_EQ(backend->button().visible(), k.visible);
    backend->click(backend->button());
    backend->click(backend->link());
    EXPECT_EQ(button.fired, k.events);
    EXPECT_EQ(link.fired, k.events);
  }
}

// --- Edits: onChange once per real change of the text, from code or the operator.

struct EditCase {
  const char* name;
  std::function<void(Backend&, Edit&)> act;
  int events;
  std::string textAfter;
};

TEST_P(ControlContract, EditFiresOncePerRealChange) {
  const std::vector<EditCase> cases = {
      {"set from code", [](Backend&, Edit& e) { e.setText("Lab"); }, 1, "Lab"},
      {"set to its text", [](Backend&, Edit& e) { e.setText(""); }, 0, ""},
      {"set twice alike", [](Backend&, Edit& e) { e.setText("a"), e.setText("a"); }, 1, "a"},
      {"operator types", [](Backend& op, Edit& e) { op.type(e, "192.168.1.237"); }, 1,
       "192.168.1.237"},
      {"operator types the same",
       [](Backend& op, Edit& e) {
         e.setText("x");
         op.type(e, "x");
       },
       1, "x"},
      {"code, then operator",
       [](Backend& op, Edit& e) {
         e.setText("x");
         op.type(e, "y");
       },
       2, "y"},
      // 8-bit text in the system's code page (here "Zürich" in Windows-1252) comes back unchanged.
      {"8-bit text", [](Backend& op, Edit& e) { op.type(e, "Z\xFCrich"); }, 1, "Z\xFCrich"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto backend = GetParam()();
    Edit& edit = backend->edit();
    Counter changes;
    edit.onChange = changes.event();
    k.act(*backend, edit);
    EXPECT_EQ(changes.fired, k.events);
    EXPECT_EQ(edit.text(), k.textAfter);
  }
}

TEST_P(ControlContract, SpinEditClampsValuesAndFiresOnChange) {
  SpinEdit& spin = b->spinEdit();
  Counter changes;
  spin.onChange = changes.event();
  EXPECT_EQ(spin.text(), "60");
  EXPECT_EQ(spin.minValue(), 1);
  EXPECT_EQ(spin.maxValue(), 999999);

  spin.setValue(5000000);  // above the bounds
  EXPECT_EQ(spin.text(), "999999");
  spin.setValue(-3);  // below
  EXPECT_EQ(spin.text(), "1");
  spin.setValue(1);  // no change
  EXPECT_EQ(changes.fired, 2);

  b->type(spin, "120");
  EXPECT_EQ(changes.fired, 3);
  EXPECT_EQ(spin.value(), 120);
  // Typed text outside the bounds is kept as typed; a text that is no number reads as the minimum.
  b->type(spin, "2000000");
  EXPECT_EQ(spin.value(), 2000000);
  b->type(spin, "");
  EXPECT_EQ(spin.value(), 1);
  EXPECT_EQ(changes.fired, 5);
}

// Typing fires onChange only; leaving the field fires onExit once, whatever was typed, and
// changes nothing; a change from code is no leaving.
TEST_P(ControlContract, LeavingATextFieldFiresOnExit) {
  Edit& edit = b->edit();
  SpinEdit& spin = b->spinEdit();
  Counter editExits;
  Counter spinExits;
  edit.onExit = editExits.event();
  spin.onExit = spinExits.event();
  b->type(edit, "abc");
  b->type(spin, "");
  edit.setText("code");
  spin.setValue(7);
  EXPECT_EQ(editExits.fired, 0);
  EXPECT_EQ(spinExits.fired, 0);
  b->leave(edit);
  EXPECT_EQ(editExits.fired, 1);
  EXPECT_EQ(edit.text(), "code");
  b->leave(spin);
  EXPECT_EQ(spinExits.fired, 1);
  EXPECT_EQ(spin.text(), "7");
  // A balloon tip changes neither the text nor the focus's events.
  edit.showBalloon("'abc' is not a valid floating point value");
  EXPECT_EQ(edit.text(), "code");
  EXPECT_EQ(editExits.fired, 1);
}

// --- Lists: rows change silently; selection follows the rows; a click on a row selects it.

TEST_P(ControlContract, ListRowsChangeSilentlyAndSelectionFollowsThem) {
  for (ListBox* list : std::vector<ListBox*>{&b->listBox(), &b->checkListBox()}) {
    SCOPED_TRACE(list == &b->listBox() ? "list box" : "check list box");
    Counter clicks;
    list->onClick = clicks.event();
    list->add("B");
    list->add("D");
    list->insert(0, "A");
    list->insert(2, "C");
    list->insert(4, "E");
    EXPECT_THAT(rows(*list), ElementsAre("A", "B", "C", "D", "E"));
    EXPECT_EQ(list->selectedIndex(), -1);

    list->setSelectedIndex(2);
    EXPECT_EQ(list->selectedIndex(), 2);
    list->insert(1, "AB");  // above the selection: it moves down with its row
    EXPECT_EQ(list->selectedIndex(), 3);
    list->remove(0);  // above: it moves up
    EXPECT_EQ(list->selectedIndex(), 2);
    EXPECT_EQ(list->item(2), "C");
    list->setItem(2, "C2");  // a row's new text keeps the selection
    EXPECT_EQ(list->selectedIndex(), 2);
    list->remove(2);  // the selected row: nothing stays selected
    EXPECT_EQ(list->selectedIndex(), -1);
    list->setSelectedIndex(99);  // no such row: none selected
    EXPECT_EQ(list->selectedIndex(), -1);
    EXPECT_EQ(clicks.fired, 0);

    EXPECT_THROW((void)list->item(list->count()), std::out_of_range);
    EXPECT_THROW(list->insert(list->count() + 1, "x"), std::out_of_range);
    EXPECT_THROW(list->remove(-1), std::out_of_range);
    EXPECT_THROW(list->setItem(99, "x"), std::out_of_range);

    list->clear();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->selectedIndex(), -1);
  }
}

TEST_P(ControlContract, ClickOnARowSelectsItAndFiresOnClick) {
  ListBox& list = b->listBox();
  CheckListBox& checkList = b->checkListBox();
  for (const char* row : {"Lab", "Office", "Z\xFCrich"}) {
    list.add(row);
    checkList.add(row);
  }
  EXPECT_EQ(list.item(2), "Z\xFCrich");
  Counter listClicks, checkListClicks, toggles;
  list.onClick = listClicks.event();
  checkList.onClick = checkListClicks.event();
  checkList.onClickCheck = toggles.event();

  b->clickRow(list, 1);
  b->clickRow(checkList, 2);
  EXPECT_EQ(list.selectedIndex(), 1);
  EXPECT_EQ(checkList.selectedIndex(), 2);
  EXPECT_EQ(listClicks.fired, 1);
  EXPECT_EQ(checkListClicks.fired, 1);
  // A click on a row's text selects it and leaves its check mark alone.
  EXPECT_THAT(checks(checkList), ElementsAre(false, false, false));
  EXPECT_EQ(toggles.fired, 0);
}

TEST_P(ControlContract, CheckMarksToggleOnTheOperatorsClickAndMoveWithTheirRows) {
  CheckListBox& list = b->checkListBox();
  for (const char* row : {"A", "B", "C"}) list.add(row);
  Counter toggles, clicks;
  list.onClickCheck = toggles.event();
  list.onClick = clicks.event();

  list.setChecked(1, true);  // from code: silent
  EXPECT_EQ(toggles.fired, 0);
  b->toggleCheck(list, 2);  // the operator: fires, and selects nothing
  EXPECT_EQ(toggles.fired, 1);
  EXPECT_EQ(clicks.fired, 0);
  EXPECT_EQ(list.selectedIndex(), -1);
  EXPECT_THAT(checks(list), ElementsAre(false, true, true));

  b->toggleCheck(list, 1);
  EXPECT_THAT(checks(list), ElementsAre(false, false, true));
  EXPECT_EQ(toggles.fired, 2);

  list.insert(0, "new");  // a new row comes unchecked; the others keep theirs
  EXPECT_THAT(checks(list), ElementsAre(false, false, false, true));
  list.setItem(3, "C2");  // a new text keeps the mark
  EXPECT_TRUE(list.checked(3));
  list.remove(1);
  EXPECT_THAT(checks(list), ElementsAre(false, false, true));
  EXPECT_THROW((void)list.checked(3), std::out_of_range);
  EXPECT_THROW(list.setChecked(-1, true), std::out_of_range);

  list.setEnabled(false);  // a disabled list takes no toggle
  b->toggleCheck(list, 0);
  EXPECT_FALSE(list.checked(0));
  EXPECT_EQ(toggles.fired, 2);
}

// --- The log pane.

TEST_P(ControlContract, PaneKeepsItsLinesAndCountsWrappedRows) {
  Memo& memo = b->memo();
  EXPECT_THAT(memo.lines(), IsEmpty());
  EXPECT_EQ(memo.rowCount(), 0);

  memo.addLine("");  // an empty line is a line
  memo.addLine("** Right click for help **");
  memo.addLine("T5=Z\xFCrich");
  EXPECT_THAT(memo.lines(), ElementsAre("", "** Right click for help **", "T5=Z\xFCrich"));
  EXPECT_EQ(memo.rowCount(), 3);

  // About 40 characters fit in a row: 130 of them take at least three rows.
  const std::string longLine(130, 'x');
  memo.addLine(longLine);
  EXPECT_EQ(memo.lines().back(), longLine);
  EXPECT_GE(memo.rowCount(), 3 + 3);
  EXPECT_LE(memo.rowCount(), 3 + 5);

  memo.clear();
  EXPECT_THAT(memo.lines(), IsEmpty());
  EXPECT_EQ(memo.rowCount(), 0);
  memo.addLine("after");
  EXPECT_THAT(memo.lines(), ElementsAre("after"));
  EXPECT_EQ(memo.rowCount(), 1);
}

// --- The status bar.

TEST_P(ControlContract, StatusBarKeepsEachPartsText) {
  StatusBar& bar = b->statusBar();
  for (int part = 0; part < StatusBar::kParts; ++part) EXPECT_EQ(bar.text(part), "");
  bar.setText(0, "No reply from Z\xFCrich (3 time-outs in a row)");
  bar.setText(2, "Next request: 12:11:00");
  EXPECT_EQ(bar.text(0), "No reply from Z\xFCrich (3 time-outs in a row)");
  EXPECT_EQ(bar.text(1), "");
  EXPECT_EQ(bar.text(2), "Next request: 12:11:00");
  bar.setText(0, "In sync");  // replaces, never appends
  EXPECT_EQ(bar.text(0), "In sync");
  // Parts it does not have take nothing and have nothing.
  bar.setText(3, "x");
  bar.setText(-1, "x");
  EXPECT_EQ(bar.text(3), "");
  EXPECT_EQ(bar.text(-1), "");
}

// --- Menu items, labels and hints.

TEST_P(ControlContract, MenuItemsKeepCaptionAndCheckAndFireWhenChosen) {
  MenuItem& item = b->menuItem();
  Counter clicks;
  item.onClick = clicks.event();
  EXPECT_EQ(item.caption(), "Item");
  EXPECT_FALSE(item.checked());
  item.setChecked(true);  // silent
  EXPECT_TRUE(item.checked());
  item.setCaption("Next sync: 12.12.2026 12:01:00");
  EXPECT_EQ(item.caption(), "Next sync: 12.12.2026 12:01:00");
  EXPECT_EQ(clicks.fired, 0);
  b->choose(item);
  EXPECT_EQ(clicks.fired, 1);
  // Choosing does not check the item: the handler does that itself.
  EXPECT_TRUE(item.checked());
}

TEST_P(ControlContract, CaptionsAndHintsRoundTrip) {
  b->label().setCaption("Max. correction");
  EXPECT_EQ(b->label().caption(), "Max. correction");
  EXPECT_EQ(b->link().caption(), "www.example.com");
  EXPECT_EQ(b->button().hint(), "");
  const std::string path = "C:\\Program Files\\Brannholm\\Tikla\\4830en.pdf";
  b->button().setHint(path);
  b->spinEdit().setHint("Interval in seconds between time requests");
  EXPECT_EQ(b->button().hint(), path);
  EXPECT_EQ(b->spinEdit().hint(), "Interval in seconds between time requests");
  b->button().setHint("");
  EXPECT_EQ(b->button().hint(), "");
}

}  // namespace
}  // namespace tikla::ui::contract
