/*
 * Runs the shared UI contract on the headless controls. HeadlessBackend owns one control of each
 * kind and acts on them through the controls' own click, type, leave, row and check methods.
 * makeHeadless builds a fresh backend for each use, and TIKLA_CONTRACT_BACKEND takes it under the
 * name Headless.
 */
#include "tests/ui/contract_instantiation.h"
#include "ui/headless/headless_controls.h"

namespace tikla::ui::contract {
namespace {

using namespace tikla::ui::headless;

class HeadlessBackend final : public Backend {
 public:
  Button& button() override { return button_; }
  CheckBox& checkBox() override { return checkBox_; }
  Edit& edit() override { return edit_; }
  SpinEdit& spinEdit() override { return spinEdit_; }
  ListBox& listBox() override { return list_; }
  CheckListBox& checkListBox() override { return checkList_; }
  Memo& memo() override { return memo_; }
  StatusBar& statusBar() override { return statusBar_; }
  Label& label() override { return label_; }
  LinkLabel& link() override { return link_; }
  MenuItem& menuItem() override { return menuItem_; }

  // The control argument is ignored: there is only one control of each kind, so every action goes
  // straight to the matching member.
  void click(Button&) override { button_.click(); }
  void click(CheckBox&) override { checkBox_.click(); }
  void click(LinkLabel&) override { link_.click(); }
  void type(Edit&, const std::string& text) override { edit_.type(text); }
  void type(SpinEdit&, const std::string& text) override { spinEdit_.type(text); }
  void leave(Edit&) override { edit_.leave(); }
  void leave(SpinEdit&) override { spinEdit_.leave(); }
  void clickRow(ListBox&, int row) override { list_.clickRow(row); }
  void clickRow(CheckListBox&, int row) override { checkList_.clickRow(row); }
  void toggleCheck(CheckListBox&, int row) override { checkList_.toggleCheck(row); }
  void choose(MenuItem&) override { menuItem_.click(); }

 private:
  HeadlessButton button_{"Button"};
  HeadlessCheckBox checkBox_{"Check"};
  HeadlessEdit edit_;
  // Same range and starting arguments as the Win32 backend's spin edit, so both backends meet the
  // contract with alike controls.
  HeadlessSpinEdit spinEdit_{1, 999999, 60};
  HeadlessListBox list_;
  HeadlessCheckListBox checkList_;
  HeadlessMemo memo_{40};
  HeadlessLabel label_{"Label"};
  HeadlessLinkLabel link_{"www.example.com"};
  HeadlessMenuItem menuItem_{"Item"};
  HeadlessStatusBar statusBar_;
};

std::unique_ptr<Backend> makeHeadless() {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace

TIKLA_CONTRACT_BACKEND(Headless, makeHeadless)

}  // namespace tikla::ui::contract
