#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tikla {

using Md5Hash = std::array<uint8_t, 16>;

// MD5 message digest (RFC 1321), fed in pieces of any size.
class Md5 {
 public:
  void update(const uint8_t* data, size_t count);
  // Pads, returns the digest and leaves the object ready for a new message.
  Md5Hash finish();

 private:
  void transform(const uint8_t* block);

  std::array<uint32_t, 4> state_ = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::array<uint8_t, 64> buffer_{};
  uint64_t length_ = 0;  // bytes so far; the buffer holds length_ % 64 of them
};

Md5Hash Md5Digest(const uint8_t* data, size_t count);

}  // namespace tikla
