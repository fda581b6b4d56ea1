#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tikla {

// Bytes waiting to be sent, in blocks of at most 1460 bytes; each block leaves as one datagram.
// The bytes of one Send never share a block with those of another, so datagrams stay apart even
// when the system held an earlier one back.
class SendQueue {
 public:
  static constexpr std::size_t kBlockSize = 1460;

  void Append(const uint8_t* data, std::size_t length);
  bool Empty() const { return blocks_.empty(); }
  std::size_t Bytes() const { return bytes_; }
  // The first block; only valid while the queue isn't empty.
  std::span<const uint8_t> Front() const { return blocks_.front(); }
  // Removes the first `count` bytes of the first block (the whole block when it holds no more).
  void Consume(std::size_t count);
  void Clear();

 private:
  std::deque<std::vector<uint8_t>> blocks_;
  std::size_t bytes_ = 0;
};

}  // namespace tikla
