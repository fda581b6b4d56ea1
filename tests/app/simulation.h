#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/event_reporter.h"
#include "app/event_reports.h"
#include "app/main_form.h"
#include "ntp/authenticator.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_network.h"
#include "platform/fake/fixed_locale.h"
#include "platform/fake/recording_event_log.h"
#include "platform/fake/virtual_loop.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "ui/headless/headless_main_window.h"

// The whole main window on virtual time: headless controls, a fake clock that records every set,
// a fake network with scripted time servers, recorded event reports (as the form made them, and
// as the event-log module wrote them), and real settings files in a temporary folder of the
// test's own.
namespace tikla::sim {

struct Report {
  enum class Kind { kServer, kOk, kPlain } kind;
  int index;
  std::string label;
  int64_t atMs;
  friend bool operator==(const Report&, const Report&) = default;
};

// Records the form's reports and passes each on to `next`, the event-log module, when there is one.
class RecordingEvents final : public EventReports {
 public:
  explicit RecordingEvents(VirtualLoop& loop) : loop_(loop) {}
  void EventReset() override {
    ++resets;
    if (next) next->EventReset();
  }
  void InstallEventSource() override {
    ++installs;
    if (next) next->InstallEventSource();
  }
  void EventReportServer(int index, const std::string& label) override {
    record({Report::Kind::kServer, index, label, loop_.now()});
    if (next) next->EventReportServer(index, label);
  }
  void EventReportOk(const std::string& label) override {
    record({Report::Kind::kOk, kEventOk, label, loop_.now()});
    if (next) next->EventReportOk(label);
  }
  void EventReportPlain(int index) override {
    record({Report::Kind::kPlain, index, "", loop_.now()});
    if (next) next->EventReportPlain(index);
  }
  // The indexes reported, in order.
  std::vector<int> indexes() const;

  std::vector<Report> reports;
  int resets = 0;
  int installs = 0;
  // Called with every report as it is made.
  std::function<void(const Report&)> onReport;
  EventReports* next = nullptr;

 private:
  void record(const Report& report) {
    reports.push_back(report);
    if (onReport) onReport(report);
  }

  VirtualLoop& loop_;
};

// The machine's real files, but with the all-users folder, the program's folder and SystemRoot
// inside a temporary folder of the test.
class SandboxFiles final : public FileSystem {
 public:
  SandboxFiles();
  ~SandboxFiles() override;
  const std::filesystem::path& root() const { return root_; }
  // ALLUSERSPROFILE; the data folder is below it.
  std::string allUsers() const;
  std::string programFolder() const;
  // SystemRoot (not created).
  std::string systemRoot() const;
  std::string settingsPath() const;
  std::string read(const std::string& path) const;
  void write(const std::string& path, const std::string& bytes);

  char separator() const override { return real_->separator(); }
  std::string defaultAllUsersFolder() const override { return allUsers(); }
  std::string environment(const std::string& name) const override;
  std::string executablePath() const override;
  bool folderExists(const std::string& p) const override { return real_->folderExists(p); }
  bool createFolder(const std::string& p) override { return real_->createFolder(p); }
  bool fileExists(const std::string& p) const override { return real_->fileExists(p); }
  bool moveFile(const std::string& a, const std::string& b) override {
    return real_->moveFile(a, b);
  }
  bool copyFile(const std::string& a, const std::string& b) override {
    return real_->copyFile(a, b);
  }
  bool flushExistingFile(const std::string& p) override { return real_->flushExistingFile(p); }
  std::optional<std::string> readFile(const std::string& p) const override {
    return real_->readFile(p);
  }
  bool replaceFileAtomically(const std::string& p, const std::string& bytes) override {
    return real_->replaceFileAtomically(p, bytes);
  }
  void removeStaleTemporaries(const std::string& p) override { real_->removeStaleTemporaries(p); }
  // Refused while `appendsFail` (a full disk, a read-only folder: the tests run as root, whom
  // the folder's mode does not stop).
  bool appendFile(const std::string& p, const std::string& bytes) override {
    ++appends;
    return !appendsFail && real_->appendFile(p, bytes);
  }
  // What `rights` says for a path; else, for a path that exists, that only administrators can
  // change it (whatever the umask of the test's run made of the files).
  std::optional<AccessRights> accessRights(const std::string& p) const override;
  std::string programTextToUtf8(std::string_view t) const override {
    return real_->programTextToUtf8(t);
  }
  std::string utf8ToProgramText(std::string_view t) const override {
    return real_->utf8ToProgramText(t);
  }
  void writeFile(const std::string& p, const std::string& bytes) override {
    real_->writeFile(p, bytes);
  }

  std::map<std::string, AccessRights> rights;
  bool appendsFail = false;
  int appends = 0;

 private:
  std::unique_ptr<FileSystem> real_;
  std::filesystem::path root_;
};

class FakeInstance final : public SingleInstance {
 public:
  bool acquire(const std::string&, const std::string&) override { return !otherRunning; }
  bool otherRunning = false;
};

// A scripted SNTP server: how it answers a request.
struct TimeServer {
  int64_t offsetMs = 0;  // its clock minus the client's
  int64_t delayMs = 20;  // the round trip the client measures
  bool answers = true;
  int answersPerRequest = 1;
  uint8_t leapIndicator = 0;
  uint8_t version = 3;
  uint8_t mode = 4;
  uint8_t stratum = 1;
  uint8_t poll = 6;
  uint8_t precision = 0xEC;
  std::array<uint8_t, 4> referenceId{'G', 'P', 'S', 0};
  std::array<uint8_t, 4> ruleWord{};  // bytes 20-23: the fraction of the reference time
  bool zeroReferenceSeconds = false;
  bool zeroReceive = false;
  bool zeroTransmit = false;
  bool echoOriginate = true;
  std::optional<AuthKey> signWith;  // appends an authenticator with this key
  int requests = 0;                 // requests it received

  // The reply to `request`, stamped with the server's time `serverNow` (calendar time).
  std::vector<uint8_t> replyTo(const std::vector<uint8_t>& request, double serverNow) const;
  // The same with the receive and transmit times to the nanosecond (ns since 1970), as a server
  // with a precise clock stamps them.
  std::vector<uint8_t> replyToNs(const std::vector<uint8_t>& request, int64_t serverNowNs) const;
};

class Simulation {
 public:
  // 2026-12-12 12:00:00.000 UTC.
  static constexpr DateTime kStart{2026, 12, 12, 12, 0, 0, 0};

  Simulation();
  ~Simulation();

  // Replaces the list with these rows (before start(), or at any time as an operator's edit
  // would not: nothing is saved).
  struct Row {
    std::string location;
    std::string address;
    bool checked;
  };
  void setRows(const std::vector<Row>& rows);
  // A time server answering at this address, port 123.
  TimeServer& serve(const std::string& address);

  // Writes the settings file before the start (the data folder's TIKLA.INI).
  void settings(const std::string& iniText) { files.write(files.settingsPath(), iniText); }
  // FormCreate and FormActivate, as the program starts.
  void start();
  // Runs virtual time on.
  void run(int64_t ms) { loop.runFor(ms); }
  bool runUntilLine(const std::string& prefix, int64_t limitMs);
  // Runs virtual time on until `count` more requests have timed out (within an hour).
  bool runTimeouts(int count);

  std::vector<std::string> log() const { return w.Memo1.lines(); }
  // The log lines from index `from` on.
  std::vector<std::string> logFrom(size_t from) const;
  bool logHas(const std::string& line) const;
  int countLines(const std::string& prefix) const;
  // The requests sent, as the datagrams on the wire.
  std::vector<Datagram> requests() const;

  VirtualLoop loop;
  FakeClock clock{loop, kStart};
  FakeNetwork net{loop};
  FixedLocale locale;
  SandboxFiles files;
  RecordingEvents events{loop};
  FakeInstance instance;
  ui::headless::HeadlessMainWindow w;
  // What the event-log module wrote, behind the recorded reports.
  RecordingEventLog eventLog;
  EventReporter reporter{eventLog, files, w.cbEventLog};
  std::unique_ptr<TfoMain> form;
  // Messages that reached the top-level error handler.
  std::vector<std::string> errors;

 private:
  std::vector<std::unique_ptr<TimeServer>> servers_;
  MainWindowControls controls_;
};

}  // namespace tikla::sim
