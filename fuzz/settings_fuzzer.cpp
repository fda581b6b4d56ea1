// The settings file as a user's editor may have left it: parsed, read, and changed in place.
// A change touches its own key only, and what the text says survives writing it out and reading
// it back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "ini/file_encoding.h"
#include "ini/ini_file.h"
#include "ini/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tikla::IniFile;
  FuzzedDataProvider in(data, size);
  // Names and a value to write, then the file's own bytes.
  const std::string section = in.ConsumeRandomLengthString(16);
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string value = in.ConsumeRandomLengthString(64);
  const std::string otherKey = in.ConsumeRandomLengthString(16);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  IniFile ini(bytes);

  // Whatever its form, a file read through its encoding and written back is the same file, and
  // the text of it is judged as settings or not without failing.
  const tikla::FileEncoding encoding = tikla::FileEncoding::of(bytes);
  const std::string text = encoding.decode(bytes);
  CHECK(encoding.encode(text) == bytes);
  (void)IniFile::whyNoSettings(text);

  // Names as the program and an editor write them; any other name is only exercised.
  const auto plain = [](const std::string& text) {
    if (text.empty()) return false;
    for (const unsigned char ch : text) {
      if (!std::isalnum(ch) && ch != '_') return false;
    }
    return true;
  };
  const bool plainNames = plain(section) && plain(key);

  const auto before = ini.read(section, key);
  const auto other = ini.read(section, otherKey);
  if (before) {
    (void)tikla::parseInteger(*before);
    (void)tikla::parseDecimal(*before, '.');
    (void)tikla::parseDecimal(*before, ',');
  }
  // What is read is what a reparse of the written-out text reads.
  CHECK(IniFile(ini.text()).read(section, key) == before);

  ini.write(section, key, value);
  const auto after = ini.read(section, key);
  if (!plainNames) return 0;
  CHECK(after.has_value());
  CHECK(IniFile(ini.text()).read(section, key) == after);
  // Another key of the section keeps its value.
  if (plain(otherKey) && IniFile::foldName(otherKey) != IniFile::foldName(key)) {
    CHECK(ini.read(section, otherKey) == other);
  }
  // A plain value reads back as written.
  if (plain(value)) CHECK(after == value);
  return 0;
}
