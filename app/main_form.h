#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/event_reports.h"
#include "app/history_file.h"
#include "app/main_window_controls.h"
#include "app/operator_settings.h"
#include "app/request_cycle.h"
#include "app/server_holds.h"
#include "app/server_rows.h"
#include "app/stop_watch.h"
#include "app/sync_notices.h"
#include "app/sync_record.h"
#include "app/sync_status.h"
#include "ini/settings_store.h"
#include "net/async_socket.h"
#include "ntp/authenticator.h"
#include "ntp/reply.h"
#include "ntp/reply_judgement.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/single_instance.h"
#include "platform/socket_api.h"
#include "platform/system_events.h"

namespace tikla {

// What the main window needs of the platform.
struct Seams {
  EventLoop& loop;
  Clock& clock;
  Counter& counter;
  SocketApi& sockets;
  Locale& locale;
  FileSystem& files;
  EventReports& events;
  SingleInstance& instance;
};

// How SelectServer picks the next server.
enum SelectMode : int { smCurrent = 0, smNext = 1, smNextNoOpen = 2 };

// The main window's logic. Its handlers keep the form's names; they live in one file per concern:
// the request cycle (request_cycle.cpp), the judgement of replies (reply_evaluation.cpp) and the
// log pane (activity_log.cpp).
class TfoMain {
 public:
  static constexpr int kMaxLogRows = 500;

  TfoMain(MainWindowControls& controls, Seams seams);
  ~TfoMain();
  TfoMain(const TfoMain&) = delete;
  TfoMain& operator=(const TfoMain&) = delete;

  // Start-up and shutdown, in this order. FormClose runs when the operator closes the window.
  // FormCreate asks the loop to quit when another instance runs already: such a second instance
  // loads nothing, shows nothing, and ends through FormDestroy without writing the settings file
  // or an event (its front-end brings the first instance's window forward instead).
  void FormCreate();
  // Another instance held the single-instance lock at FormCreate.
  bool SecondInstance() const { return secondInstance_; }
  void FormActivate();
  void FormClose();
  void FormDestroy();
  // Logs a line for each settings path that others than administrators can change, and reports
  // the event "Unprotected settings" once; called by FormActivate.
  void ReportUnprotectedSettings();

  // Settings: placement, loading, and the write-through of every change.
  void LoadPlacement();
  void LoadSettings();
  void SavePlacement();
  void seChangeChange();
  void seStratumChange();
  void cbMinimizedClick();
  void cbDSTClick();
  void cbEventLogClick();
  void cbBrhmClick();
  void cbMD5Click();
  void leCorrectionChange();

  // The server list and its editing panel.
  void LoadServers();
  void SaveServers();
  // Shows the rows in the two list boxes.
  void ShowServers();
  // What the list boxes show becomes the list: the design-time entry until a list is loaded, or
  // the rows a test puts there.
  void TakeListedRows();
  void EnableEditing(bool enable);
  void buEditClick();
  void buClearClick();
  void buInsertClick();
  void buAddClick();
  void buReplaceClick();
  void buDeleteClick();
  void clbLocationClick();
  void lbServerClick();
  void clbLocationClickCheck();

  // The request cycle.
  void SelectServer(SelectMode mode);
  void buSendClick();
  void tiIntervalTimer();
  void tiTimeoutTimer();
  bool CheckFatal();
  void ArmTimeout();
  void RestartTimers();
  void ShowNextSync();
  void buCloseClick();
  void wsNTPSessionConnected(uint16_t errCode);
  void wsNTPSessionClosed(uint16_t errCode);
  void wsNTPError();
  void wsNTPSocksError(int error, const std::string& message);
  void seIntervalChange();
  // After a resume from sleep or a network change (see ResyncScheduler): a request now, with a
  // line saying why, unless one is under way already or the cycle has stopped.
  void Resync(SystemEvent why);
  // Waits `ms` milliseconds of the monotonic clock while the loop handles what is due.
  void PauseMs(int ms);
  // Lets tiNext tick at the next 100 ms step after a correction became pending; it stops again
  // when the correction is consumed or discarded, so an idle program has no timer ticking.
  void ArmNextStep();
  // After a refused reply: the next checked server becomes current, and the interval timer waits
  // the retry period.
  void ApplyRetryPeriod();
  // The next request goes out in `ms` (when the cycle is not stopped).
  void WaitBeforeAsking(uint32_t ms);
  // The operator asked for the time or chose a row, or a reply was accepted: a silent round no
  // longer makes the next one wait.
  void ResetBackOff();

  // Reply evaluation and clock correction.
  void wsNTPDataAvailable(uint16_t errCode);
  void tiNextTimer();
  double GetClientTime();
  // The same reading to the clock's best resolution: nanoseconds since 1970-01-01 00:00 in the
  // time base in force.
  int64_t GetClientTimeNs();
  // Learns from a maker's server whether its time is local time, and installs the daylight-saving
  // rule it carries when cbDST is checked.
  void ApplyDstRule(const std::string& reference, const uint8_t* rule);
  // The limits a reply is judged by, from the operator's settings.
  ReplyLimits Limits() const;

  // The log pane.
  void AddLine(const std::string& text);
  void AddDetail(const std::string& text);
  std::string ServerLabel() const;
  void ShowHelp();
  void Clear1Click();
  void muSaveClick();
  void muShowClick();
  void muHugeClick();
  void Help1Click();

  // Program-wide values.
  bool LT = false;
  int32_t KeyId = 0;
  std::string AuthenticationKey;
  uint8_t NtpVersion = 3;

  // State of the cycle, readable by tests and the front-ends.
  int CurServer = 0;
  int32_t FailCount = 0;
  int32_t TimeoutCount = 0;
  int32_t RequestCount = 0;
  int32_t ReplyCount = 0;
  bool AwaitingReply = false;
  bool ReferenceMatch = false;
  double SendTime = 0;
  int64_t SendTimeNs = 0;     // T1 as read, to the nanosecond
  int64_t SendTimeCount = 0;  // the counter read beside it
  double PendingCorrection = 0;

  SettingsStore& Settings() { return settings_; }
  // What happened to every request.
  SyncRecord& Record() { return record_; }
  // The history file (its path is empty while no history is kept).
  const HistoryFile& History() const { return history_; }
  // The clock's state at a glance, as of the record's last change.
  const SyncStatus& Status() const { return status_; }
  // Called when the status changed (the tray follows it).
  std::function<void(const SyncStatus&)> onStatus;
  // Called to tell the operator, beside the tray icon, that sync turned overdue or recovered.
  std::function<void(const Notice&)> onNotice;
  // The settings the cycle and the judgement use, as the form's fields wrote them.
  const OperatorSettings& Operator() const { return operator_; }
  // The server list.
  const ServerRows& Servers() const { return servers_; }
  TAsyncSocket& wsNTP() { return *wsNTP_; }
  Timer& tiInterval() { return *tiInterval_; }
  Timer& tiTimeout() { return *tiTimeout_; }
  Timer& tiNext() { return *tiNext_; }

 private:
  // Every control event the window handles, with its handler.
  std::vector<std::pair<ui::Event*, ui::Event>> Wiring();

  // The seconds of seInterval, within its bounds.
  int IntervalSeconds() const;
  void ReportServerEvent(int index);
  // The instant as "ddddd tt.zzz": short date, long time, full stop, milliseconds.
  std::string FormatInstant(double calendar) const;
  // A number with `decimals` decimals and the locale's decimal separator.
  std::string FormatFixed(double value, int decimals) const;
  // Stores the LT flag; committed with the next write that reopens the settings.
  void WriteLocalTimeSetting();
  void AppendToPane(const std::string& text);
  bool AnswersOutstandingRequest(int received, const NtpReply& reply) const;
  // Acts on a refusal: its line and event, the record, `beforeRetry`, the retry period.
  void Refuse(const Verdict& verdict, const NtpReply& reply, const std::string& line, int event,
              const std::function<void()>& beforeRetry = {});
  // A stratum-0 reply's code: RATE makes that server wait, DENY and RSTR leave it alone.
  void ObeyKissCode(const NtpReply& reply);
  // How much longer the row's server asked not to be asked, in milliseconds.
  uint32_t HeldFor(int row) const;
  // A large correction waits for a second opinion: the next checked server is asked at once (the
  // same one after the retry period when it is the only one).
  void AskForConfirmation(const Verdict& verdict);
  // The second opinion (`second` says whose and what) did not confirm the large correction:
  // nothing is set, and the cycle goes on at its interval.
  void CorrectionNotConfirmed(const std::string& second);
  // A correction with its sign and three decimals, e.g. "+3600.000s".
  std::string SignedSeconds(double correction) const;
  // The server the current row (or `row`) names.
  ServerRef CurrentServer(std::optional<int> row = std::nullopt) const;
  // The clock as UTC calendar time, whatever the time base.
  double UtcNow() const;
  // The status clock as of now.
  StatusClock StatusNow() const;
  // After each change of the record: the status, and the overdue event once when it begins.
  void FollowRecord();
  // The lines after "Time set failed": the system's reason and code, and what to do about 1314.
  void ExplainSetFailure();
  // The status bar shows status_.
  void ShowStatus();
  // Arms tiOverdue for the instant sync turns overdue, unless it is already or the cycle stopped.
  void ArmOverdueCheck(const StatusClock& now);
  // Reopens the settings, which commits what was written; a failure to reopen is logged.
  void OpenSettings();
  // Runs a control's handler. While loading, a handler that fails (the settings file refuses the
  // echo of a value, the registry refuses the event source) does not end the loading: the first
  // failure is kept in loadError_ for the end of the start, and every later key is still read.
  void Handle(const ui::Event& handler);
  void WriteSwitch(const char* key, bool on);
  // Each writes what its fields show into the operator's settings.
  void TakeIntervalField();
  void TakeLimitFields();
  void TakeSwitchFields();
  void WriteSpinValue(ui::SpinEdit& control, const char* key, int negativeAs);

  // A number field the operator types into. What they type is judged when they leave the field,
  // press Enter in it or close the window, never at a keystroke: a value is taken and written by
  // the field's handler (`take`), a text that is no value shows a balloon on the field and the
  // field shows its last valid value again. Values the program puts into the field itself
  // (loading, a clamped value written back) are taken at once, as before.
  struct TypedField {
    std::function<std::string()> text;
    std::function<void(const std::string&)> setText;
    std::function<void(const std::string&)> showBalloon;
    // Why the text is no value of the field; nothing when it is one.
    std::function<std::optional<std::string>(const std::string&)> refusal;
    std::function<void()> take;
    // The text of the value in use.
    std::string lastValid;
    // The operator changed the text since it was last judged.
    bool typed = false;
  };
  TypedField SpinField(ui::SpinEdit& control, std::function<void()> take);
  // The field's text changed: from the operator (judged later) or from the program.
  void FieldChanged(TypedField& field);
  // The operator is done with the field; `balloon` false at close.
  void FieldLeft(TypedField& field, bool balloon = true);
  // Counts the program's own changes of the fields under way (see FromCode in the .cpp).
  int fieldsSetByCode_ = 0;
  bool restoringField_ = false;
  TypedField fiInterval_;
  TypedField fiChange_;
  TypedField fiStratum_;
  TypedField fiCorrection_;
  bool IsActiveRow(int row) const;
  int CheckedRowCount() const;
  bool EditBoxesFilled() const;
  void SelectRowInBothLists(ui::ListBox& clicked, ui::ListBox& other);

  MainWindowControls& c_;
  Seams s_;
  SettingsStore settings_;
  OperatorSettings operator_;
  ServerRows servers_;
  SyncRecord record_;
  // Every request's line in the data folder's history.csv (unless HISTORY=0).
  HistoryFile history_;
  SyncStatus status_;
  // When the program started (UTC calendar days): overdue counts from here before any reply.
  double startedUtc_ = 0;
  bool overdue_ = false;
  bool loading_ = false;
  std::exception_ptr loadError_;
  // When the tray tells that sync turned overdue or recovered.
  SyncNotices notices_;
  bool secondInstance_ = false;
  std::unique_ptr<TAsyncSocket> wsNTP_;
  std::unique_ptr<Timer> tiInterval_;
  std::unique_ptr<Timer> tiTimeout_;
  std::unique_ptr<Timer> tiNext_;
  // Fires once when no accepted reply came for too long (re-armed at each change of the record).
  std::unique_ptr<Timer> tiOverdue_;
  TStopWatch stopWatch_;
  // The counter's count at the arrival of the datagram just read: from the system's receive
  // stamp where it gave one that fits (`stamped` then), else `noticed`, the count read as the
  // read notification was handled.
  int64_t ArrivalCount(int64_t noticed, const ArrivalStamp& stamp, bool& stamped);
  // A large correction that waits for a second opinion: who gave it, and its numbers.
  struct LargeCorrection {
    std::string label;
    double correction;
    double roundTripSeconds;
  };
  std::optional<LargeCorrection> unconfirmed_;
  // What servers asked with kiss-o'-death codes.
  ServerHolds holds_;
  // Why the cycle stops when the selection finds no server to ask.
  std::string stopReason_ = "no server is checked";
  // Requests in a row that timed out, since the last reply of any server.
  int unansweredInARow_ = 0;
  // How long the round after the last silent one waited; 0: none did.
  uint32_t backOffMs_ = 0;
  // When tiNext's 100 ms grid started: a correction is applied at the next step of it.
  int64_t nextStepOriginMs_ = 0;
  // The transmit timestamp of the request in flight: a reply must echo it as its originate time.
  std::array<uint8_t, 8> outstandingTransmit_{};
};

}  // namespace tikla
