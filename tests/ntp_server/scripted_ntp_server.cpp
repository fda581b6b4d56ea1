// A time server for the end-to-end tests: it answers each request on UDP with the reply a
// scenario describes, good or deliberately bad, so that both front-ends can be shown replies no
// sound server sends.
//   tikla_ntp_server [--address A] [--port P] SCENARIO[+SCENARIO...]
// Each request gets one datagram per named scenario, in order ("short44+good": a 44-byte
// datagram, then a sound reply). It prints "ready" once it listens and one line per request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kUnixToNtpSeconds = 2208988800u;

using Datagram = std::vector<uint8_t>;

void PutWord(Datagram& d, size_t at, uint32_t value) {
  d[at] = static_cast<uint8_t>(value >> 24);
  d[at + 1] = static_cast<uint8_t>(value >> 16);
  d[at + 2] = static_cast<uint8_t>(value >> 8);
  d[at + 3] = static_cast<uint8_t>(value);
}

// NTP seconds and fraction of the machine's clock, shifted by `offset` seconds.
std::pair<uint32_t, uint32_t> NtpNow(double offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 +
                         offset + static_cast<double>(kUnixToNtpSeconds);
  const double whole = static_cast<double>(static_cast<uint64_t>(seconds));
  return {static_cast<uint32_t>(static_cast<uint64_t>(whole)),
          static_cast<uint32_t>((seconds - whole) * 4294967296.0)};
}

void PutTime(Datagram& d, size_t at, double offset) {
  const auto [seconds, fraction] = NtpNow(offset);
  PutWord(d, at, seconds);
  PutWord(d, at + 4, fraction);
}

// This machine's distance from UTC, for a server whose timestamps are local time.
double LocalTimeOffset() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<double>(local.tm_gmtoff);
}

// The reply a sound stratum-1 server gives to `request`: version and poll copied, the request's
// transmit timestamp echoed as originate, receive and transmit read now (shifted by `offset`).
Datagram SoundReply(const Datagram& request, double offset = 0) {
  Datagram d(48, 0);
  const uint8_t version = request.empty() ? 3 : static_cast<uint8_t>((request[0] >> 3) & 7);
  d[0] = static_cast<uint8_t>(version << 3 | 4);  // LI 0, mode 4 (server)
  d[1] = 1;                                       // stratum
  d[2] = request.size() > 2 ? request[2] : 6;     // poll
  d[3] = 0xEC;                                    // precision -20
  PutWord(d, 8, 0x0A3F);                          // root dispersion
  std::memcpy(&d[12], "LOCL", 4);
  PutTime(d, 16, offset - 64);  // last set a minute ago
  if (request.size() >= 48) std::memcpy(&d[24], &request[40], 8);
  PutTime(d, 32, offset);
  PutTime(d, 40, offset);
  return d;
}

struct Scenario {
  std::string_view name;
  std::string_view what;
  std::chrono::milliseconds delay;
  std::function<Datagram(const Datagram&)> reply;
};

const std::vector<Scenario>& Scenarios() {
  using std::chrono::milliseconds;
  static const std::vector<Scenario> table = {
      {"good", "a sound reply", milliseconds(0), [](const Datagram& r) { return SoundReply(r); }},
      {"ahead", "a sound reply from a server 0.5 s ahead", milliseconds(0),
       [](const Datagram& r) { return SoundReply(r, 0.5); }},
      {"hour_ahead", "a sound reply from a server an hour ahead", milliseconds(0),
       [](const Datagram& r) { return SoundReply(r, 3600); }},
      {"li3", "leap indicator 3: the server is not synchronised", milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r);
         d[0] |= 0xC0;
         return d;
       }},
      {"zero_times", "receive and transmit timestamps zero", milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r);
         std::fill(d.begin() + 32, d.end(), 0);
         return d;
       }},
      {"spoofed_originate", "an originate timestamp that is not the request's", milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r);
         d[31] ^= 0x5A;
         return d;
       }},
      {"long120", "a sound reply padded to 120 bytes", milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r);
         d.resize(120, 0x55);
         return d;
       }},
      {"short44", "the first 44 bytes of a sound reply", milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r);
         d.resize(44);
         return d;
       }},
      {"slow", "a sound reply sent 0.8 s late", milliseconds(800),
       [](const Datagram& r) { return SoundReply(r); }},
      {"stratum0", "stratum 0", milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r);
         d[1] = 0;
         return d;
       }},
      // The maker's server: reference "BRH" with the flags "has daylight-saving information"
      // (0x20), "a rule follows" (0x80) and "time is local time" (0x02), and the European rule:
      // last Sunday of March 02:00 to last Sunday of October 03:00. Its local time runs 2 s
      // ahead, so that the client sets its clock as local time: the client reads its clock again
      // after it has taken the rule, and that may take a good part of a second.
      {"brh_dst", "the maker's server: local time 2 s ahead and a daylight-saving rule",
       milliseconds(0),
       [](const Datagram& r) {
         Datagram d = SoundReply(r, LocalTimeOffset() + 2);
         d[12] = 'B';
         d[13] = 'R';
         d[14] = 'H';
         d[15] = 0xA2;
         d[20] = 0x19;
         d[21] = 0x62;
         d[22] = 0x79;
         d[23] = 0x43;
         return d;
       }},
      {"silent", "no reply at all", milliseconds(0), [](const Datagram&) { return Datagram{}; }},
  };
  return table;
}

const Scenario* FindScenario(std::string_view name) {
  for (const Scenario& s : Scenarios()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

int Usage() {
  std::fprintf(stderr, "usage: tikla_ntp_server [--address A] [--port P] SCENARIO[+SCENARIO...]\n");
  for (const Scenario& s : Scenarios()) {
    std::fprintf(stderr, "  %-18.*s %.*s\n", static_cast<int>(s.name.size()), s.name.data(),
                 static_cast<int>(s.what.size()), s.what.data());
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  int port = 123;
  std::vector<const Scenario*> script;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--address" && i + 1 < argc) {
      address = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (script.empty()) {
      std::stringstream names{std::string(arg)};
      std::string name;
      while (std::getline(names, name, '+')) {
        const Scenario* s = FindScenario(name);
        if (s == nullptr) return Usage();
        script.push_back(s);
      }
    } else {
      return Usage();
    }
  }
  if (script.empty()) return Usage();

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::fprintf(stderr, "tikla_ntp_server: cannot listen on %s:%d: %s\n", address.c_str(), port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  for (int count = 1;; ++count) {
    std::array<uint8_t, 1024> buffer{};
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&peer), &peerSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("tikla_ntp_server: recvfrom");
      return 1;
    }
    const Datagram request(buffer.begin(), buffer.begin() + n);
    std::printf("request %d: %zd bytes\n", count, n);
    std::fflush(stdout);
    for (const Scenario* s : script) {
      std::this_thread::sleep_for(s->delay);
      const Datagram reply = s->reply(request);
      if (reply.empty()) continue;
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
    }
  }
}
