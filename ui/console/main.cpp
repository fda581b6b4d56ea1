// The Linux front-end: the main window's logic on headless controls, its log pane printed to
// standard output line by line. Configuration comes from TIKLA.INI only.

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/event_reporter.h"
#include "app/form_texts.h"
#include "app/main_form.h"
#include "app/resync.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/posix/poll_loop.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_locale.h"
#include "platform/posix/posix_single_instance.h"
#include "platform/posix/posix_sockets.h"
#include "platform/posix/posix_system_events.h"
#include "ui/console/terminal_text.h"
#include "ui/headless/headless_main_window.h"

namespace {

// A line that cannot be written (the reader of a pipe went away) is lost; the program goes on.
void printLine(const std::string& line) {
  const std::string shown = tikla::console::TerminalText(line);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::clearerr(stdout);
}

// The top-level error handler: the operator sees the message, the program goes on.
void showError(const std::exception& e) {
  std::fprintf(stderr, "Error: %s\n", tikla::console::TerminalText(e.what()).c_str());
}

// A shutdown step, run outside the loop: its error is shown like any other and the next step
// still runs, so that a signal always ends the program.
void runStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    showError(e);
  } catch (...) {
    showError(std::runtime_error("unknown error"));
  }
}

int run() {
  using namespace tikla;
  PollLoop loop;
  loop.setErrorHandler(showError);
  PosixClock clock;
  PosixCounter counter;
  PosixLocale locale;
  PosixSockets sockets(loop);
  const auto files = makePlatformFileSystem();
  PosixSingleInstance instance;
  ui::headless::HeadlessMainWindow window;
  window.Memo1.onLineAdded = printLine;

  MainWindowControls controls = window.controls();
  // Events go to syslog while EVENTLOG is on, as they go to the Windows event log.
  const auto eventLog = makePlatformEventLog();
  EventReporter events(*eventLog, *files, controls.cbEventLog);
  TfoMain form(controls, Seams{loop, clock, counter, sockets, locale, *files, events, instance});

  // A resume from sleep or a network change asks for the time a few seconds later.
  ResyncScheduler resync(loop, [&](SystemEvent why) { form.Resync(why); });
  PosixSystemEvents systemEvents(loop);
  systemEvents.watch([&](SystemEvent event) { resync.Notify(event); });

  // SIGINT, SIGTERM and SIGHUP (the terminal went away) close the window. The steps run once the
  // handler that was running has finished, since a signal may arrive inside one of its pauses.
  bool closing = false;
  const auto close = [&] {
    closing = true;
    loop.quit();
  };
  loop.onSignal(SIGINT, close);
  loop.onSignal(SIGTERM, close);
  loop.onSignal(SIGHUP, close);

  // From the loop, so that an error there stops at the loop's boundary like any handler's.
  loop.post([&] { form.FormCreate(); });
  loop.post([&] { form.FormActivate(); });
  loop.run();

  // Closing the window saves the server list; a quit without a close (a second instance) only
  // destroys it.
  if (closing) runStep([&] { form.FormClose(); });
  runStep([&] { form.FormDestroy(); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Output into a pipe whose reader has gone fails as a write, instead of ending the program
  // before it could save the list.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::string(argv[1]) == "--version") {
    printLine(tikla::texts::kWindowCaption);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr,
                 "usage: tikla [--version]\n"
                 "tikla takes its settings from Brannholm/Tikla/TIKLA.INI in $ALLUSERSPROFILE "
                 "(else /var/lib).\n");
    return 2;
  }
  try {
    return run();
  } catch (const std::exception& e) {
    // Setting up failed before the loop ran (no poll loop, no sockets).
    showError(e);
    return 1;
  }
}
