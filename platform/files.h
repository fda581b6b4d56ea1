#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tikla {

// Who can change a file or folder besides the administrators: its owner, and whom its rights let
// write to it, add or remove entries in it, or change its rights or its owner.
struct AccessRights {
  enum class Owner {
    kAdministrator,  // root; SYSTEM, Administrators or TrustedInstaller
    kThisUser,       // the user the program runs as
    kOther,
  };
  Owner owner = Owner::kAdministrator;
  std::string ownerName;  // as the system names it
  // Those who are not administrators and may write (POSIX: "group <name>", "others"; Windows:
  // the account names, such as "BUILTIN\\Users").
  std::vector<std::string> writers;
  friend bool operator==(const AccessRights&, const AccessRights&) = default;
};

// Files, folders and the environment, with the platform's own paths (on Windows, the program's
// 8-bit text in the ANSI code page, turned into wide paths). Failures that the program reports are
// thrown as std::runtime_error with the message the operator sees; the others are results of false
// (or nothing).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The character between folder names: '\\' on Windows, '/' elsewhere.
  virtual char separator() const = 0;

  // Where machine-wide data lives when the environment does not say ("C:\ProgramData" on
  // Windows).
  virtual std::string defaultAllUsersFolder() const = 0;

  // The value of an environment variable; empty when it is absent.
  virtual std::string environment(const std::string& name) const = 0;

  // The full path of the running program's executable.
  virtual std::string executablePath() const = 0;

  virtual bool folderExists(const std::string& path) const = 0;
  // Creates one folder, which only administrators may change; its parent must exist. POSIX: mode
  // 0755 whatever the umask. Windows: owner Administrators and a protected access list (nothing
  // inherited from above) of SYSTEM and Administrators with full control and Users with read and
  // execute, which what is made inside inherits.
  virtual bool createFolder(const std::string& path) = 0;
  // True for an existing file (not a folder).
  virtual bool fileExists(const std::string& path) const = 0;

  // Moves (renames) a file. Never replaces an existing `to`: that fails.
  virtual bool moveFile(const std::string& from, const std::string& to) = 0;
  // Copies a file, replacing an existing `to`.
  virtual bool copyFile(const std::string& from, const std::string& to) = 0;

  // Opens an existing file for writing without sharing it, without changing a byte, flushes its
  // buffers to disk and closes it. False when the file is missing or cannot be opened so.
  virtual bool flushExistingFile(const std::string& path) = 0;

  // The whole content of a file; nothing when it cannot be read.
  virtual std::optional<std::string> readFile(const std::string& path) const = 0;

  // Replaces the file with exactly these bytes so that a crash at any moment leaves either the old
  // or the new file: the bytes go to a temporary file "<name>.<process id>.<n>.tmp" beside the
  // file, which is flushed to disk and then put in the file's place. A file reached through a
  // symbolic link is replaced where it lies, and the link stays. The file keeps what it is: its
  // owner and permissions (and on Windows its attributes and access rights); the temporary file has
  // them from its creation on, so nobody can open it whom the file keeps out. A new file gets
  // mode 0644 whatever the umask (POSIX), or the rights its folder passes on (Windows). Where a new
  // file cannot take its place as the same file (POSIX: a file with further hard links, or of an
  // owner this process cannot give a file to), it is rewritten in place instead, and then flushed;
  // only that write can be torn by a crash. On failure the temporary file is removed and `path` is
  // left as it was. A read-only `path` is refused.
  virtual bool replaceFileAtomically(const std::string& path, const std::string& bytes) = 0;

  // Removes every temporary file that replacements of `path` left, whatever process made it: only
  // for a caller that holds the single-instance lock, so that no other process writes them.
  virtual void removeStaleTemporaries(const std::string& path) = 0;

  // The owner of an existing file or folder and who else may change it; nothing when it is missing
  // or its rights cannot be read.
  virtual std::optional<AccessRights> accessRights(const std::string& path) const = 0;

  // The program's own 8-bit text (the ANSI code page on Windows; elsewhere the bytes as they are,
  // UTF-8) to UTF-8 and back, for text files that are kept in Unicode.
  virtual std::string programTextToUtf8(std::string_view text) const = 0;
  virtual std::string utf8ToProgramText(std::string_view utf8) const = 0;

  // Adds the bytes at the end of the file, creating it when missing (POSIX: mode 0644 less the
  // umask; Windows: the rights its folder passes on), and closes it, so that what was added is in
  // the system's hands when this returns. False when the file cannot be opened or written (a full
  // disk, a read-only folder); a part of the bytes may then have been added.
  virtual bool appendFile(const std::string& path, const std::string& bytes) = 0;

  // Creates or replaces the file with exactly these bytes. Throws
  // "Cannot create file \"<path>\". <reason>" when it cannot.
  virtual void writeFile(const std::string& path, const std::string& bytes) = 0;
};

// This platform's real files (PosixFiles or Win32Files, as CMake chose).
std::unique_ptr<FileSystem> makePlatformFileSystem();

}  // namespace tikla
