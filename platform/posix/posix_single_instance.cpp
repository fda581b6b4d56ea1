/*
 * Keeps an exclusive flock on a per-name lock file in the given folder for as long as the object
 * lives, so a second holder is told no.
 */
#include "platform/posix/posix_single_instance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tikla {

PosixSingleInstance::~PosixSingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

bool PosixSingleInstance::acquire(const std::string& name, const std::string& folder) {
  if (fd_ >= 0) return true;
  const std::string path = folder + "/" + name + ".lock";
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Only a lock held elsewhere refuses; any other flock failure lets the program run.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  fd_ = fd;
  return true;
}

}  // namespace tikla
