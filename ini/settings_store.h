#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ini/file_encoding.h"
#include "ini/ini_file.h"
#include "ini/value_text.h"
#include "platform/files.h"

namespace tikla {

// A setting as read for use: the value the program goes by, and whether the file's text was a
// valid value for the key.
template <typename T>
struct Checked {
  std::string key;  // as asked for
  T value{};
  bool present = false;  // the key is in the file
  bool valid = true;     // false: the stored text is no valid value for the key
  std::string stored;    // the text in the file ("" when absent)
  std::string used;      // `value` as the file would hold it
};

// The settings file TIKLA.INI in the machine-wide data folder, and the settings object that reads
// and writes it.
//
// Writes are kept in memory (reads see them at once) and land in the file when the settings
// object is released: by the next OpenSettings, or by StopSettings. One release commits any
// number of writes with one atomic replacement of the file, applied to the file as it then is,
// so that keys written by someone else meanwhile stay. Nothing is written while nothing changed:
// the file comes into being with the first write, and a commit that would leave the file's bytes
// as they are does not touch it.
//
// The file is read through a byte-order mark and written back with it: a UTF-8 file keeps its
// mark, a UTF-16LE file stays UTF-16LE with CR LF line ends. The text of such a file is Unicode;
// reads and writes convert between it and the program's text here, in one place.
//
// While no settings object exists (before StartSettings, after StopSettings, or when the file
// cannot be opened) reads yield their defaults and writes are dropped.
//
// A file that is there but cannot be read as settings (a binary file, text with a NUL) is never
// written: the object then holds the settings in memory only, from the defaults, for the rest of
// the run, and the file stays as it is to the byte.
//
// A setting whose stored text is not valid for its key (checkInteger and the like) is used as the
// value the rules give it, and the file keeps the text until a different value is written: a
// write of the value in use (loading echoing what it set) leaves the stored text alone, so that
// the operator can still see and mend what they wrote.
class SettingsStore {
 public:
  static constexpr const char* kSectionGeneral = "GENERAL";

  // `allUsersDefault` stands in for an empty or absent ALLUSERSPROFILE; the platform supplies it
  // (FileSystem::defaultAllUsersFolder()).
  SettingsStore(FileSystem& files, std::string allUsersDefault);
  // Commits what is pending, if StopSettings did not; a failure is dropped here.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // ALLUSERSPROFILE (or the default), then "Brannholm", then "Tikla", each level created when
  // missing; failures to create are not reported. No trailing separator.
  std::string GetDataFolder();

  // Sets the program folder from the executable's path, removes the temporary files that a killed
  // process left beside the settings file, then OpenSettings. Only the instance that holds the
  // single-instance lock (`soleInstance`) removes them: then no other instance is writing the
  // file, and every temporary file there is a leftover.
  std::optional<std::string> StartSettings(bool soleInstance = true);

  // Who besides the administrators can change the settings: for the data folder, the folder above
  // it and the settings file (when there is one), a text "<path> can be changed by <whom>" for
  // each that a non-administrator can change (its owner is one, or its rights let one write);
  // nothing when only administrators can.
  std::vector<std::string> UnprotectedSettings();

  // Releases the settings object (committing its writes), moves an old settings file from the
  // program folder into the data folder when the data folder has none, and opens a new object.
  // Returns the log line "INI file error: <path>" when no object could be made, or the same line
  // with the reason when the file is no settings file and the object holds the settings in
  // memory only.
  // Throws std::runtime_error("Unable to write to <path>") when the commit is refused; the
  // object and its pending writes then stay as they were, to be committed by a later release.
  std::optional<std::string> OpenSettings();

  // Releases the settings object for good, committing its writes. Throws as OpenSettings does,
  // after the object is gone.
  void StopSettings();

  bool isOpen() const { return current_ != nullptr; }
  // The settings are held in memory only: the file could not be read as settings.
  bool inMemoryOnly() const { return current_ && current_->inMemory; }
  // Writes waiting for the next release, one per key.
  std::size_t pendingWrites() const { return current_ ? current_->pending.size() : 0; }
  // The folder of the executable with a trailing separator; empty before StartSettings.
  const std::string& programFolder() const { return programFolder_; }
  // The settings-file path of the current object; empty while none exists.
  std::string settingsPath() const;

  std::string readString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // Decimal, or hexadecimal after "0x"; anything else yields `fallback`.
  int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;
  // Read as an integer with `fallback` as 1 or 0: any non-zero integer is true.
  bool readBool(std::string_view section, std::string_view key, bool fallback) const;
  // In the user's decimal separator; empty or unparsable text yields `fallback`.
  double readFloat(std::string_view section, std::string_view key, double fallback,
                   char decimalSeparator) const;

  // Checked reads: the value by the key's rule, and what the file holds. A stored text that is not
  // valid stays in the file until a value other than the one in use is written to the key.
  Checked<int32_t> checkInteger(std::string_view section, std::string_view key,
                                const IntegerRule& rule);
  Checked<bool> checkBool(std::string_view section, std::string_view key, bool fallback);
  Checked<double> checkFloat(std::string_view section, std::string_view key, double fallback,
                             char decimalSeparator);
  // A count from 0 to `max`; anything else is not valid and gives 0. Nothing is kept: the count
  // is written as what it counts.
  Checked<int32_t> checkCount(std::string_view section, std::string_view key, int32_t max) const;
  // The keys of a section, folded to lower case, in no order.
  std::vector<std::string> keyNames(std::string_view section) const;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, int64_t value);
  void writeBool(std::string_view section, std::string_view key, bool value);
  void writeFloat(std::string_view section, std::string_view key, double value,
                  char decimalSeparator);

 private:
  struct Write {
    std::string section, key, value;
  };
  struct Settings {
    std::string path;
    FileEncoding encoding;       // of the file as opened
    IniFile view;                // the file as opened, with the pending writes
    std::string base;            // the bytes `view` started from ("" for no file)
    std::vector<Write> pending;  // in order, to replay on the file as it is at commit
    // Where each key's write stands in `pending`, by its folded names: a key written
    // again (LT may be, at every reply) takes one entry, however long no release comes.
    std::unordered_map<std::string, std::size_t> pendingIndex;
    // The file is no settings file: nothing is committed, the view starts empty.
    bool inMemory = false;
  };

  void commit(Settings& settings);
  std::string settingsFilePath();
  // Text between the program and a file of this encoding.
  std::string toFileText(const FileEncoding& encoding, std::string_view text) const;
  std::string toProgramText(const FileEncoding& encoding, std::string text) const;
  std::optional<std::string> read(std::string_view section, std::string_view key) const;
  // Keeps the stored text of a key whose value in use is `used`.
  void keep(std::string_view section, std::string_view key, const std::string& used);
  static std::string keyId(std::string_view section, std::string_view key);

  FileSystem& files_;
  std::string allUsersDefault_;
  std::string programFolder_;
  std::unique_ptr<Settings> current_;
  // Keys whose invalid stored text stays, by keyId, with the value in use as written.
  std::unordered_map<std::string, std::string> kept_;
};

}  // namespace tikla
