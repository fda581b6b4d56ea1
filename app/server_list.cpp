// The server list: loading and saving it, and the editing panel. Every edit changes the rows and
// then the two list boxes that show them.
#include <algorithm>
#include <charconv>

#include "app/main_form.h"
#include "common/format.h"

namespace tikla {

namespace {
constexpr const char* kGeneral = SettingsStore::kSectionGeneral;
constexpr const char* kServerSection = "SERVER";
constexpr const char* kLocationSection = "LOCATION";
constexpr int kMaxLocationLength = 999;
// A count beyond this is a damaged file, not a list an operator typed; loading it would only
// spend minutes reading keys that are not there.
constexpr int32_t kMaxRows = 100000;

std::string ServerKey(int row) {
  return Format("SE%2.2d", row);
}
std::string LocationKey(int row) {
  return Format("LO%2.2d", row);
}

// The rows the file holds: one past the highest row number among the keys of [SERVER] spelt as
// ServerKey spells them.
int32_t RowsInFile(const SettingsStore& settings) {
  int32_t rows = 0;
  for (const std::string& name : settings.keyNames(kServerSection)) {
    if (name.size() < 4 || name.compare(0, 2, "se") != 0) continue;
    int32_t row = 0;
    const char* end = name.data() + name.size();
    const auto [at, error] = std::from_chars(name.data() + 2, end, row);
    if (error != std::errc() || at != end || row < 0 || row >= kMaxRows) continue;
    if (IniFile::foldName(ServerKey(row)) == name) rows = std::max(rows, row + 1);
  }
  return rows;
}
}  // namespace

void TfoMain::LoadServers() {
  const Checked<int32_t> count = settings_.checkCount(kGeneral, "NO_SERVERS", kMaxRows);
  int32_t rows = count.value;
  if (!count.valid || !count.present) {
    // No count that can be trusted: the rows that are there, so that the list is not lost and
    // no save puts the design-time entry over them.
    rows = RowsInFile(settings_);
    if (!count.valid) {
      AddLine(Format("Setting not valid: NO_SERVERS=%s (using the %d rows found in [SERVER])",
                     count.stored.c_str(), rows));
    } else if (rows > 0) {
      AddLine(Format("Setting missing: NO_SERVERS (using the %d rows found in [SERVER])", rows));
    }
  }
  if (rows == 0) {
    // The lists keep what they show (the design-time entry at first start).
    TakeListedRows();
    return;
  }
  std::vector<ServerRow> list;
  for (int row = 0; row < rows; ++row) {
    const std::string address = settings_.readString(kServerSection, ServerKey(row), "");
    if (address.empty()) continue;  // the following entries close up
    // A flag character, then the name; an absent key reads "-": checked, no name. A key that is
    // present but empty has no flag: it loads unchecked.
    const std::string value = settings_.readString(kLocationSection, LocationKey(row), "-");
    list.push_back({value.empty() ? std::string() : value.substr(1, kMaxLocationLength), address,
                    !value.empty() && value[0] != '0'});
  }
  servers_.assign(std::move(list));
  ShowServers();
}

void TfoMain::TakeListedRows() {
  std::vector<ServerRow> rows;
  const int count = std::min(c_.clbLocation.count(), c_.lbServer.count());
  for (int row = 0; row < count; ++row) {
    rows.push_back({c_.clbLocation.item(row), c_.lbServer.item(row), c_.clbLocation.checked(row)});
  }
  servers_.assign(std::move(rows));
}

void TfoMain::ShowServers() {
  c_.clbLocation.clear();
  c_.lbServer.clear();
  for (const ServerRow& row : servers_.all()) {
    c_.lbServer.add(row.address);
    c_.clbLocation.add(row.location);
    c_.clbLocation.setChecked(c_.clbLocation.count() - 1, row.checked);
  }
}

void TfoMain::SaveServers() {
  const int rows = servers_.count();
  settings_.writeInteger(kGeneral, "NO_SERVERS", rows);
  // Keys of rows beyond the count stay in the file; loading reads only NO_SERVERS rows.
  for (int row = 0; row < rows; ++row) {
    const ServerRow& r = servers_[row];
    settings_.writeString(kServerSection, ServerKey(row), r.address);
    settings_.writeString(kLocationSection, LocationKey(row), (r.checked ? "1" : "0") + r.location);
  }
  // One commit for the whole list, also when it is empty.
  OpenSettings();
}

void TfoMain::EnableEditing(bool enable) {
  if (c_.clbLocation.selectedIndex() < 0) enable = true;
  for (ui::Button* b : {&c_.buDelete, &c_.buInsert, &c_.buAdd, &c_.buReplace}) {
    b->setEnabled(enable);
  }
  if (!enable) buClearClick();
  c_.edLocation.setEnabled(enable);
  c_.edServer.setEnabled(enable);
}

bool TfoMain::IsActiveRow(int row) const {
  return servers_.checked(row);
}

int TfoMain::CheckedRowCount() const {
  return static_cast<int>(std::count_if(servers_.all().begin(), servers_.all().end(),
                                        [](const ServerRow& r) { return r.checked; }));
}

bool TfoMain::EditBoxesFilled() const {
  return !c_.edServer.text().empty() && !c_.edLocation.text().empty();
}

void TfoMain::buEditClick() {
  const int row = c_.lbServer.selectedIndex();
  const bool active = IsActiveRow(row);
  EnableEditing(!active);
  if (active) {
    AddLine("An active server can't be edited");
  } else if (servers_.contains(row)) {
    c_.edLocation.setText(servers_[row].location);
    c_.edServer.setText(servers_[row].address);
  }
}

void TfoMain::buClearClick() {
  c_.edLocation.setText("");
  c_.edServer.setText("");
}

void TfoMain::buInsertClick() {
  const int row = c_.lbServer.selectedIndex();
  if (EditBoxesFilled() && row >= 0 && row <= servers_.count()) {
    servers_.insert(row, {c_.edLocation.text(), c_.edServer.text(), false});
    c_.lbServer.insert(row, servers_[row].address);
    c_.clbLocation.insert(row, servers_[row].location);
  }
  EnableEditing(false);
  SaveServers();
}

void TfoMain::buAddClick() {
  if (EditBoxesFilled()) {
    servers_.add({c_.edLocation.text(), c_.edServer.text(), false});
    c_.lbServer.add(servers_.all().back().address);
    c_.clbLocation.add(servers_.all().back().location);
  }
  EnableEditing(false);
  SaveServers();
}

void TfoMain::buReplaceClick() {
  const int row = c_.lbServer.selectedIndex();
  if (servers_.contains(row)) {
    if (IsActiveRow(row)) {
      AddLine("**The server is active**");
    } else if (EditBoxesFilled()) {
      servers_.set(row, {c_.edLocation.text(), c_.edServer.text(), false});
      c_.lbServer.setItem(row, servers_[row].address);
      c_.clbLocation.setItem(row, servers_[row].location);
      SaveServers();
    }
  }
  EnableEditing(false);
}

void TfoMain::buDeleteClick() {
  const int row = c_.lbServer.selectedIndex();
  if (!servers_.contains(row)) return;
  if (IsActiveRow(row)) {
    AddLine("**The server is active**");
    return;
  }
  servers_.remove(row);
  c_.lbServer.remove(row);
  c_.clbLocation.remove(row);
  EnableEditing(false);
  SaveServers();
}

// A click in either list selects the same row in the other, shows the same rows, switches the
// panel off and makes the rotation start again from the first row with no failures counted, so
// that after a fatal stop the operator's choice gets a whole new round. A click neither starts,
// stops nor re-times a request.
void TfoMain::SelectRowInBothLists(ui::ListBox& clicked, ui::ListBox& other) {
  other.setSelectedIndex(clicked.selectedIndex());
  other.setTopIndex(clicked.topIndex());
  EnableEditing(false);
  CurServer = 0;
  FailCount = 0;
  ResetBackOff();
  // Choosing a server forgets what it asked with a kiss code.
  holds_.release(CurrentServer(clicked.selectedIndex()).label());
}

void TfoMain::clbLocationClick() {
  SelectRowInBothLists(c_.clbLocation, c_.lbServer);
}

void TfoMain::lbServerClick() {
  SelectRowInBothLists(c_.lbServer, c_.clbLocation);
}

void TfoMain::clbLocationClickCheck() {
  // The operator ticked or cleared a row's box.
  for (int row = 0; row < servers_.count() && row < c_.clbLocation.count(); ++row) {
    servers_.setChecked(row, c_.clbLocation.checked(row));
  }
  SaveServers();
}

}  // namespace tikla
