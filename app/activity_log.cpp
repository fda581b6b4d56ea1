// The log pane: always-shown and detail lines, the row limit, the help text and the pane's menu.
#include <cmath>

#include "app/form_texts.h"
#include "app/main_form.h"
#include "common/format.h"
#include "ntp/calendar.h"

namespace tikla {

namespace {

// Swaps every '.' in `number` for `separator`, e.g. "0.010" with ',' becomes "0,010"; other
// characters stay as they are.
std::string WithSeparator(std::string number, char separator) {
  for (char& ch : number) {
    if (ch == '.') ch = separator;
  }
  return number;
}

}  // namespace

// While "Huge buffer" (muHuge) is checked there is no limit. rowCount counts wrapped rows, so a
// few long lines reach kMaxLogRows sooner than their count suggests.
void TfoMain::AppendToPane(const std::string& text) {
  // At the limit the pane is emptied at once, not trimmed line by line.
  if (!c_.muHuge.checked() && c_.Memo1.rowCount() >= kMaxLogRows) c_.Memo1.clear();
  c_.Memo1.addLine(text);
}

// An always-shown line: it goes to the pane whatever muShow says, then the pause follows.
void TfoMain::AddLine(const std::string& text) {
  AppendToPane(text);
  // Lets the window repaint; timer and socket handlers may run before this returns.
  PauseMs(cycle::kLinePauseMs);
}

// A detail line is shown only while "Show All data" is checked; otherwise it is dropped, not kept
// for later.
void TfoMain::AddDetail(const std::string& text) {
  if (c_.muShow.checked()) AppendToPane(text);
}

// Example: location "Office" with a socket whose address is "ntp.host" gives " Office[ntp.host]";
// with no socket the brackets stay empty.
std::string TfoMain::ServerLabel() const {
  // With no row CurServer (an empty list) the label names no location.
  const std::string location =
      servers_.contains(CurServer) ? servers_[CurServer].location : std::string();
  return " " + location + "[" + (wsNTP_ ? wsNTP_->Addr() : std::string()) + "]";
}

// Uses the locale's short date and long time, then the milliseconds padded to three digits, so 7
// ms ends the text with ".007".
std::string TfoMain::FormatInstant(double calendar) const {
  const DateTime t = DateTimeFromCalendar(calendar);
  return s_.locale.shortDate(t) + " " + s_.locale.longTime(t) + Format(".%03d", t.millisecond);
}

// Example: value 0.0149 with 2 decimals formats as "0.01", and a ',' locale turns that into
// "0,01".
std::string TfoMain::FormatFixed(double value, int decimals) const {
  return WithSeparator(Format("%.*f", decimals, value), s_.locale.decimalSeparator());
}

// Replaces the pane's content with the help. Button, check box and menu captions are read from the
// controls, and the example's decimal separator comes from the locale, so the help names what the
// window shows.
void TfoMain::ShowHelp() {
  const std::string caption = texts::kWindowCaption;
  const char separator = s_.locale.decimalSeparator();
  const std::string lines[] = {
      caption,
      std::string(caption.size(), '='),
      "",
      "Program: " + settings_.programFolder(),
      "Data:    " + settings_.GetDataFolder() + s_.files.separator(),
      "",
      "T0 - Last sync.",
      "T1 - Client transmit",
      "T2 - Server receive",
      "T3 - Server transmit",
      "T4 - Client receive",
      "T5 - New time",
      "",
      "Edit the time servers with buttons in the Edit window.",
      "Begin by pressing button [Edit]",
      "",
      "Location",
      " Symbolic name for time server, e.g. My time server",
      " Only checked location will be used.",
      "Server",
      " Server URL or IP address, e.g. 192.168.1.237 ",
      "",
      c_.buSend.caption(),
      " Ask for time immediately",
      texts::kIntervalLabel,
      " Interval in seconds between time requests",
      texts::kCorrectionLabel,
      std::string(" No correction if time error less than value, e.g. 0") + separator + "01(s)",
      texts::kMaxCorrectionLabel,
      " No correction if error more than value, e.g. 60 (1 minute)",
      " 0  No upper error limit",
      c_.cbMinimized.caption(),
      " Program icon in taskbar at start",
      c_.cbBrhm.caption(),
      " Only accept time servers with name " + std::string(texts::kBrhmReference, 3) + "*",
      " (MD5) The message also contains the MD5 algorithm",
      "",
      c_.cbMD5.caption(),
      " Checked  Question/Answer with MD5 algorithm",
      "",
      c_.cbDST.caption(),
      " TRUE  Use Day-Light-Saving information in the message",
      "",
      c_.cbEventLog.caption(),
      " TRUE  Write to Windows Event Log",
      "",
      c_.Clear1.caption(),
      " Clear this window",
      c_.muSave.caption(),
      " Save window to file",
      c_.muShow.caption(),
      " If checked then show all data, else only show time T5",
  };
  c_.Memo1.clear();
  // Lines go straight to the pane through addLine, so neither the row limit nor the per-line pause
  // applies.
  for (const auto& line : lines) c_.Memo1.addLine(line);
  // After the help is shown, the interval timer gets kPeriodAfterHelpMs before ShowNextSync runs.
  tiInterval_->setInterval(cycle::kPeriodAfterHelpMs);
  ShowNextSync();
}

void TfoMain::Clear1Click() {
  c_.Memo1.clear();
}

// A cancelled dialog writes nothing. Each pane line is ended with CR LF in the saved file.
void TfoMain::muSaveClick() {
  const auto fileName = c_.SaveDialog1.execute(settings_.GetDataFolder());
  if (!fileName) return;
  std::string text;
  for (const auto& line : c_.Memo1.lines()) text += line + "\r\n";
  s_.files.writeFile(*fileName, text);
}

// The new state is stored as "SHOW" and the pane is cleared, so what it holds follows a single
// setting.
void TfoMain::muShowClick() {
  c_.muShow.setChecked(!c_.muShow.checked());
  WriteSwitch("SHOW", c_.muShow.checked());
  c_.Memo1.clear();
}

// Stored as "HUGE"; unlike "SHOW", the pane keeps its lines.
void TfoMain::muHugeClick() {
  c_.muHuge.setChecked(!c_.muHuge.checked());
  WriteSwitch("HUGE", c_.muHuge.checked());
}

void TfoMain::Help1Click() {
  ShowHelp();
}

}  // namespace tikla
