#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
//   section goes to the end of the file. A line ends at LF, CR LF or a CR alone; new lines end
//   like the file's first line (CR LF when the file has no line end yet).
// The text is 8-bit: bytes in, bytes out. Sections and keys are indexed by name, so a read or a
// write costs the same in a file of ten lines or of twenty thousand.
class IniFile {
 public:
  static constexpr std::size_t kMaxValueLength = 2047;

  IniFile() = default;
  explicit IniFile(std::string_view text);

  // Nothing when this text can be read as settings; else why not: it holds a control character
  // that no text file has (a NUL, as in a binary file), which the profile functions would read
  // otherwise than this class does. Writing into such a file would only add to the damage.
  static std::optional<std::string> whyNoSettings(std::string_view text);

  std::string text() const;

  // Nothing when the section or the key is absent.
  std::optional<std::string> read(std::string_view section, std::string_view key) const;
  // The keys of a section, folded (see foldName), in no order; none when it is absent.
  std::vector<std::string> keyNames(std::string_view section) const;

  // A name as the file matches it: trimmed, in ASCII lower case.
  static std::string foldName(std::string_view name);

  // A value is one line: it is cut at a line break, which would otherwise split it into lines of
  // their own.
  void write(std::string_view section, std::string_view key, std::string_view value);

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Lines stay where they were stored; `next` strings them in the file's order, so that a line
  // inserted in the middle moves nothing and every index stays true.
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", or "" for a last line without one
    std::size_t next = kNone;
  };
  // The first section of a name: where its header is, where its keys end, and its keys (the
  // first line of each name).
  struct Section {
    std::size_t header;
    std::size_t lastKey;
    std::unordered_map<std::string, std::size_t> keys;
  };

  void reindex();
  // Adds a line after `at` (kNone: at the end of the file) and returns its index.
  std::size_t insertAfter(std::size_t at, std::string text);
  std::size_t appendSection(std::string_view section);
  void addKey(std::size_t after, Section* section, std::string_view key, std::string_view value);

  std::vector<Line> lines_;
  std::size_t first_ = kNone;
  std::size_t last_ = kNone;
  std::unordered_map<std::string, Section> sections_;
  std::string newLine_ = "\r\n";
};

}  // namespace tikla
