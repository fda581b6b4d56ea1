#pragma once

// Real files in a fresh folder per test, the environment set and put back, and a FileSystem that
// wraps the real one to move the program folder and to refuse commits on demand.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "platform/files.h"

#ifdef _WIN32
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_support.h"
// After <windows.h>.
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

namespace tikla::test {

namespace fs = std::filesystem;

// The program's 8-bit paths: UTF-8 on Linux, the ANSI code page on Windows.
inline fs::path toPath(const std::string& text) {
#ifdef _WIN32
  return fs::path(win32::widenAnsi(text));
#else
  return fs::path(std::u8string(text.begin(), text.end()));
#endif
}

inline std::string toUtf8(const fs::path& path) {
#ifdef _WIN32
  return win32::narrowAnsi(path.wstring());
#else
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#endif
}

// A new empty folder with a non-ASCII name, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / toPath("tikla-ini-" + std::to_string(random()) +
                                               "-Bl\xC3\xA5"
                                               "b\xC3\xA6r-\xC3\xBC");
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Read-only files left by a test must not keep the folder.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, or a path inside it, as UTF-8 text with the platform's separators.
  std::string path(const std::string& relative = "") const {
    fs::path p = path_;
    if (!relative.empty()) p /= toPath(relative);
    return toUtf8(p.make_preferred());
  }

  // Names of what lies directly in `relative`.
  std::set<std::string> list(const std::string& relative = "") const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(toPath(path(relative)))) {
      names.insert(toUtf8(entry.path().filename()));
    }
    return names;
  }

 private:
  fs::path path_;
};

inline unsigned long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// A process other than this one that runs for as long as the test does, when there is one to
// name.
inline std::optional<unsigned long> otherRunningProcessId() {
#ifdef _WIN32
  // Its failure value is INVALID_HANDLE_VALUE, as CreateFile's.
  win32::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID != 0 && entry.th32ProcessID != GetCurrentProcessId()) {
      return entry.th32ProcessID;
    }
  }
  return std::nullopt;
#else
  const pid_t parent = ::getppid();
  if (parent <= 0) return std::nullopt;
  return static_cast<unsigned long>(parent);
#endif
}

// A symbolic link at `link` to `target` (relative to the link's folder); false where the system
// makes none that it follows. Wine makes some, but opens and renames them as plain files.
inline bool makeSymbolicLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
  std::wstring wideTarget = win32::widenAnsi(target);
  std::replace(wideTarget.begin(), wideTarget.end(), L'/', L'\\');
  return CreateSymbolicLinkW(win32::widenAnsi(link).c_str(), wideTarget.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
#else
  std::error_code error;
  std::filesystem::create_symlink(toPath(target), toPath(link), error);
  return !error;
#endif
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::optional<std::string> readBytes(const std::string& path) {
  std::ifstream in(toPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void makeReadOnly(const std::string& path) {
  fs::permissions(toPath(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Sets an environment variable (nothing: removes it) and puts the old state back at the end.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), old_(get(name_)) {
    set(name_, value);
  }
  ~ScopedEnvironment() { set(name_, old_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
#ifdef _WIN32
  static std::optional<std::string> get(const std::string& name) {
    const std::wstring wide = win32::widenAnsi(name);
    const DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), n));
    return win32::narrowAnsi(value);
  }
  static void set(const std::string& name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(win32::widenAnsi(name).c_str(),
                            value ? win32::widenAnsi(*value).c_str() : nullptr);
  }
#else
  static std::optional<std::string> get(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
#endif

  std::string name_;
  std::optional<std::string> old_;
};

// The real file system, with the executable placed where the test says, and atomic replacements
// counted and, on demand, refused.
class TestFiles : public FileSystem {
 public:
  TestFiles() : real_(makePlatformFileSystem()) {}

  std::string executable;
  bool refuseReplace = false;
  int replaceCount = 0;

  char separator() const override { return real_->separator(); }
  std::string defaultAllUsersFolder() const override { return real_->defaultAllUsersFolder(); }
  std::string environment(const std::string& name) const override {
    return real_->environment(name);
  }
  std::string executablePath() const override { return executable; }
  bool folderExists(const std::string& path) const override { return real_->folderExists(path); }
  bool createFolder(const std::string& path) override { return real_->createFolder(path); }
  bool fileExists(const std::string& path) const override { return real_->fileExists(path); }
  bool moveFile(const std::string& from, const std::string& to) override {
    return real_->moveFile(from, to);
  }
  bool copyFile(const std::string& from, const std::string& to) override {
    return real_->copyFile(from, to);
  }
  bool flushExistingFile(const std::string& path) override {
    return real_->flushExistingFile(path);
  }
  std::optional<std::string> readFile(const std::string& path) const override {
    return real_->readFile(path);
  }
  bool replaceFileAtomically(const std::string& path, const std::string& bytes) override {
    ++replaceCount;
    return !refuseReplace && real_->replaceFileAtomically(path, bytes);
  }
  void removeStaleTemporaries(const std::string& path) override {
    real_->removeStaleTemporaries(path);
  }
  bool appendFile(const std::string& path, const std::string& bytes) override {
    return real_->appendFile(path, bytes);
  }
  // What `rights` says for a path it names, else the real rights.
  std::optional<AccessRights> accessRights(const std::string& path) const override {
    if (const auto it = rights.find(path); it != rights.end()) return it->second;
    return real_->accessRights(path);
  }
  std::map<std::string, std::optional<AccessRights>> rights;
  std::string programTextToUtf8(std::string_view text) const override {
    return real_->programTextToUtf8(text);
  }
  std::string utf8ToProgramText(std::string_view utf8) const override {
    return real_->utf8ToProgramText(utf8);
  }
  void writeFile(const std::string& path, const std::string& bytes) override {
    real_->writeFile(path, bytes);
  }

 private:
  std::unique_ptr<FileSystem> real_;
};

}  // namespace tikla::test
