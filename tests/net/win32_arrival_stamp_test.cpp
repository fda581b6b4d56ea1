// Where the system timestamps arrivals (Windows builds 20348 and later), the stamp comes among the
// control messages WSARecvMsg returns; Wine gives none, so these are built here as the system
// lays them out.
#include <gtest/gtest.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "platform/win32/win32_sockets.h"

namespace tikla {
namespace {

constexpr INT kSoTimestamp = 0x300A;  // mstcpip.h

struct ControlMessage {
  INT level;
  INT type;
  std::vector<char> data;
};

// The control buffer as WSARecvMsg fills it: each message's header, its data, padding to the next.
std::vector<char> controlOf(const std::vector<ControlMessage>& messages) {
  std::vector<char> buffer;
  for (const ControlMessage& m : messages) {
    const size_t at = buffer.size();
    buffer.resize(at + WSA_CMSG_SPACE(m.data.size()));
    WSACMSGHDR header{};
    header.cmsg_len = WSA_CMSG_LEN(m.data.size());
    header.cmsg_level = m.level;
    header.cmsg_type = m.type;
    std::memcpy(buffer.data() + at, &header, sizeof header);
    std::memcpy(WSA_CMSG_DATA(reinterpret_cast<WSACMSGHDR*>(buffer.data() + at)), m.data.data(),
                m.data.size());
  }
  return buffer;
}

template <typename T>
std::vector<char> bytesOf(T value) {
  std::vector<char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(Win32ArrivalStamp, TheCounterValueOfSoTimestampOrNone) {
  const UINT64 count = 0x0123456789ABCDEFull;
  const ArrivalStamp stamped{ArrivalStamp::Source::kCounter, static_cast<int64_t>(count)};
  const ArrivalStamp none{};
  struct Case {
    const char* name;
    std::vector<ControlMessage> messages;
    ArrivalStamp expected;
  };
  const Case cases[] = {
      {"the stamp alone", {{SOL_SOCKET, kSoTimestamp, bytesOf(count)}}, stamped},
      {"after another message",
       {{IPPROTO_IP, IP_PKTINFO, bytesOf(IN_PKTINFO{})},
        {SOL_SOCKET, kSoTimestamp, bytesOf(count)}},
       stamped},
      {"no control messages", {}, none},
      {"the type at another level", {{IPPROTO_IP, kSoTimestamp, bytesOf(count)}}, none},
      {"another type", {{SOL_SOCKET, kSoTimestamp + 1, bytesOf(count)}}, none},
      {"too short for a count", {{SOL_SOCKET, kSoTimestamp, bytesOf(UINT32{7})}}, none},
  };
  for (const Case& c : cases) {
    std::vector<char> control = controlOf(c.messages);
    WSAMSG message{};
    message.Control = WSABUF{static_cast<ULONG>(control.size()), control.data()};
    EXPECT_EQ(win32::ArrivalStampOf(message), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tikla
