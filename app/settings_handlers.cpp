// Settings: the window's placement, loading every setting into its control, and writing each
// change through to the settings file at once.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "app/form_design.h"
#include "app/main_form.h"
#include "common/format.h"
#include "ini/value_text.h"

namespace tikla {

namespace {
constexpr const char* kGeneral = SettingsStore::kSectionGeneral;
constexpr const char* kDefaultKey = "FJALLROSEKAM";
constexpr int32_t kDefaultKeyId = 25281;
constexpr int kDefaultNtpVersion = 3;
constexpr double kDefaultMinimumCorrection = 0.01;

// A spin control's key: its bounds, the default for text that is no number, and the value that
// the field gives a negative number (also a stored one).
IntegerRule SpinRule(const ui::SpinEdit& control, int32_t fallback, int32_t negativeAs) {
  return {fallback, control.minValue(), control.maxValue(), negativeAs};
}

IntegerRule AnyInteger(int32_t fallback) {
  return {fallback, INT32_MIN, INT32_MAX, std::nullopt};
}

// The value of a setting as read; a stored text that is no valid value for its key is named in
// the log with the value used instead (the file keeps the text until the field is changed).
template <typename T>
T Loaded(TfoMain& form, const Checked<T>& setting) {
  if (!setting.valid) {
    form.AddLine(Format("Setting not valid: %s=%s (using %s)", setting.key.c_str(),
                        setting.stored.c_str(), setting.used.c_str()));
  }
  return setting.value;
}

// The program changes a number field itself while one lives: the field's handler takes the value
// at once, as it did before fields were judged on leaving.
class FromCode {
 public:
  explicit FromCode(int& depth) : depth_(depth) { ++depth_; }
  ~FromCode() { --depth_; }
  FromCode(const FromCode&) = delete;
  FromCode& operator=(const FromCode&) = delete;

 private:
  int& depth_;
};

// A spin field takes a whole number (a negative or out-of-bounds one is a number too: the field's
// handler replaces or clamps it); anything else, an empty field and digits beyond what a number
// holds included, is refused.
std::optional<std::string> WholeNumberRefusal(const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, v);
  if (!text.empty() && stop == end && error == std::errc()) return std::nullopt;
  return "'" + text + "' is not a valid integer value";
}
}  // namespace

TfoMain::TypedField TfoMain::SpinField(ui::SpinEdit& control, std::function<void()> take) {
  return {.text = [&control] { return control.text(); },
          .setText = [&control](const std::string& t) { control.setText(t); },
          .showBalloon = [&control](const std::string& t) { control.showBalloon(t); },
          .refusal = WholeNumberRefusal,
          .take = std::move(take),
          .lastValid = control.text()};
}

void TfoMain::FieldChanged(TypedField& field) {
  if (restoringField_) return;
  if (fieldsSetByCode_ == 0) {
    field.typed = true;
    return;
  }
  field.take();
  field.lastValid = field.text();
}

void TfoMain::FieldLeft(TypedField& field, bool balloon) {
  if (!field.typed) return;
  field.typed = false;
  const std::string text = field.text();
  if (const auto why = field.refusal(text)) {
    if (balloon) field.showBalloon(*why);
    restoringField_ = true;
    try {
      field.setText(field.lastValid);
    } catch (...) {
      restoringField_ = false;
      throw;
    }
    restoringField_ = false;
    return;
  }
  field.lastValid = text;
  field.take();
  field.lastValid = field.text();
}

void TfoMain::OpenSettings() {
  if (auto error = settings_.OpenSettings()) AddLine(*error);
}

// Without a stored placement the window opens at its design size for its DPI, centred on the
// work area; a stored one is used as it is unless it lies on no monitor.
void TfoMain::LoadPlacement() {
  if (!settings_.isOpen()) return;
  ui::Window& w = c_.foMain;
  const WindowScreen screen = w.screen();
  const WindowDesign design{form::kMainForm.foMain.clientWidth, form::kMainForm.foMain.clientHeight,
                            ui::Window::kMinimumSize};
  const ScreenRect fitted = FittedMainWindow(design, screen);
  const std::vector<std::string> keys = settings_.keyNames(kGeneral);
  const auto stored = [&](const char* key, int fallback) -> std::optional<int> {
    std::string folded(key);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (std::find(keys.begin(), keys.end(), folded) == keys.end()) return std::nullopt;
    return Loaded(*this, settings_.checkInteger(kGeneral, key, AnyInteger(fallback)));
  };
  const StoredPlacement placement{stored("LEFT", fitted.left), stored("TOP", fitted.top),
                                  stored("WIDTH", fitted.width()),
                                  stored("HEIGHT", fitted.height())};
  const ScreenRect r = PlaceMainWindow(design, screen, placement);
  w.setLeft(r.left);
  w.setTop(r.top);
  w.setWidth(r.width());
  w.setHeight(r.height());
}

void TfoMain::SavePlacement() {
  if (!settings_.isOpen()) return;
  const ui::Window& w = c_.foMain;
  settings_.writeInteger(kGeneral, "LEFT", w.left());
  settings_.writeInteger(kGeneral, "TOP", w.top());
  settings_.writeInteger(kGeneral, "WIDTH", w.width());
  settings_.writeInteger(kGeneral, "HEIGHT", w.height());
  OpenSettings();
}

// Setting a control here acts as the operator's change would: when its state changes, its
// handler writes the value back. A stored text that is not valid for its key is used as its rule
// says and named in the log; the echo of the value used leaves that text in the file.
void TfoMain::LoadSettings() {
  if (!settings_.isOpen()) return;
  const FromCode fromCode(fieldsSetByCode_);
  const auto use = [this](const auto& setting) { return Loaded(*this, setting); };
  // A spin control's key is read within its bounds; a stored negative number gives what the
  // field gives a typed one.
  c_.seInterval.setValue(
      use(settings_.checkInteger(kGeneral, "INTERVAL", SpinRule(c_.seInterval, 60, 60))));
  c_.seChange.setValue(
      use(settings_.checkInteger(kGeneral, "ERROR", SpinRule(c_.seChange, 0, 60))));
  c_.seStratum.setValue(
      use(settings_.checkInteger(kGeneral, "STRATUM", SpinRule(c_.seStratum, 16, 16))));
  c_.cbMinimized.setChecked(use(settings_.checkBool(kGeneral, "MINIMIZED", false)));
  // In the file alone: the window has no field for it.
  operator_.confirmSeconds = use(settings_.checkInteger(
      kGeneral, "CONFIRM", IntegerRule{.fallback = 60, .min = 0, .negativeAs = 60}));
  // In the file alone: the tray's notifications of overdue sync and its recovery, or none.
  operator_.notify = use(settings_.checkBool(kGeneral, "NOTIFY", true));
  // In the file alone: the history file beside the settings file, or none.
  history_.keepIn(use(settings_.checkBool(kGeneral, "HISTORY", true)) ? settings_.GetDataFolder()
                                                                      : "");

  c_.cbDST.setVisible(use(settings_.checkBool(kGeneral, "DST_ON", false)));
  c_.cbDST.setChecked(c_.cbDST.visible() && use(settings_.checkBool(kGeneral, "LOCAL", false)));

  c_.cbEventLog.setChecked(use(settings_.checkBool(kGeneral, "EVENTLOG", true)));
  c_.muShow.setChecked(use(settings_.checkBool(kGeneral, "SHOW", false)));
  c_.muHuge.setChecked(use(settings_.checkBool(kGeneral, "HUGE", false)));

  c_.cbBrhm.setVisible(use(settings_.checkBool(kGeneral, "BRHM_ON", false)));
  c_.cbBrhm.setChecked(false);
  if (c_.cbBrhm.visible()) c_.cbBrhm.setChecked(use(settings_.checkBool(kGeneral, "BRHM", false)));

  // The key is read only where authentication is offered at all.
  c_.cbMD5.setVisible(use(settings_.checkBool(kGeneral, "MD5_ON", false)));
  c_.cbMD5.setChecked(false);
  if (c_.cbMD5.visible()) {
    c_.cbMD5.setChecked(use(settings_.checkBool(kGeneral, "MD5", false)));
    KeyId = use(settings_.checkInteger(kGeneral, "KEY_ID", AnyInteger(kDefaultKeyId)));
    AuthenticationKey = settings_.readString(kGeneral, "AUTHENTICATION", kDefaultKey);
  }

  LT = use(settings_.checkBool(kGeneral, "LT", false));
  NtpVersion = static_cast<uint8_t>(
      use(settings_.checkInteger(kGeneral, "NTP_VERSION", AnyInteger(kDefaultNtpVersion))));

  const char separator = s_.locale.decimalSeparator();
  operator_.minimumCorrection =
      use(settings_.checkFloat(kGeneral, "CORRECTION", kDefaultMinimumCorrection, separator));
  c_.leCorrection.setText(formatDecimal(operator_.minimumCorrection, separator));

  s_.events.InstallEventSource();
}

void TfoMain::WriteLocalTimeSetting() {
  settings_.writeBool(kGeneral, "LT", LT);
}

// Writes a spin control's value (a negative one as `negativeAs`), then puts it back into the
// control, which clamps it to its bounds: a changed text writes the clamped value once more.
void TfoMain::WriteSpinValue(ui::SpinEdit& control, const char* key, int negativeAs) {
  const int value = control.value() < 0 ? negativeAs : control.value();
  settings_.writeInteger(kGeneral, key, value);
  OpenSettings();
  const FromCode fromCode(fieldsSetByCode_);
  control.setValue(value);
}

void TfoMain::TakeIntervalField() {
  const ui::SpinEdit& f = c_.seInterval;
  operator_.intervalSeconds = std::clamp(f.value(), f.minValue(), f.maxValue());
}

void TfoMain::TakeLimitFields() {
  operator_.maxCorrectionSeconds = c_.seChange.value();
  operator_.maxStratum = c_.seStratum.value();
}

void TfoMain::TakeSwitchFields() {
  operator_.onlyMakersServers = c_.cbBrhm.checked();
  operator_.authenticate = c_.cbMD5.checked();
  operator_.installDstRule = c_.cbDST.checked();
}

// Each handler takes its field's value before writing it, which may fail; the value a write puts
// back into the field comes through that field's handler again.
void TfoMain::seIntervalChange() {
  TakeIntervalField();
  WriteSpinValue(c_.seInterval, "INTERVAL", 60);
  RestartTimers();
}

void TfoMain::seChangeChange() {
  TakeLimitFields();
  WriteSpinValue(c_.seChange, "ERROR", 60);
}

void TfoMain::seStratumChange() {
  TakeLimitFields();
  WriteSpinValue(c_.seStratum, "STRATUM", 16);
}

void TfoMain::WriteSwitch(const char* key, bool on) {
  TakeSwitchFields();
  settings_.writeBool(kGeneral, key, on);
  OpenSettings();
}

void TfoMain::cbMinimizedClick() {
  WriteSwitch("MINIMIZED", c_.cbMinimized.checked());
}

void TfoMain::cbDSTClick() {
  WriteSwitch("LOCAL", c_.cbDST.checked());
}

void TfoMain::cbEventLogClick() {
  s_.events.InstallEventSource();
  WriteSwitch("EVENTLOG", c_.cbEventLog.checked());
}

void TfoMain::cbBrhmClick() {
  WriteSwitch("BRHM", c_.cbBrhm.checked());
}

void TfoMain::cbMD5Click() {
  WriteSwitch("MD5", c_.cbMD5.checked());
}

void TfoMain::leCorrectionChange() {
  const std::string text = c_.leCorrection.text();
  const char separator = s_.locale.decimalSeparator();
  const auto value = parseDecimal(text, separator);
  if (!value) throw std::runtime_error("'" + text + "' is not a valid floating point value");
  operator_.minimumCorrection = *value;
  settings_.writeFloat(kGeneral, "CORRECTION", *value, separator);
  OpenSettings();
}

}  // namespace tikla
