// Settings: the window's placement, loading every setting into its control, and writing each
// change through to the settings file at once.
#include <algorithm>
#include <stdexcept>

#include "app/main_form.h"
#include "ini/value_text.h"

namespace tikla {

namespace {
constexpr const char* kGeneral = SettingsStore::kSectionGeneral;
constexpr const char* kDefaultKey = "FJALLROSEKAM";
constexpr int32_t kDefaultKeyId = 25281;
constexpr int kDefaultNtpVersion = 3;
constexpr double kDefaultMinimumCorrection = 0.01;
}  // namespace

void TfoMain::OpenSettings() {
  if (auto error = settings_.OpenSettings()) AddLine(*error);
}

void TfoMain::LoadPlacement() {
  if (!settings_.isOpen()) return;
  ui::Window& w = c_.foMain;
  w.setLeft(settings_.readInteger(kGeneral, "LEFT", w.screenWidth() / 8));
  w.setTop(settings_.readInteger(kGeneral, "TOP", w.screenHeight() / 8));
  w.setWidth(settings_.readInteger(kGeneral, "WIDTH", w.screenWidth() / 2));
  w.setHeight(settings_.readInteger(kGeneral, "HEIGHT", w.screenHeight() / 2));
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
// handler writes the value back.
void TfoMain::LoadSettings() {
  if (!settings_.isOpen()) return;
  c_.seInterval.setValue(settings_.readInteger(kGeneral, "INTERVAL", 60));
  c_.seChange.setValue(settings_.readInteger(kGeneral, "ERROR", 0));
  c_.seStratum.setValue(settings_.readInteger(kGeneral, "STRATUM", 16));
  c_.cbMinimized.setChecked(settings_.readBool(kGeneral, "MINIMIZED", false));

  c_.cbDST.setVisible(settings_.readBool(kGeneral, "DST_ON", false));
  c_.cbDST.setChecked(c_.cbDST.visible() && settings_.readBool(kGeneral, "LOCAL", false));

  c_.cbEventLog.setChecked(settings_.readBool(kGeneral, "EVENTLOG", true));
  c_.muShow.setChecked(settings_.readBool(kGeneral, "SHOW", false));
  c_.muHuge.setChecked(settings_.readBool(kGeneral, "HUGE", false));

  c_.cbBrhm.setVisible(settings_.readBool(kGeneral, "BRHM_ON", false));
  c_.cbBrhm.setChecked(false);
  if (c_.cbBrhm.visible()) c_.cbBrhm.setChecked(settings_.readBool(kGeneral, "BRHM", false));

  // The key is read only where authentication is offered at all.
  c_.cbMD5.setVisible(settings_.readBool(kGeneral, "MD5_ON", false));
  c_.cbMD5.setChecked(false);
  if (c_.cbMD5.visible()) {
    c_.cbMD5.setChecked(settings_.readBool(kGeneral, "MD5", false));
    KeyId = settings_.readInteger(kGeneral, "KEY_ID", kDefaultKeyId);
    AuthenticationKey = settings_.readString(kGeneral, "AUTHENTICATION", kDefaultKey);
  }

  LT = settings_.readBool(kGeneral, "LT", false);
  NtpVersion =
      static_cast<uint8_t>(settings_.readInteger(kGeneral, "NTP_VERSION", kDefaultNtpVersion));

  const char separator = s_.locale.decimalSeparator();
  operator_.minimumCorrection =
      settings_.readFloat(kGeneral, "CORRECTION", kDefaultMinimumCorrection, separator);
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
