/*
 * Test harness that drives the main form against fake services. SandboxFiles stands in for the
 * file system: well-known folders and two environment variables resolve under a per-instance
 * temporary root, which is deleted on destruction. TimeServer builds NTP reply packets, with
 * switches that blank, echo or sign particular fields. Simulation wires the form to a fake loop,
 * clock, network, locale, files and event chain, and registers each served address as a port-123
 * peer that answers through TimeServer. Its helpers run the loop until log lines or timeout
 * outcomes appear, then query the log and the sent datagrams.
 */
#include "tests/app/simulation.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "ntp/calendar.h"
#include "ntp/timestamp.h"

namespace tikla::sim {

namespace fs = std::filesystem;

std::vector<int> RecordingEvents::indexes() const {
  std::vector<int> result;
  for (const auto& r : reports) result.push_back(r.index);
  return result;
}

SandboxFiles::SandboxFiles() : real_(makePlatformFileSystem()) {
  std::random_device random;
  // A random suffix gives each instance its own root, so the destructor's remove_all deletes only
  // this sandbox.
  root_ = fs::temp_directory_path() / ("tikla-sim-" + std::to_string(random()));
  fs::create_directories(root_ / "all users");
  fs::create_directories(root_ / "program");
}

SandboxFiles::~SandboxFiles() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  fs::remove_all(root_, ignored);
}

std::string SandboxFiles::allUsers() const {
  return (root_ / "all users").string();
}

std::string SandboxFiles::programFolder() const {
  // The trailing separator lets executablePath append a bare file name.
  return (root_ / "program").string() + separator();
}

std::string SandboxFiles::systemRoot() const {
  return (root_ / "windows").string();
}

std::string SandboxFiles::settingsPath() const {
  return (root_ / "all users" / "Brannholm" / "Tikla" / "TIKLA.INI").string();
}

std::string SandboxFiles::read(const std::string& path) const {
  // A missing or unreadable file reads as an empty string.
  return real_->readFile(path).value_or("");
}

void SandboxFiles::write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string SandboxFiles::environment(const std::string& name) const {
  // Only these two variables point into the sandbox; every other name goes to the real
  // environment.
  if (name == "ALLUSERSPROFILE") return allUsers();
  if (name == "SystemRoot") return systemRoot();
  return real_->environment(name);
}

std::string SandboxFiles::executablePath() const {
  return programFolder() + "tikla.exe";
}

std::optional<AccessRights> SandboxFiles::accessRights(const std::string& path) const {
  // An explicit entry in rights wins; otherwise an existing file or folder gets default rights and
  // a missing path gets nullopt.
  if (const auto it = rights.find(path); it != rights.end()) return it->second;
  if (!folderExists(path) && !fileExists(path)) return std::nullopt;
  return AccessRights{};
}

std::vector<uint8_t> TimeServer::replyTo(const std::vector<uint8_t>& request,
                                         double serverNow) const {
  std::vector<uint8_t> r(kNtpHeaderLength, 0);
  // Leap indicator in the top two bits, version in the next three, mode in the low three: leap 0,
  // version 4, mode 4 gives 0x24.
  r[0] = static_cast<uint8_t>(leapIndicator << 6 | version << 3 | mode);
  r[1] = stratum;
  r[2] = poll;
  r[3] = precision;
  std::copy(referenceId.begin(), referenceId.end(), r.begin() + 12);
  if (!zeroReferenceSeconds) {
    // serverNow is in days, so 64 / kSecondsPerDay is 64 seconds earlier; only the four seconds
    // bytes are copied, leaving the fraction zero.
    const auto reference = EncodeNtpTimestamp(serverNow - 64 / kSecondsPerDay);
    std::copy_n(reference.begin(), 4, r.begin() + 16);
  }
  std::copy(ruleWord.begin(), ruleWord.end(), r.begin() + 20);
  // Copies the request's transmit timestamp (bytes 40 to 47) into the originate field, but only if
  // the request holds a full header.
  if (echoOriginate && request.size() >= 48) {
    std::copy_n(request.begin() + 40, 8, r.begin() + 24);
  }
  const auto now = EncodeNtpTimestamp(serverNow);
  if (!zeroReceive) std::copy(now.begin(), now.end(), r.begin() + 32);
  if (!zeroTransmit) std::copy(now.begin(), now.end(), r.begin() + 40);
  // The authenticator is appended after every header field is final.
  if (signWith) {
    r.resize(kAuthenticatedLength);
    AppendAuthenticator(r.data(), *signWith);
  }
  return r;
}

std::vector<uint8_t> TimeServer::replyToNs(const std::vector<uint8_t>& request,
                                           int64_t serverNowNs) const {
  // Header fields come from replyTo, then receive and transmit are rewritten with nanosecond
  // precision; since those bytes change, a signed reply is signed again below.
  std::vector<uint8_t> r = replyTo(request, CalendarFromNs(serverNowNs));
  const auto now = EncodeNtpTimestampNs(serverNowNs);
  if (!zeroReceive) std::copy(now.begin(), now.end(), r.begin() + 32);
  if (!zeroTransmit) std::copy(now.begin(), now.end(), r.begin() + 40);
  if (signWith) AppendAuthenticator(r.data(), *signWith);
  return r;
}

Simulation::Simulation() : controls_(w.controls()) {
  events.next = &reporter;
  // Exceptions thrown inside loop callbacks are collected in errors instead of escaping the loop.
  loop.setErrorHandler([this](const std::exception& e) { errors.emplace_back(e.what()); });
  form = std::make_unique<TfoMain>(
      controls_, Seams{loop, clock, loop.counter(), net, locale, files, events, instance});
}

Simulation::~Simulation() = default;

void Simulation::setRows(const std::vector<Row>& rows) {
  w.clbLocation.clear();
  w.lbServer.clear();
  for (const auto& row : rows) {
    w.clbLocation.add(row.location);
    w.lbServer.add(row.address);
    w.clbLocation.setChecked(w.clbLocation.count() - 1, row.checked);
  }
  // The form rereads the lists so its rows match the new contents.
  if (form) form->TakeListedRows();
}

TimeServer& Simulation::serve(const std::string& address) {
  servers_.push_back(std::make_unique<TimeServer>());
  TimeServer* server = servers_.back().get();
  // IPv6 as the fake writes it ("2001:db8::5"), else dotted IPv4.
  const SocketAddress at =
      address.find(':') != std::string::npos ? ip6(address, 123) : SocketAddress{ip(address), 123};
  net.peer(at) = [this, server](const Datagram& request, PeerReply& reply) {
    // Counted before the answers check, so silent servers still record requests.
    ++server->requests;
    if (!server->answers) return;
    // A symmetric path: the server stamps the middle of the round trip with its own clock.
    const int64_t serverNow =
        clock.utcNowNs() + (server->delayMs * kNsPerMs) / 2 + server->offsetMs * kNsPerMs;
    // answersPerRequest above one sends identical duplicates, each with the same delay.
    for (int i = 0; i < server->answersPerRequest; ++i) {
      reply.send(server->replyToNs(request.bytes, serverNow), server->delayMs);
    }
  };
  return *server;
}

void Simulation::start() {
  form->FormCreate();
  form->FormActivate();
}

bool Simulation::runUntilLine(const std::string& prefix, int64_t limitMs) {
  return loop.runUntil([&] { return countLines(prefix) > 0; }, limitMs);
}

bool Simulation::runTimeouts(int count) {
  const auto timeouts = [this] {
    const auto& entries = form->Record().entries();
    return std::count_if(entries.begin(), entries.end(),
                         [](const SyncEntry& e) { return e.outcome == SyncOutcome::kTimeout; });
  };
  // The target counts only timeouts added from now on; the loop gives up after 3600000 ms, one
  // hour.
  const auto target = timeouts() + count;
  return loop.runUntil([&] { return timeouts() >= target; }, 3600000);
}

std::vector<std::string> Simulation::logFrom(size_t from) const {
  const auto lines = log();
  // from is clamped to the size, so a start past the end yields an empty list.
  return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
}

bool Simulation::logHas(const std::string& line) const {
  const auto lines = log();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int Simulation::countLines(const std::string& prefix) const {
  const auto lines = log();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    // An empty prefix matches every line.
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

std::vector<Datagram> Simulation::requests() const {
  std::vector<Datagram> result;
  for (const auto& d : net.sent()) {
    if (d.to.port == 123) result.push_back(d);
  }
  return result;
}

}  // namespace tikla::sim
