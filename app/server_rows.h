#pragma once

#include <string>
#include <vector>

namespace tikla {

// One row of the server list: where it is, the host name or address as typed, and whether the
// cycle asks it.
struct ServerRow {
  std::string location;
  std::string address;
  bool checked = false;
  friend bool operator==(const ServerRow&, const ServerRow&) = default;
};

// The server list. The two list boxes show it; the cycle, the log and the settings file read it
// from here, never from the list boxes.
class ServerRows {
 public:
  int count() const { return static_cast<int>(rows_.size()); }
  bool contains(int row) const { return row >= 0 && row < count(); }
  const ServerRow& operator[](int row) const { return rows_.at(static_cast<size_t>(row)); }
  const std::vector<ServerRow>& all() const { return rows_; }
  bool checked(int row) const { return contains(row) && rows_[static_cast<size_t>(row)].checked; }

  void assign(std::vector<ServerRow> rows) { rows_ = std::move(rows); }
  void insert(int row, ServerRow value) { rows_.insert(rows_.begin() + row, std::move(value)); }
  void add(ServerRow value) { rows_.push_back(std::move(value)); }
  void set(int row, ServerRow value) { rows_.at(static_cast<size_t>(row)) = std::move(value); }
  void remove(int row) { rows_.erase(rows_.begin() + row); }
  void setChecked(int row, bool checked) { rows_.at(static_cast<size_t>(row)).checked = checked; }

 private:
  std::vector<ServerRow> rows_;
};

}  // namespace tikla
