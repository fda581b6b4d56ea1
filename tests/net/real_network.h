#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/event_loop.h"
#include "platform/socket_api.h"

namespace tikla::test {

// This platform's real event loop and socket layer.
class RealNetwork {
 public:
  virtual ~RealNetwork() = default;
  virtual EventLoop& loop() = 0;
  virtual SocketApi& api() = 0;
};

std::unique_ptr<RealNetwork> MakeRealNetwork();

constexpr uint32_t kLoopback = 0x7F000001;

// 127.0.0.1 or ::1, with `port`.
inline SocketAddress LoopbackOf(AddressFamily family, uint16_t port = 0) {
  SocketAddress address{kLoopback, port};
  if (family == kIpv6) {
    address = {0, port, kIpv6, {}};
    address.address6[15] = 1;
  }
  return address;
}

// Runs the loop until `done` holds or `limitMs` of real time pass; returns whether it held.
inline bool RunUntil(EventLoop& loop, const std::function<bool()>& done, int64_t limitMs = 2000) {
  const int64_t end = loop.monotonicMs() + limitMs;
  while (!done()) {
    if (loop.monotonicMs() >= end) return false;
    loop.processPending();
  }
  return true;
}

// Runs the loop for `ms` of real time, for checking that something does not happen.
inline void RunFor(EventLoop& loop, int64_t ms) {
  RunUntil(
      loop, [] { return false; }, ms);
}

// A UDP socket on 127.0.0.1 (or ::1) that collects every datagram reaching it.
class Responder {
 public:
  explicit Responder(SocketApi& api, AddressFamily family = kIpv4) : api_(api), family_(family) {
    EXPECT_EQ(api_.open(family, 2, 17, socket_), 0);
    EXPECT_EQ(api_.bind(socket_, LoopbackOf(family)), 0);
    EXPECT_EQ(api_.localName(socket_, local_), 0);
    EXPECT_EQ(
        api_.selectEvents(socket_, kSocketRead, [this](SocketHandle, unsigned, int) { Drain(); }),
        0);
  }
  ~Responder() {
    api_.selectEvents(socket_, 0, {});
    api_.close(socket_);
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  uint16_t port() const { return local_.port; }
  const std::vector<std::vector<uint8_t>>& received() const { return received_; }

  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    int sent = 0;
    EXPECT_EQ(api_.sendTo(socket_, bytes.data(), static_cast<int>(bytes.size()),
                          LoopbackOf(family_, port), sent),
              0);
  }

 private:
  void Drain() {
    for (;;) {
      std::vector<uint8_t> buffer(2048);
      int n = 0;
      if (api_.receive(socket_, buffer.data(), static_cast<int>(buffer.size()), n) != 0) return;
      buffer.resize(static_cast<std::size_t>(n));
      received_.push_back(std::move(buffer));
    }
  }

  SocketApi& api_;
  AddressFamily family_;
  SocketHandle socket_ = kNoSocket;
  SocketAddress local_;
  std::vector<std::vector<uint8_t>> received_;
};

}  // namespace tikla::test
