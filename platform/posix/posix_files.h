#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace tikla {

// Files and folders through the POSIX calls. Machine-wide data lives under /var/lib unless the
// environment says otherwise.
class PosixFiles : public FileSystem {
 public:
  // A settings file made new: the owner writes, everyone reads.
  static constexpr mode_t kNewFileMode = 0644;

  explicit PosixFiles(std::string allUsersDefault = "/var/lib")
      : allUsersDefault_(std::move(allUsersDefault)) {}

  char separator() const override { return '/'; }
  std::string defaultAllUsersFolder() const override { return allUsersDefault_; }
  std::string environment(const std::string& name) const override;
  std::string executablePath() const override;
  bool folderExists(const std::string& path) const override;
  bool createFolder(const std::string& path) override;
  bool fileExists(const std::string& path) const override;
  bool moveFile(const std::string& from, const std::string& to) override;
  bool copyFile(const std::string& from, const std::string& to) override;
  bool flushExistingFile(const std::string& path) override;
  std::optional<std::string> readFile(const std::string& path) const override;
  bool replaceFileAtomically(const std::string& path, const std::string& bytes) override;
  bool appendFile(const std::string& path, const std::string& bytes) override;
  void removeStaleTemporaries(const std::string& path) override;
  std::optional<AccessRights> accessRights(const std::string& path) const override;
  std::string programTextToUtf8(std::string_view text) const override { return std::string(text); }
  std::string utf8ToProgramText(std::string_view utf8) const override { return std::string(utf8); }
  void writeFile(const std::string& path, const std::string& bytes) override;

 private:
  std::string allUsersDefault_;
  unsigned temporaries_ = 0;  // names this process's temporary files apart
};

// The rights of a file or folder of this owner, group and mode, for a program that runs as
// `self`.
AccessRights posixAccessRights(uid_t owner, gid_t group, mode_t mode, uid_t self);

}  // namespace tikla
