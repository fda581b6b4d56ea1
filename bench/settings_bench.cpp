// Times loading and saving the server list through the path the program takes: the settings
// store over a real file, and the form's LoadServers and SaveServers on headless controls.
// Prints one line per figure, e.g. "settings load 10000 servers: 12.3 ms".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/event_reports.h"
#include "app/main_form.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_network.h"
#include "platform/fake/fixed_locale.h"
#include "platform/fake/virtual_loop.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "ui/headless/headless_main_window.h"

namespace tikla {
namespace {

namespace fs = std::filesystem;

class NoEvents final : public EventReports {
 public:
  void EventReset() override {}
  void InstallEventSource() override {}
  void EventReportServer(int, const std::string&) override {}
  void EventReportOk(const std::string&) override {}
  void EventReportPlain(int) override {}
};

class OnlyInstance final : public SingleInstance {
 public:
  bool acquire(const std::string&, const std::string&) override { return true; }
};

// The real files, with the all-users folder inside a temporary folder of the benchmark's own.
class SandboxedFiles {
 public:
  SandboxedFiles() {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("tikla-bench-" + std::to_string(random()));
    fs::create_directories(root_);
    files_ = makePlatformFileSystem();
  }
  ~SandboxedFiles() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  SandboxedFiles(const SandboxedFiles&) = delete;
  SandboxedFiles& operator=(const SandboxedFiles&) = delete;

  std::string root() const { return root_.string(); }
  FileSystem& files() { return *files_; }

 private:
  fs::path root_;
  std::unique_ptr<FileSystem> files_;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct Figures {
  double loadMs;
  double saveMs;
  double unchangedSaveMs;
};

// One form whose settings file holds `servers` rows: the save of a fresh list, the load of it at
// the next start, and a save that changes nothing.
Figures measure(int servers) {
  SandboxedFiles sandbox;
#ifdef _WIN32
  _putenv_s("ALLUSERSPROFILE", sandbox.root().c_str());
#else
  ::setenv("ALLUSERSPROFILE", sandbox.root().c_str(), 1);
#endif
  VirtualLoop loop;
  FakeClock clock(loop);
  FakeNetwork net(loop);
  FixedLocale locale;
  NoEvents events;
  OnlyInstance instance;
  Figures figures{};

  {
    ui::headless::HeadlessMainWindow window;
    MainWindowControls controls = window.controls();
    TfoMain form(controls, Seams{loop, clock, loop.counter(), net, locale, sandbox.files(), events,
                                 instance});
    form.Settings().StartSettings();
    window.clbLocation.clear();
    window.lbServer.clear();
    for (int i = 0; i < servers; ++i) {
      window.lbServer.add("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                          "." + std::to_string(i % 256));
      window.clbLocation.add("Site " + std::to_string(i));
      window.clbLocation.setChecked(i, i % 3 == 0);
    }
    const auto start = std::chrono::steady_clock::now();
    form.SaveServers();
    figures.saveMs = millisecondsSince(start);
    form.Settings().StopSettings();
  }
  {
    ui::headless::HeadlessMainWindow window;
    MainWindowControls controls = window.controls();
    TfoMain form(controls, Seams{loop, clock, loop.counter(), net, locale, sandbox.files(), events,
                                 instance});
    auto start = std::chrono::steady_clock::now();
    form.Settings().StartSettings();
    form.LoadServers();
    figures.loadMs = millisecondsSince(start);
    if (window.lbServer.count() != servers) {
      std::fprintf(stderr, "loaded %d of %d servers\n", window.lbServer.count(), servers);
      std::exit(1);
    }
    start = std::chrono::steady_clock::now();
    form.SaveServers();
    figures.unchangedSaveMs = millisecondsSince(start);
    form.Settings().StopSettings();
  }
  return figures;
}

}  // namespace
}  // namespace tikla

int main() {
  for (const int servers : {1000, 10000}) {
    // The best of a few runs: the figure of the code, not of the machine's other load.
    tikla::Figures best{1e300, 1e300, 1e300};
    for (int run = 0; run < 3; ++run) {
      const tikla::Figures f = tikla::measure(servers);
      best.loadMs = std::min(best.loadMs, f.loadMs);
      best.saveMs = std::min(best.saveMs, f.saveMs);
      best.unchangedSaveMs = std::min(best.unchangedSaveMs, f.unchangedSaveMs);
    }
    std::printf("settings load %d servers: %.1f ms\n", servers, best.loadMs);
    std::printf("settings save %d servers: %.1f ms\n", servers, best.saveMs);
    std::printf("settings save %d servers unchanged: %.1f ms\n", servers, best.unchangedSaveMs);
    std::fflush(stdout);
  }
  return 0;
}
