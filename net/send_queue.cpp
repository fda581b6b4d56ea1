/*
 * Keeps outgoing bytes as a deque of blocks. Append cuts each call into blocks, bytes_ tracks the
 * total, and Consume removes what a send took from the front block.
 */
#include "net/send_queue.h"

#include <algorithm>

namespace tikla {

void SendQueue::Append(const uint8_t* data, std::size_t length) {
  while (length > 0) {
    // 3000 bytes become blocks of 1460, 1460 and 80.
    const std::size_t chunk = std::min(length, kBlockSize);
    blocks_.emplace_back(data, data + chunk);
    bytes_ += chunk;
    data += chunk;
    length -= chunk;
  }
}

void SendQueue::Consume(std::size_t count) {
  // The queue must not be empty, since front() of an empty deque is undefined.
  auto& block = blocks_.front();
  if (count >= block.size()) {
    bytes_ -= block.size();
    blocks_.pop_front();
    return;
  }
  block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
  bytes_ -= count;
}

void SendQueue::Clear() {
  blocks_.clear();
  bytes_ = 0;
}

}  // namespace tikla
