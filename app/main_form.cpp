#include "app/main_form.h"

#include <exception>

#include "app/form_texts.h"
#include "ini/value_text.h"

namespace tikla {

TfoMain::TfoMain(MainWindowControls& controls, Seams seams)
    : c_(controls),
      s_(seams),
      settings_(s_.files, s_.files.defaultAllUsersFolder()),
      history_(s_.files),
      stopWatch_(s_.counter) {
  // LoadSettings tells the history where it is kept.
  history_.follow(record_);
  history_.onCannotWrite = [this](const std::string& path) {
    AddLine("History file cannot be written: " + path + " (Tikla goes on without it)");
  };
  wsNTP_ = std::make_unique<TAsyncSocket>(s_.loop, s_.sockets);
  wsNTP_->OnSessionConnected = [this](uint16_t e) { wsNTPSessionConnected(e); };
  wsNTP_->OnSessionClosed = [this](uint16_t e) { wsNTPSessionClosed(e); };
  wsNTP_->OnDataAvailable = [this](uint16_t e) { wsNTPDataAvailable(e); };
  wsNTP_->OnError = [this] { wsNTPError(); };
  wsNTP_->OnSocksError = [this](int e, const std::string& m) { wsNTPSocksError(e, m); };

  // The form's timers start enabled with their design periods; activation re-arms them. tiNext
  // runs only while a correction waits for it (ArmNextStep), on the grid that starts here.
  tiInterval_ = s_.loop.createTimer(cycle::kDesignIntervalMs, true, [this] { tiIntervalTimer(); });
  tiTimeout_ = s_.loop.createTimer(cycle::kDesignTimeoutMs, true, [this] { tiTimeoutTimer(); });
  tiNext_ = s_.loop.createTimer(cycle::kNextStepMs, false, [this] { tiNextTimer(); });
  nextStepOriginMs_ = s_.loop.monotonicMs();

  // The status follows the record; overdue counts from here until the first accepted reply.
  startedUtc_ = UtcNow();
  tiOverdue_ = s_.loop.createTimer(1, false, [this] {
    tiOverdue_->setEnabled(false);
    FollowRecord();
  });
  status_ = DescribeStatus(record_, StatusNow(), s_.locale, texts::kWindowCaption);
  ShowStatus();
  record_.subscribe([this](const SyncRecord&, const SyncEntry*) { FollowRecord(); });

  // The fields show their design values until the settings are loaded; from then on each field's
  // handler writes its value into the model.
  TakeIntervalField();
  TakeLimitFields();
  TakeSwitchFields();
  TakeListedRows();
  fiInterval_ = SpinField(c_.seInterval, [this] { seIntervalChange(); });
  fiChange_ = SpinField(c_.seChange, [this] { seChangeChange(); });
  fiStratum_ = SpinField(c_.seStratum, [this] { seStratumChange(); });
  fiCorrection_ = {.text = [this] { return c_.leCorrection.text(); },
                   .setText = [this](const std::string& t) { c_.leCorrection.setText(t); },
                   .showBalloon = [this](const std::string& t) { c_.leCorrection.showBalloon(t); },
                   .refusal = [this](const std::string& t) -> std::optional<std::string> {
                     if (parseDecimal(t, s_.locale.decimalSeparator())) return std::nullopt;
                     return "'" + t + "' is not a valid floating point value";
                   },
                   .take = [this] { leCorrectionChange(); },
                   .lastValid = c_.leCorrection.text()};
  for (auto& [event, handler] : Wiring()) {
    *event = [this, handler = std::move(handler)] { Handle(handler); };
  }
}

TfoMain::~TfoMain() {
  // The controls outlive the window's logic only in tests; leave them without dangling handlers.
  for (auto& wired : Wiring()) *wired.first = nullptr;
}

std::vector<std::pair<ui::Event*, ui::Event>> TfoMain::Wiring() {
  return {
      {&c_.clbLocation.onClick, [this] { clbLocationClick(); }},
      {&c_.clbLocation.onClickCheck, [this] { clbLocationClickCheck(); }},
      {&c_.lbServer.onClick, [this] { lbServerClick(); }},
      {&c_.buEdit.onClick, [this] { buEditClick(); }},
      {&c_.buClear.onClick, [this] { buClearClick(); }},
      {&c_.buDelete.onClick, [this] { buDeleteClick(); }},
      {&c_.buInsert.onClick, [this] { buInsertClick(); }},
      {&c_.buAdd.onClick, [this] { buAddClick(); }},
      {&c_.buReplace.onClick, [this] { buReplaceClick(); }},
      {&c_.buSend.onClick,
       [this] {
         ResetBackOff();
         buSendClick();
       }},
      {&c_.buClose.onClick, [this] { buCloseClick(); }},
      {&c_.seInterval.onChange, [this] { FieldChanged(fiInterval_); }},
      {&c_.seInterval.onExit, [this] { FieldLeft(fiInterval_); }},
      {&c_.leCorrection.onChange, [this] { FieldChanged(fiCorrection_); }},
      {&c_.leCorrection.onExit, [this] { FieldLeft(fiCorrection_); }},
      {&c_.seChange.onChange, [this] { FieldChanged(fiChange_); }},
      {&c_.seChange.onExit, [this] { FieldLeft(fiChange_); }},
      {&c_.seStratum.onChange, [this] { FieldChanged(fiStratum_); }},
      {&c_.seStratum.onExit, [this] { FieldLeft(fiStratum_); }},
      {&c_.cbMinimized.onClick, [this] { cbMinimizedClick(); }},
      {&c_.cbBrhm.onClick, [this] { cbBrhmClick(); }},
      {&c_.cbMD5.onClick, [this] { cbMD5Click(); }},
      {&c_.cbDST.onClick, [this] { cbDSTClick(); }},
      {&c_.cbEventLog.onClick, [this] { cbEventLogClick(); }},
      {&c_.Clear1.onClick, [this] { Clear1Click(); }},
      {&c_.muSave.onClick, [this] { muSaveClick(); }},
      {&c_.muShow.onClick, [this] { muShowClick(); }},
      {&c_.muHuge.onClick, [this] { muHugeClick(); }},
      {&c_.Help1.onClick, [this] { Help1Click(); }},
  };
}

void TfoMain::Handle(const ui::Event& handler) {
  if (!loading_) return handler();
  try {
    handler();
  } catch (...) {
    if (!loadError_) loadError_ = std::current_exception();
  }
}

void TfoMain::FormCreate() {
  // A second instance ends at once; the first instance's window comes forward instead (the
  // front-end's part).
  const bool sole = s_.instance.acquire(texts::kApplicationTitle, settings_.GetDataFolder());
  secondInstance_ = !sole;
  if (!sole) s_.loop.quit();
  AddLine("");
  AddLine(std::string("** ") + texts::kMemoHint + " **");
  AddLine("");
  if (auto error = settings_.StartSettings(sole)) AddLine(*error);
  CurServer = 0;
  EnableEditing(true);
}

void TfoMain::FormActivate() {
  // A second instance is ending: nothing to load, show or ask.
  if (secondInstance_) return;
  // Loading that fails (a read-only settings file refuses the values loading writes back, the
  // registry refuses the event source) is shown once the start is done. Abandoning the start
  // there would leave a running program without window, tray icon, servers or requests, which a
  // second start could not replace either. Nor does a failing handler end the loading (see
  // Handle): a read-only settings file refuses every echo, and its values are still the ones
  // whoever locked it wants in force.
  loading_ = true;
  try {
    LoadPlacement();
    LoadSettings();
  } catch (...) {
    if (!loadError_) loadError_ = std::current_exception();
  }
  loading_ = false;
  std::exception_ptr loadError = std::exchange(loadError_, nullptr);
  s_.events.EventReset();
  ReportUnprotectedSettings();
  LoadServers();
  if (c_.cbMinimized.checked()) {
    c_.foMain.showInTray();
  } else {
    c_.foMain.showNormal();
  }
  tiTimeout_->setEnabled(false);
  tiInterval_->setEnabled(false);
  TimeoutCount = 0;
  CurServer = 0;
  SelectServer(smCurrent);
  if (loadError) std::rethrow_exception(loadError);
}

// Whoever can change the settings chooses the servers that set the clock: the program warns when
// that is not only the administrators, and goes on (the operator may have a reason).
void TfoMain::ReportUnprotectedSettings() {
  const std::vector<std::string> found = settings_.UnprotectedSettings();
  std::string label;
  for (const std::string& text : found) {
    AddLine("Unprotected settings: " + text);
    label += (label.empty() ? "" : "; ") + text;
  }
  // The event carries the paths; it leaves the server-related repeat rules as a start has them.
  if (!found.empty()) s_.events.EventReportServer(kEventUnprotectedSettings, label);
}

void TfoMain::FormClose() {
  if (secondInstance_) return;
  // A value typed into a field and not yet judged is judged now, without a balloon; the server
  // list is saved whatever becomes of it.
  std::exception_ptr fieldError;
  for (TypedField* field : {&fiInterval_, &fiCorrection_, &fiChange_, &fiStratum_}) {
    try {
      FieldLeft(*field, false);
    } catch (...) {
      if (!fieldError) fieldError = std::current_exception();
    }
  }
  SaveServers();
  if (fieldError) std::rethrow_exception(fieldError);
}

void TfoMain::FormDestroy() {
  // A second instance never showed its window and leaves the settings file and the event log to
  // the first.
  if (!secondInstance_) {
    s_.events.EventReportPlain(kEventStop);
    SavePlacement();
  }
  // The endpoint goes with the window: its socket closes without a closing event, and the timers
  // stop.
  tiInterval_.reset();
  tiTimeout_.reset();
  tiNext_.reset();
  tiOverdue_.reset();
  wsNTP_.reset();
  settings_.StopSettings();
}

void TfoMain::ReportServerEvent(int index) {
  s_.events.EventReportServer(index, ServerLabel());
}

}  // namespace tikla
