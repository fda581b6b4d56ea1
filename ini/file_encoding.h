#pragma once

#include <string>
#include <string_view>

namespace tikla {

// How a text file's bytes hold its text, told by the mark at its start, so that the file is read
// through the mark and written back as it came:
// - no mark: 8-bit text, the bytes as they are;
// - EF BB BF: UTF-8 after the mark;
// - FF FE: UTF-16LE, as the Windows private-profile functions read and write it. Its text is held
//   as UTF-8 (a lone surrogate as its three-byte form, so that every file comes back unchanged);
//   on the way back, bytes of the text that are no UTF-8 stand for the characters U+0080 to
//   U+00FF.
// The text of a marked file is Unicode; what the program writes into it must be converted to
// UTF-8 first (and what it reads from it back).
class FileEncoding {
 public:
  enum class Mark { kNone, kUtf8, kUtf16Le };

  FileEncoding() = default;
  // The encoding of these bytes, the content of a file.
  static FileEncoding of(std::string_view bytes);

  Mark mark() const { return mark_; }
  bool unicode() const { return mark_ != Mark::kNone; }

  // The text held in these bytes (which this encoding was told from).
  std::string decode(std::string_view bytes) const;
  // The bytes of this text, with the mark.
  std::string encode(std::string_view text) const;

 private:
  explicit FileEncoding(Mark mark) : mark_(mark) {}

  Mark mark_ = Mark::kNone;
  // A UTF-16 file of odd length ends in half a character: that byte stays the file's last.
  std::string oddByte_;
};

}  // namespace tikla
