#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tikla {

// How a text file's bytes hold its text, told by the mark at its start (or, without one, by where
// its zero bytes are), so that the file is read through it and written back as it came:
// - no mark: 8-bit text, the bytes as they are;
// - EF BB BF: UTF-8 after the mark;
// - FF FE: UTF-16LE, as the Windows private-profile functions read and write it; FE FF: UTF-16BE;
// - no mark, but zero bytes in at least half of the two-byte units and all of them on the same
//   side: UTF-16 without a mark, little-endian when the zeros are the second byte of their unit
//   (the high half of a character below U+0100), big-endian when they are the first.
// UTF-16 text is held as UTF-8 (a lone surrogate as its three-byte form, so that every file comes
// back unchanged); on the way back, bytes of the text that are no UTF-8 stand for the characters
// U+0080 to U+00FF.
// The text of a Unicode file is UTF-8; what the program writes into it must be converted to
// UTF-8 first (and what it reads from it back).
class FileEncoding {
 public:
  enum class Form { k8Bit, kUtf8, kUtf16Le, kUtf16Be };

  FileEncoding() = default;
  // The encoding of these bytes, the content of a file.
  static FileEncoding of(std::string_view bytes);

  Form form() const { return form_; }
  // Whether a byte-order mark goes before the text (always for UTF-8, never for 8-bit text).
  bool marked() const { return marked_; }
  bool unicode() const { return form_ != Form::k8Bit; }

  // The text held in these bytes (which this encoding was told from).
  std::string decode(std::string_view bytes) const;
  // The bytes of this text, with the mark.
  std::string encode(std::string_view text) const;

 private:
  FileEncoding(Form form, bool marked) : form_(form), marked_(marked) {}
  std::string_view markBytes() const;

  Form form_ = Form::k8Bit;
  bool marked_ = false;
  // A UTF-16 file of odd length ends in half a character: that byte stays the file's last.
  std::string oddByte_;
};

}  // namespace tikla
