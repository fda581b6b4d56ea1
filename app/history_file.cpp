/*
 * Keeps a CSV history of the sync entries that follow() hands over, in a file in the folder given
 * to keepIn. Entries wait in held_ in number order until they are final, or until more than
 * kMaxHeld are waiting; a later report with the same number replaces the waiting copy. write
 * learns the file's size once, ends a line torn by a crash, starts an empty file with the header,
 * and rotates the file to olderPath_ past limit_. A failing write makes the size be learned again
 * and calls onCannotWrite once per run of failures.
 */
#include "app/history_file.h"

#include "common/format.h"
#include "ntp/calendar.h"

namespace tikla {

namespace {
// A tiny negative value such as -0.0004 formats as "-0.000" and is written as "0.000".
std::string Number(double value) {
  const std::string text = Format("%.3f", value);
  return text == "-0.000" ? "0.000" : text;
}

// The instant as ISO 8601 UTC with milliseconds: "2026-12-12T12:00:00.020Z".
std::string Instant(double calendar) {
  const DateTime t = DateTimeFromCalendar(calendar);
  return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
}
}  // namespace

HistoryFile::HistoryFile(FileSystem& files, size_t limitBytes)
    : files_(files), limit_(limitBytes) {}

// Writes every held entry, final or not.
HistoryFile::~HistoryFile() {
  try {
    writeReady(true);
  } catch (...) {
    // A destructor lets nothing out; what could not be written is lost.
  }
}

// Callbacks without an entry, and entries still open, are ignored.
void HistoryFile::follow(SyncRecord& record) {
  record.subscribe([this](const SyncRecord&, const SyncEntry* entry) {
    if (entry && entry->outcome != SyncOutcome::kOpen) take(*entry);
  });
}

// Held entries of the former folder are dropped, not written. The size is forgotten, so it is
// learned again from the new file. A folder already ending in the separator does not get a second
// one.
void HistoryFile::keepIn(const std::string& folder) {
  held_.clear();
  size_.reset();
  failing_ = false;
  if (folder.empty()) {
    path_.clear();
    olderPath_.clear();
    return;
  }
  const std::string base =
      folder.back() == files_.separator() ? folder : folder + files_.separator();
  path_ = base + kFileName;
  olderPath_ = base + kOlderFileName;
}

const char* HistoryFile::OutcomeWord(SyncOutcome outcome) {
  switch (outcome) {
    case SyncOutcome::kOpen:
      return "open";
    case SyncOutcome::kAccepted:
      return "accepted";
    case SyncOutcome::kRefused:
      return "refused";
    case SyncOutcome::kTimeout:
      return "time-out";
    case SyncOutcome::kNetworkError:
      return "network error";
    case SyncOutcome::kStopped:
      return "stopped";
  }
  return "";
}

const char* HistoryFile::FateWord(CorrectionFate fate) {
  switch (fate) {
    case CorrectionFate::kNone:
      return "";
    case CorrectionFate::kBelowMinimum:
      return "below minimum";
    case CorrectionFate::kPending:
      return "pending";
    case CorrectionFate::kApplied:
      return "applied";
    case CorrectionFate::kSetFailed:
      return "set failed";
    case CorrectionFate::kNotSet:
      return "not set";
    case CorrectionFate::kDiscarded:
      return "discarded";
    case CorrectionFate::kAwaitingConfirmation:
      return "awaiting confirmation";
    case CorrectionFate::kConfirmed:
      return "confirmed";
    case CorrectionFate::kNotConfirmed:
      return "not confirmed";
  }
  return "";
}

// An entry is final once it is no longer open and its correction is neither pending nor awaiting
// confirmation.
bool HistoryFile::Final(const SyncEntry& entry) {
  return entry.outcome != SyncOutcome::kOpen && entry.correctionFate != CorrectionFate::kPending &&
         entry.correctionFate != CorrectionFate::kAwaitingConfirmation;
}

// A backslash is doubled, and control bytes and DEL become \xHH (tab gives "\x09"); with
// asciiOnly, bytes from 0x80 up do too. A leading = + - @ gets a ' before it so that spreadsheets
// don't read it as a formula. A comma, a quote or an edge space makes the field quoted with its
// quotes doubled: a"b,c becomes "a""b,c".
std::string HistoryFile::Text(std::string_view text, bool asciiOnly) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte >= 0x80)) {
      out += Format("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  if (!out.empty() && std::string_view("=+-@").find(out.front()) != std::string_view::npos) {
    out.insert(out.begin(), '\'');
  }
  const bool quote = out.find_first_of(",\"") != std::string::npos ||
                     (!out.empty() && (out.front() == ' ' || out.back() == ' '));
  if (!quote) return out;
  std::string quoted = "\"";
  for (const char c : out) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string HistoryFile::line(const SyncEntry& entry) const {
  // Program texts are converted to UTF-8 before escaping. The raw reference bytes are escaped as
  // ASCII only.
  const auto text = [this](const std::string& programText) {
    return Text(files_.programTextToUtf8(programText));
  };
  // A reply refused before its numbers were worked out has none.
  const bool numbers =
      entry.replied && (entry.outcome == SyncOutcome::kAccepted || entry.offsetMs != 0 ||
                        entry.roundTripMs != 0 || entry.stratum != 0 || !entry.reference.empty());
  // The reference identifier is four bytes from the server: its padding NULs go.
  std::string_view reference = entry.reference;
  while (!reference.empty() && reference.back() == '\0') reference.remove_suffix(1);
  // The time of sending when there was one, else the entry's start.
  std::string out = Instant(entry.sentUtc != 0 ? entry.sentUtc : entry.startedUtc);
  out += ',';
  out += OutcomeWord(entry.outcome);
  out += ',';
  // Accepted replies always carry numbers. Otherwise the four number fields are left empty
  // (",,,").
  if (numbers) {
    out += Number(entry.offsetMs) + ',' + Number(entry.roundTripMs) + ',' +
           std::to_string(entry.stratum) + ',' + Number(entry.correction);
  } else {
    out += ",,,";
  }
  out += ',';
  out += FateWord(entry.correctionFate);
  out += ',' + text(entry.server.label()) + ',' + text(entry.server.location) + ',' +
         text(entry.server.address) + ',' + (numbers ? Text(reference, true) : "") + ',' +
         text(entry.reason) + "\r\n";
  return out;
}

// With an empty path_ (no folder) entries are dropped. A number above newestTaken_ is new and is
// appended; a number not above it updates the copy still held, or nothing once it has been
// written.
void HistoryFile::take(const SyncEntry& entry) {
  if (path_.empty()) return;
  if (entry.number > newestTaken_) {
    newestTaken_ = entry.number;
    held_.push_back(entry);
  } else {
    // A fate that came later: the line waiting for it, unless it was written already.
    for (SyncEntry& waiting : held_) {
      if (waiting.number == entry.number) waiting = entry;
    }
  }
  writeReady(false);
}

void HistoryFile::writeReady(bool all) {
  // The loop stops at the first entry that is not final, so lines keep their order. Final entries
  // behind it wait, unless more than kMaxHeld are held.
  while (!held_.empty() && (all || Final(held_.front()) || held_.size() > kMaxHeld)) {
    const std::string text = line(held_.front());
    held_.pop_front();
    write(text);
  }
}

void HistoryFile::write(const std::string& text) {
  // The size is unknown after keepIn or a failure.
  if (!size_) {
    // Learn the size once; a file that is there but cannot be read is not written to.
    const std::optional<std::string> bytes = files_.readFile(path_);
    if (!bytes && files_.fileExists(path_)) return failed();
    size_ = bytes ? bytes->size() : 0;
    // A line torn by a crash is ended, so that it spoils no other.
    tornLine_ = bytes && !bytes->empty() && bytes->back() != '\n';
  }
  const std::string header = kHeader;
  if (*size_ > header.size() && *size_ + text.size() > limit_) {
    if (!rotate(header + text)) return failed();
  } else {
    // An empty file starts with the header; after a torn line, CR LF comes first.
    const std::string bytes = *size_ == 0 ? header + text : (tornLine_ ? "\r\n" : "") + text;
    if (!files_.appendFile(path_, bytes)) return failed();
    *size_ += bytes.size();
    tornLine_ = false;
  }
  // Clearing failing_ lets the next failure be reported again.
  failing_ = false;
}

// The full file becomes the older one; the new one starts with the header and `firstLines`.
bool HistoryFile::rotate(const std::string& firstLines) {
  // If the copy fails, the current file is not touched.
  if (!files_.copyFile(path_, olderPath_)) return false;
  if (!files_.replaceFileAtomically(path_, firstLines)) return false;
  size_ = firstLines.size();
  tornLine_ = false;
  return true;
}

// Forgetting the size makes the next write read the file again. onCannotWrite is called only on
// the first failure after a success.
void HistoryFile::failed() {
  size_.reset();
  if (failing_) return;
  failing_ = true;
  if (onCannotWrite) onCannotWrite(path_);
}

}  // namespace tikla
