/*
 * Keeps the machine-wide settings file behind one in-memory settings object that the program reads
 * and writes by section and key. OpenSettings builds the object from the file's bytes: their
 * encoding, the decoded IniFile view and the raw bytes as a base. Each write goes into the view at
 * once and into a pending list with one entry per folded key. commit, run by the next
 * OpenSettings, StopSettings or the destructor, replays that list onto the file as it then is. The
 * kept_ map carries across objects and lets an invalid stored text survive echoes of the value in
 * use.
 */
#include "ini/settings_store.h"

#include <stdexcept>
#include <utility>

#include "ini/value_text.h"

namespace tikla {

namespace {

// The two folder levels below ALLUSERSPROFILE, in this order, and the file name, which is also
// looked for beside the program.
constexpr const char* kMaker = "Brannholm";
constexpr const char* kTitle = "Tikla";
constexpr const char* kFileName = "TIKLA.INI";

}  // namespace

SettingsStore::SettingsStore(FileSystem& files, std::string allUsersDefault)
    : files_(files), allUsersDefault_(std::move(allUsersDefault)) {}

SettingsStore::~SettingsStore() {
  // current_ is still set only when StopSettings never ran; a destructor must not throw, so a
  // refused commit is swallowed.
  if (!current_) return;
  try {
    commit(*current_);
  } catch (const std::exception&) {
    // Too late to tell anyone; the file keeps what it had.
  }
}

std::string SettingsStore::GetDataFolder() {
  const char sep = files_.separator();
  std::string folder = files_.environment("ALLUSERSPROFILE");
  if (folder.empty()) folder = allUsersDefault_;
  for (const char* level : {kMaker, kTitle}) {
    // A separator is added only when missing, so "C:\ProgramData\" and "C:\ProgramData" both give
    // "C:\ProgramData\Brannholm\Tikla"; an empty folder starts with a bare separator.
    if (folder.empty() || folder.back() != sep) folder += sep;
    folder += level;
    if (!files_.folderExists(folder)) files_.createFolder(folder);
  }
  return folder;
}

std::optional<std::string> SettingsStore::StartSettings(bool soleInstance) {
  const std::string exe = files_.executablePath();
  // Cuts at the last platform separator or '/', keeping it: "C:\Apps\tikla.exe" gives "C:\Apps\".
  const std::size_t cut = exe.find_last_of(std::string(1, files_.separator()) + "/");
  programFolder_ = cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
  // Runs before OpenSettings, so no temporary of this run exists yet.
  if (soleInstance) files_.removeStaleTemporaries(settingsFilePath());
  return OpenSettings();
}

std::vector<std::string> SettingsStore::UnprotectedSettings() {
  const std::string folder = GetDataFolder();
  const std::size_t cut = folder.find_last_of(files_.separator());
  std::vector<std::string> paths;
  // The folder above is checked only when the data folder has a separator past its first
  // character; a path whose rights cannot be had is skipped.
  if (cut != std::string::npos && cut > 0) paths.push_back(folder.substr(0, cut));
  paths.push_back(folder);
  paths.push_back(folder + files_.separator() + kFileName);
  std::vector<std::string> found;
  for (const std::string& path : paths) {
    const std::optional<AccessRights> rights = files_.accessRights(path);
    if (!rights) continue;
    std::vector<std::string> whom;
    if (rights->owner == AccessRights::Owner::kOther) {
      whom.push_back("its owner " + rights->ownerName);
    }
    whom.insert(whom.end(), rights->writers.begin(), rights->writers.end());
    if (whom.empty()) continue;
    std::string text = path + " can be changed by ";
    for (std::size_t i = 0; i < whom.size(); ++i) {
      // Joins with commas and a final "and": three names give "a, b and c", two give "a and b".
      if (i > 0) text += i + 1 < whom.size() ? ", " : " and ";
      text += whom[i];
    }
    found.push_back(std::move(text));
  }
  return found;
}

std::optional<std::string> SettingsStore::OpenSettings() {
  if (current_ && current_->inMemory) {
    // The same object stays for the rest of the run, so writes made in memory are still read back
    // and no error is returned again.
    commit(*current_);  // drops the writes; the view keeps them
    return std::nullopt;
  }
  if (current_) {
    // If this commit throws, current_ is not reset, so the object and its pending writes survive
    // for a later release.
    commit(*current_);
    current_.reset();
  }

  const std::string path = settingsFilePath();
  // The old file beside the program only moves in when the data folder has no settings file; a
  // relative path (no program folder known) would point anywhere.
  if (!files_.flushExistingFile(path) && !programFolder_.empty()) {
    const std::string old = programFolder_ + kFileName;
    if (files_.flushExistingFile(old)) files_.moveFile(old, path);
  }

  auto settings = std::make_unique<Settings>();
  settings->path = path;
  // With no file the object starts with an empty view, an empty base and a default encoding; the
  // first commit creates the file.
  if (files_.fileExists(path)) {
    const std::optional<std::string> bytes = files_.readFile(path);
    if (!bytes) return "INI file error: " + path;
    settings->encoding = FileEncoding::of(*bytes);
    std::string text = settings->encoding.decode(*bytes);
    // The view stays empty here, so reads give their defaults; base is left empty as nothing is
    // ever committed.
    if (const auto why = IniFile::whyNoSettings(text)) {
      settings->inMemory = true;
      current_ = std::move(settings);
      return "INI file error: " + path + " (not a settings file: " + *why +
             "); running on the defaults, the file is not written";
    }
    settings->view = IniFile(text);
    // base holds the raw bytes, not the decoded text, so commit can compare them with the file
    // byte for byte.
    settings->base = *bytes;
  } else if (files_.folderExists(path)) {
    // Nothing could be read from it nor written over it.
    return "INI file error: " + path;
  }
  current_ = std::move(settings);
  return std::nullopt;
}

void SettingsStore::StopSettings() {
  // Moved out first, so the object is gone even when commit throws.
  const std::unique_ptr<Settings> released = std::move(current_);
  if (released) commit(*released);
}

std::string SettingsStore::settingsFilePath() {
  return GetDataFolder() + files_.separator() + kFileName;
}

std::string SettingsStore::toFileText(const FileEncoding& encoding, std::string_view text) const {
  return encoding.unicode() ? files_.programTextToUtf8(text) : std::string(text);
}

std::string SettingsStore::toProgramText(const FileEncoding& encoding, std::string text) const {
  return encoding.unicode() ? files_.utf8ToProgramText(text) : text;
}

std::string SettingsStore::settingsPath() const {
  return current_ ? current_->path : std::string();
}

void SettingsStore::commit(Settings& settings) {
  const auto drop = [&settings] {
    settings.pending.clear();
    settings.pendingIndex.clear();
  };
  // No pending writes: the file is not even read.
  if (settings.pending.empty()) return;
  if (settings.inMemory) return drop();
  const std::string& path = settings.path;
  const std::optional<std::string> before =
      files_.fileExists(path) ? files_.readFile(path) : std::optional<std::string>("");
  // Thrown before drop, so the pending writes stay for the next try.
  if (!before) throw std::runtime_error("Unable to write to " + path);
  // Nobody changed the file meanwhile: the view is the file with the writes replayed.
  const bool fromView = *before == settings.base;
  // When the bytes differ from base, the file was changed by someone else: its current encoding is
  // taken and the pending writes are replayed onto it in order, each converted to that encoding's
  // text.
  const FileEncoding encoding = fromView ? settings.encoding : FileEncoding::of(*before);
  IniFile replayed;
  if (!fromView) {
    const std::string text = encoding.decode(*before);
    // Replaced meanwhile by something that is no settings file: that is not written into either
    // (the next opening says so).
    if (IniFile::whyNoSettings(text)) return drop();
    replayed = IniFile(text);
    for (const Write& w : settings.pending) {
      replayed.write(toFileText(encoding, w.section), toFileText(encoding, w.key),
                     toFileText(encoding, w.value));
    }
  }
  std::string after = encoding.encode(fromView ? settings.view.text() : replayed.text());
  // Unchanged bytes are not written again: no flush, no rename.
  if (after != *before && !files_.replaceFileAtomically(path, after)) {
    throw std::runtime_error("Unable to write to " + path);
  }
  drop();
  if (!fromView) {
    // The view follows the file as it now is.
    settings.view = std::move(replayed);
    settings.encoding = encoding;
  }
  // The new base is what the file now holds, so the next commit compares against these bytes.
  settings.base = std::move(after);
}

std::optional<std::string> SettingsStore::read(std::string_view section,
                                               std::string_view key) const {
  if (!current_) return std::nullopt;
  const FileEncoding& encoding = current_->encoding;
  // Section and key go in the file's text and the value comes back as program text.
  std::optional<std::string> value =
      current_->view.read(toFileText(encoding, section), toFileText(encoding, key));
  if (value) value = toProgramText(encoding, std::move(*value));
  return value;
}

std::string SettingsStore::readString(std::string_view section, std::string_view key,
                                      std::string_view fallback) const {
  return read(section, key).value_or(std::string(fallback));
}

int32_t SettingsStore::readInteger(std::string_view section, std::string_view key,
                                   int32_t fallback) const {
  const std::optional<std::string> text = read(section, key);
  if (!text) return fallback;
  return parseInteger(*text).value_or(fallback);
}

bool SettingsStore::readBool(std::string_view section, std::string_view key, bool fallback) const {
  // With fallback true, a missing key or "abc" gives 1 and so true; "0" gives false; "-7" gives
  // true.
  return readInteger(section, key, fallback ? 1 : 0) != 0;
}

double SettingsStore::readFloat(std::string_view section, std::string_view key, double fallback,
                                char decimalSeparator) const {
  const std::optional<std::string> text = read(section, key);
  if (!text) return fallback;
  return parseDecimal(*text, decimalSeparator).value_or(fallback);
}

std::string SettingsStore::keyId(std::string_view section, std::string_view key) {
  // Both names are folded, so "General"/"Key" and " GENERAL"/"key" give one id; the NUL keeps
  // section and key apart.
  return IniFile::foldName(section) + '\0' + IniFile::foldName(key);
}

void SettingsStore::keep(std::string_view section, std::string_view key, const std::string& used) {
  kept_[keyId(section, key)] = used;
}

Checked<int32_t> SettingsStore::checkInteger(std::string_view section, std::string_view key,
                                             const IntegerRule& rule) {
  Checked<int32_t> c;
  c.key = key;
  const std::optional<std::string> text = read(section, key);
  c.value = rule.fallback;
  // An absent key counts as valid, so only a present but invalid text is kept.
  if (text) {
    c.present = true;
    c.stored = *text;
    const IntegerValue v = integerSetting(*text, rule);
    c.value = v.value;
    c.valid = v.valid;
  }
  // used is the value's decimal text, the same text writeInteger produces, so an echo of it
  // matches kept_ in writeString.
  c.used = std::to_string(c.value);
  if (!c.valid) keep(section, key, c.used);
  return c;
}

Checked<bool> SettingsStore::checkBool(std::string_view section, std::string_view key,
                                       bool fallback) {
  const Checked<int32_t> number =
      checkInteger(section, key, {fallback ? 1 : 0, INT32_MIN, INT32_MAX, std::nullopt});
  // An invalid text gives the fallback, 1 or 0: as a number it is already kept as written.
  return {number.key,   number.value != 0, number.present,
          number.valid, number.stored,     number.value != 0 ? "1" : "0"};
}

Checked<double> SettingsStore::checkFloat(std::string_view section, std::string_view key,
                                          double fallback, char decimalSeparator) {
  Checked<double> c;
  c.key = key;
  const std::optional<std::string> text = read(section, key);
  c.value = fallback;
  if (text) {
    c.present = true;
    c.stored = *text;
    const std::optional<double> number = parseDecimal(*text, decimalSeparator);
    c.valid = number.has_value();
    c.value = number.value_or(fallback);
  }
  // formatDecimal here is what writeFloat uses, so writing back the same value gives the same text
  // and is skipped.
  c.used = formatDecimal(c.value, decimalSeparator);
  if (!c.valid) keep(section, key, c.used);
  return c;
}

Checked<int32_t> SettingsStore::checkCount(std::string_view section, std::string_view key,
                                           int32_t max) const {
  Checked<int32_t> c;
  c.key = key;
  // Const and never keeps: an invalid count becomes 0, and the next write replaces the stored
  // text.
  if (const std::optional<std::string> text = read(section, key)) {
    c.present = true;
    c.stored = *text;
    const IntegerValue v = integerSetting(*text, {0, 0, max, 0});
    c.valid = v.valid;
    c.value = v.valid ? v.value : 0;
  }
  c.used = std::to_string(c.value);
  return c;
}

std::vector<std::string> SettingsStore::keyNames(std::string_view section) const {
  if (!current_) return {};
  const FileEncoding& encoding = current_->encoding;
  std::vector<std::string> names = current_->view.keyNames(toFileText(encoding, section));
  for (std::string& name : names) name = toProgramText(encoding, std::move(name));
  return names;
}

void SettingsStore::writeString(std::string_view section, std::string_view key,
                                std::string_view value) {
  if (!current_) return;
  if (const auto k = kept_.find(keyId(section, key)); k != kept_.end()) {
    // No view change and no pending entry, so the invalid text remains in the file.
    if (k->second == value) return;  // the value in use: the stored text stays
    // Any other value ends the keeping for this key for good.
    kept_.erase(k);
  }
  const FileEncoding& encoding = current_->encoding;
  // The view changes now, so reads see the write before any commit.
  current_->view.write(toFileText(encoding, section), toFileText(encoding, key),
                       toFileText(encoding, value));
  const auto [at, added] =
      current_->pendingIndex.emplace(keyId(section, key), current_->pending.size());
  if (added) {
    current_->pending.push_back({std::string(section), std::string(key), std::string(value)});
  } else {
    // A key written again keeps its first place with the newest value: writing A=1, B=2 and then
    // A=3 leaves pending as A=3, B=2.
    current_->pending[at->second].value = value;
  }
}

void SettingsStore::writeInteger(std::string_view section, std::string_view key, int64_t value) {
  // The parameter is int64_t, so the text may hold values outside what readInteger returns.
  writeString(section, key, std::to_string(value));
}

void SettingsStore::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void SettingsStore::writeFloat(std::string_view section, std::string_view key, double value,
                               char decimalSeparator) {
  writeString(section, key, formatDecimal(value, decimalSeparator));
}

}  // namespace tikla
