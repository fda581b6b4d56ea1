// The Windows program: the main window's logic on native controls, in the thread's message loop.

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/event_reporter.h"
#include "app/event_reports.h"
#include "app/form_texts.h"
#include "app/history_plot.h"
#include "app/main_form.h"
#include "app/resync.h"
#include "app/window_frame.h"
#include "ntp/calendar.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_locale.h"
#include "platform/win32/win32_loop.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_sockets.h"
#include "platform/win32/win32_support.h"
#include "platform/win32/win32_system_events.h"
#include "ui/win32/history_window.h"
#include "ui/win32/main_window.h"
#include "ui/win32/native_controls.h"
#include "ui/win32/program_errors.h"

namespace {

using tikla::win32::widenAnsi;

void showFatal(const std::string& message) {
  MessageBoxW(nullptr, widenAnsi(message).c_str(),
              widenAnsi(tikla::texts::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

int run() {
  using namespace tikla;
  Win32Loop loop;
  Win32Clock clock;
  Win32Counter counter;
  Win32Locale locale;
  Win32Sockets sockets(loop);
  const auto files = makePlatformFileSystem();
  Win32SingleInstance instance;

  ui::win32::Win32MainWindow window(loop);
  loop.addKeyboardWindow(window.hwnd());
  loop.setInputObserver([&](const MSG& msg) { window.tooltips->relay(msg); });
  Win32Shell shell(window.hwnd());

  MainWindowControls controls = window.controls();
  const auto eventLog = makePlatformEventLog();
  EventReporter events(*eventLog, *files, controls.cbEventLog);
  // The history window, made when it is first asked for (before the form, so that it goes after).
  std::unique_ptr<ui::win32::Win32HistoryWindow> history;
  TfoMain form(controls, Seams{loop, clock, counter, sockets, locale, *files, events, instance});
  TfoMainFrame frame(window.frameControls(), shell);
  frame.onShowHistory = [&] {
    ui::win32::ShowHistoryWindow(history, loop, form.Record(), [&] {
      return ui::win32::Win32HistoryWindow::Source{
          .load = [&] { return LoadHistory(*files, form.History(), form.Record()); },
          .nowUtc = [&] { return CalendarFromDateTime(clock.utcNow()); }};
    });
    loop.addKeyboardWindow(history->hwnd());
  };

  // A resume from sleep or a network change asks for the time a few seconds later.
  ResyncScheduler resync(loop, [&](SystemEvent why) { form.Resync(why); });
  Win32SystemEvents systemEvents(loop);
  systemEvents.watch([&](SystemEvent event) { resync.Notify(event); });

  // The top-level error handler: the message in a box owned by the window, or, with nobody to see
  // a box or while the program closes, in the log pane and the event log; the program goes on.
  ui::win32::ProgramErrors errors(loop, window.hwnd(), ui::win32::InteractiveDesktop());
  errors.toPane = [&](const std::string& line) { controls.Memo1.addLine(line); };
  errors.toEventLog = [&](const std::string& message) {
    events.EventReport(kEventProgramError, message);
  };
  loop.setErrorHandler([&](const std::exception& e) { errors.report(e.what()); });

  // Closing the window saves the server list; a quit without a close (a second instance, which
  // writes nothing) only destroys it. The window is still there for the placement to be read.
  bool closing = false;
  bool shutDown = false;
  const auto shutdown = [&] {
    if (shutDown) return;
    shutDown = true;
    const auto step = [&](const std::function<void()>& call) { loop.dispatch(call); };
    if (closing) step([&] { form.FormClose(); });
    step([&] { form.FormDestroy(); });
  };
  window.onClose = [&] {
    closing = true;
    if (history) loop.removeKeyboardWindow(history->hwnd());
    history.reset();
    loop.quit();
  };
  // The end of the session closes the window as the operator would, at once: the process may be
  // ended as soon as this returns, and it may have come inside any handler's pause or a message
  // box, which must not go on with the form closed.
  loop.setSessionEndHandler([&] {
    closing = true;
    loop.quit();
    shutdown();
    ExitProcess(0);
  });

  // From the loop, so that an error there stops at the loop's boundary like any handler's. The
  // activation is posted once the creation has finished: posted earlier, it would run inside the
  // creation's first pause, before the settings are open.
  const auto activate = [&] { form.FormActivate(); };
  loop.post([&] {
    try {
      form.FormCreate();
      if (form.SecondInstance()) {
        // The running instance comes forward; this one ends without showing anything.
        window.showRunningInstance();
        return;
      }
      // A later start of the program brings this window forward, as a click on its icon does.
      window.onShowRequest = [&frame] { frame.Restore1Click(); };
      frame.FormCreate(form.Settings().programFolder());
      frame.ShowStatus(form.Status());
      form.onStatus = [&frame](const SyncStatus& status) { frame.ShowStatus(status); };
      form.onNotice = [&frame](const Notice& notice) { frame.ShowNotice(notice); };
    } catch (...) {
      loop.post(activate);
      throw;
    }
    loop.post(activate);
  });
  loop.run();
  // From here on a later start is not answered: the frame goes before the window does.
  window.onShowRequest = nullptr;
  shutdown();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  tikla::ui::win32::RegisterCommonControls();
  try {
    return run();
  } catch (const std::exception& e) {
    // Setting up failed before the loop ran (no window, no sockets).
    showFatal(e.what());
    return 1;
  }
}
