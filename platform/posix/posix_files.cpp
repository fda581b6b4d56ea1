#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/temporary_files.h"

namespace tikla {

namespace {

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; a failed close can mean lost data, so it is reported.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in that folder durable.
void syncFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names at the end of its chain of symbolic links (which need not exist yet);
// nothing for a chain that loops or cannot be read.
std::optional<std::string> followLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : folderOf(path) + "/" + target;
  }
  return std::nullopt;
}

// "uid 1000 (alice)", or without the name when the user database has none.
std::string userName(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    text += std::string(" (") + found->pw_name + ")";
  }
  return text;
}

std::string groupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

// Overwrites an existing file's bytes in place: the same file, with all its names, its owner and
// its permissions.
bool rewriteInPlace(const std::string& path, const std::string& bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return false;
  const bool written = writeAll(fd.get(), bytes) &&
                       ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 &&
                       ::fsync(fd.get()) == 0;
  return fd.close() && written;
}

bool writeNewFile(const std::string& path, const std::string& bytes, mode_t mode) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return false;
  const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  if (fd.close() && written) return true;
  ::unlink(path.c_str());
  return false;
}

}  // namespace

std::unique_ptr<FileSystem> makePlatformFileSystem() {
  return std::make_unique<PosixFiles>();
}

std::string PosixFiles::environment(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::string PosixFiles::executablePath() const {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool PosixFiles::folderExists(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFiles::createFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return false;
  // The umask may have taken bits away; a umask of 0 gives no more than asked.
  ::chmod(path.c_str(), 0755);
  return true;
}

bool PosixFiles::fileExists(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixFiles::moveFile(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV || ::stat(from.c_str(), &st) != 0) return false;
  // Onto another file system: copy, then remove the original.
  const std::optional<std::string> bytes = readFile(from);
  if (!bytes || !writeNewFile(to, *bytes, st.st_mode & 07777)) return false;
  ::unlink(from.c_str());
  return true;
}

bool PosixFiles::copyFile(const std::string& from, const std::string& to) {
  const std::optional<std::string> bytes = readFile(from);
  if (!bytes) return false;
  Descriptor fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return false;
  const bool written = writeAll(fd.get(), *bytes);
  return fd.close() && written;
}

bool PosixFiles::appendFile(const std::string& path, const std::string& bytes) {
  // O_NONBLOCK: a FIFO of that name must not hang the program; only a regular file is written.
  Descriptor fd(::open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (!fd.valid()) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const bool written = writeAll(fd.get(), bytes);
  return fd.close() && written;
}

bool PosixFiles::flushExistingFile(const std::string& path) {
  // O_NONBLOCK: a FIFO of that name must not hang the program.
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Nobody else may hold it, as an unshared open would demand.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::fsync(fd.get());
  return fd.close();
}

std::optional<std::string> PosixFiles::readFile(const std::string& path) const {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return readAll(fd.get());
}

bool PosixFiles::replaceFileAtomically(const std::string& linkOrPath, const std::string& bytes) {
  // Through a symbolic link the file it leads to is replaced, and the link stays.
  const std::optional<std::string> resolved = followLinks(linkOrPath);
  if (!resolved) return false;
  const std::string& path = *resolved;
  struct stat target;
  const bool exists = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  // A file without any write permission is refused, even to root, as Windows refuses a read-only
  // file to an administrator.
  if (exists && ((target.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
    return false;
  }
  // A new file in its place would leave the other names with the old one.
  if (exists && target.st_nlink > 1) return rewriteInPlace(path, bytes);

  // The temporary file never lets anyone in whom the file keeps out: it is made with no more than
  // the file's permissions (the umask may take some away; they are set in full below, before a
  // byte is written).
  const mode_t mode = exists ? target.st_mode & 0777 : kNewFileMode;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = temporaryFileName(path, static_cast<unsigned long>(::getpid()), ++temporaries_);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return false;
  }
  Descriptor file(fd);
  if (!file.valid()) return false;
  struct stat made;
  if (exists && ::fstat(fd, &made) == 0 &&
      (made.st_uid != target.st_uid || made.st_gid != target.st_gid) &&
      ::fchown(fd, target.st_uid, target.st_gid) != 0) {
    // The new file could not belong to the old one's owner: write the old file itself.
    file.close();
    ::unlink(temporary.c_str());
    return rewriteInPlace(path, bytes);
  }
  // After the owner: a change of owner clears the set-id bits.
  const bool written = ::fchmod(fd, exists ? target.st_mode & 07777 : kNewFileMode) == 0 &&
                       writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (!file.close() || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolder(folderOf(path));
  return true;
}

void PosixFiles::removeStaleTemporaries(const std::string& linkOrPath) {
  // Temporary files lie beside the file the link leads to; those from before the link beside it.
  std::vector<std::string> paths{linkOrPath};
  if (const auto resolved = followLinks(linkOrPath); resolved && *resolved != linkOrPath) {
    paths.push_back(*resolved);
  }
  for (const std::string& path : paths) {
    const std::string folder = folderOf(path);
    const std::string name = nameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
      // Under the single-instance lock no other process writes one: a process that now has the
      // id in its name is not the one that made it.
      if (temporaryFileOwner(entry->d_name, name)) stale.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& file : stale) {
      struct stat st;
      if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
    }
  }
}

std::optional<AccessRights> PosixFiles::accessRights(const std::string& path) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return posixAccessRights(st.st_uid, st.st_gid, st.st_mode, ::geteuid());
}

AccessRights posixAccessRights(uid_t owner, gid_t group, mode_t mode, uid_t self) {
  AccessRights rights;
  rights.owner = owner == 0      ? AccessRights::Owner::kAdministrator
                 : owner == self ? AccessRights::Owner::kThisUser
                                 : AccessRights::Owner::kOther;
  rights.ownerName = userName(owner);
  if (mode & S_IWGRP) rights.writers.push_back("group " + groupName(group));
  if (mode & S_IWOTH) rights.writers.push_back("others");
  return rights;
}

void PosixFiles::writeFile(const std::string& path, const std::string& bytes) {
  const auto fail = [&path](int error) {
    return std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(error));
  };
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) throw fail(errno);
  if (!writeAll(fd.get(), bytes)) throw fail(errno);
  if (!fd.close()) throw fail(errno);
}

}  // namespace tikla
