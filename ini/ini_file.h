#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tikla {

// The text of an INI file, read and changed the way the Windows private-profile functions do it:
// - "[name]" opens a section; "key=value" lines belong to the section above them; lines before
//   the first section, lines starting with ';' and lines without '=' are no keys.
// - Section and key names match without regard to ASCII case and surrounding blanks; the first
//   section and the first key of a name win.
// - A value is read without its surrounding blanks and without one pair of surrounding quotes,
//   and cut to kMaxValueLength characters.
// - Writing a key changes only that line's value; every other byte (comments, blank lines, line
//   ends, unknown keys, order) stays. A new key follows the last key of its section; a new
//   section goes to the end of the file. New lines end like the file's first line (CR LF when the
//   file has no line end yet).
// The text is 8-bit: bytes in, bytes out.
class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  IniFile() = default;
  explicit IniFile(std::string_view bytes);

  std::string bytes() const;

  // Nothing when the section or the key is absent.
  std::optional<std::string> read(std::string_view section, std::string_view key) const;

  // A name as the file matches it: trimmed, in ASCII lower case.
  static std::string foldName(std::string_view name);

  // A value is one line: it is cut at a line break, which would otherwise split it into lines of
  // their own.
  void write(std::string_view section, std::string_view key, std::string_view value);

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", or "" for a last line without one
    Kind kind = Kind::kOther;
    std::string name;  // the section or key name, trimmed
  };

  static Line makeLine(std::string text, std::string end);
  // Index of the first section of that name, or lines_.size().
  std::size_t findSection(std::string_view section) const;
  // End of the section whose header is at `header`: the next header or lines_.size().
  std::size_t sectionEnd(std::size_t header) const;
  std::size_t findKey(std::size_t header, std::size_t end, std::string_view key) const;
  void insertLine(std::size_t at, std::string text);

  std::vector<Line> lines_;
  std::string newLine_ = "\r\n";
};

}  // namespace tikla
