#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync_record.h"
#include "platform/files.h"

namespace tikla {

// The history: one CSV line for every request that ended, in "history.csv" in the data folder,
// kept across restarts for spreadsheets and plotting tools.
//
// A request's line is written once its outcome and its correction's fate are both known: at
// once for a time-out, a refusal or a correction that is below the minimum or never set; after
// the clock's next step for a correction that waits for it (applied, set failed, discarded); after
// the second server's answer for one that needed confirming. So every request is one whole line,
// written in the order the requests were made. Each line is appended and the file closed at once,
// so a crash loses only the lines still waiting for a fate (a 100 ms step, or one request's
// time-out); at exit they are written with the fate as it then stands.
//
// The file is bounded: a line that would take it past the limit first moves the file to
// "history.1.csv" (replacing the older one), and the new file starts with the header again.
// A file that cannot be written (a full disk, a read-only folder) is said once through
// `onCannotWrite`; the lines are dropped and the program goes on, and the next line that is
// written again ends that state.
class HistoryFile {
 public:
  static constexpr const char* kFileName = "history.csv";
  static constexpr const char* kOlderFileName = "history.1.csv";
  static constexpr const char* kHeader =
      "utc,outcome,offset_ms,round_trip_ms,stratum,correction_s,correction,server,location,"
      "address,reference,reason\r\n";
  static constexpr size_t kDefaultLimitBytes = size_t{1} << 20;
  // Lines waiting for a fate that never comes are written as they stand beyond this many.
  static constexpr size_t kMaxHeld = 16;

  explicit HistoryFile(FileSystem& files, size_t limitBytes = kDefaultLimitBytes);
  // Writes the lines still waiting for a fate, with the fate they have.
  ~HistoryFile();
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;

  // Writes a line for each request of `record` that ends from now on.
  void follow(SyncRecord& record);
  // Keeps the history in `folder`; an empty folder keeps none (HISTORY=0).
  void keepIn(const std::string& folder);
  // The file's path; empty while no history is kept.
  const std::string& path() const { return path_; }
  // The older file's path, beside it; empty while no history is kept.
  const std::string& olderPath() const { return olderPath_; }

  // Called with the file's path when a line cannot be written, once until a line is written again.
  std::function<void(const std::string& path)> onCannotWrite;

  // The line of a request that ended, with its CRLF: numbers with "." and no thousands separator;
  // text in UTF-8, as `Text` gives it.
  std::string line(const SyncEntry& entry) const;
  // A text as one CSV field: a backslash doubled, control characters as \xNN (with `asciiOnly`,
  // every byte outside printable ASCII), a leading = + - @ behind a ' (so that a spreadsheet never
  // takes it for a formula), and the whole in double quotes (doubled within) when it holds a comma,
  // a double quote, or a blank at either end.
  static std::string Text(std::string_view text, bool asciiOnly = false);
  static const char* OutcomeWord(SyncOutcome outcome);
  static const char* FateWord(CorrectionFate fate);
  // Whether a request's line waits for its correction's fate.
  static bool Final(const SyncEntry& entry);

 private:
  void take(const SyncEntry& entry);
  void writeReady(bool all);
  void write(const std::string& text);
  bool rotate(const std::string& firstLine);
  void failed();

  FileSystem& files_;
  size_t limit_;
  std::string path_;
  std::string olderPath_;
  // The file's size as this program left it; nothing: not known (read it before the next line).
  std::optional<size_t> size_;
  bool failing_ = false;
  // The file ends in the middle of a line (a crash tore it).
  bool tornLine_ = false;
  // Ended requests whose line waits for a fate, oldest first, and the newest number taken.
  std::deque<SyncEntry> held_;
  uint64_t newestTaken_ = 0;
};

}  // namespace tikla
