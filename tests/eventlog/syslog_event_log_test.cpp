// The Linux event log for real: what syslog receives on /dev/log. The writer runs in a child
// process with a user and mount namespace of its own, where a private /dev holds this test's own
// socket: nothing reaches the machine's log.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/syslog_event_log.h"

namespace tikla {
namespace {

using ::testing::ElementsAre;

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// In the child: a private /dev with a log socket, the events written through three sources as
// the event-log module writes them, and the datagrams received sent up `out`, one per line.
// Returns the exit status: 0, or the step that failed.
int WriteAndCatch(int out) {
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 10;
  if (!WriteFile("/proc/self/setgroups", "deny") ||
      !WriteFile("/proc/self/uid_map", "0 " + uid + " 1") ||
      !WriteFile("/proc/self/gid_map", "0 " + gid + " 1")) {
    return 11;
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 12;
  if (mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) return 13;
  const int log = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (bind(log, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 14;

  SyslogEventLog events;
  events.registerSource("Tikla")->report(EventType::kError, 7, "Timeout:  Lab[127.0.0.1]");
  events.registerSource("Tikla")->report(EventType::kInformation, 1, "OK:  Lab[127.0.0.1]");
  events.registerSource("Tikla")->report(EventType::kWarning, 3, "Stop: ");

  char datagram[1024];
  ssize_t n = 0;
  while ((n = recv(log, datagram, sizeof datagram, MSG_DONTWAIT)) > 0) {
    std::string line(datagram, static_cast<size_t>(n));
    line += '\n';
    if (write(out, line.data(), line.size()) < 0) return 15;
  }
  return 0;
}

TEST(SyslogEventLogTest, EachTypeArrivesWithItsPriorityTaggedWithTheSourceAndProcess) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    _exit(WriteAndCatch(pipeEnds[1]));
  }
  close(pipeEnds[1]);
  std::string received;
  char buffer[1024];
  ssize_t n = 0;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child's setup failed at step " << WEXITSTATUS(status);

  // "<priority>timestamp tag[pid]: text": user facility (8) with err (3), info (6), warning (4).
  std::vector<std::string> messages;
  size_t begin = 0;
  for (size_t end; (end = received.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = received.substr(begin, end - begin);
    const size_t tag = line.find(" tikla[");
    const size_t text = line.find("]: ");
    ASSERT_NE(tag, std::string::npos) << line;
    ASSERT_NE(text, std::string::npos) << line;
    EXPECT_EQ(line.substr(tag + 7, text - tag - 7), std::to_string(child));
    messages.push_back(line.substr(0, line.find('>') + 1) + line.substr(text + 3));
  }
  EXPECT_THAT(messages,
              ElementsAre("<11>Timeout:  Lab[127.0.0.1]", "<14>OK:  Lab[127.0.0.1]", "<12>Stop: "));
}

}  // namespace
}  // namespace tikla
