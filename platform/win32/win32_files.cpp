#include "platform/win32/win32_files.h"

#include <algorithm>
#include <stdexcept>

#include "platform/win32/win32_support.h"

namespace tikla {

namespace {

using win32::narrowAnsi;
using win32::UniqueFile;
using win32::widenAnsi;

// Closes the file and says whether the close (the last write) succeeded.
bool closeFile(UniqueFile& file) {
  return CloseHandle(file.release()) != 0;
}

bool writeAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

DWORD attributes(const std::string& path) {
  return GetFileAttributesW(widenAnsi(path).c_str());
}

}  // namespace

std::unique_ptr<FileSystem> makePlatformFileSystem() {
  return std::make_unique<Win32Files>();
}

std::string Win32Files::environment(const std::string& name) const {
  const std::wstring wideName = widenAnsi(name);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return narrowAnsi(value);
    }
    value.resize(n);  // the size asked for, with the terminator
  }
}

std::string Win32Files::executablePath() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return narrowAnsi(path);
    }
    path.resize(path.size() * 2);
  }
}

bool Win32Files::folderExists(const std::string& path) const {
  const DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32Files::createFolder(const std::string& path) {
  return CreateDirectoryW(widenAnsi(path).c_str(), nullptr) != 0;
}

bool Win32Files::fileExists(const std::string& path) const {
  const DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32Files::moveFile(const std::string& from, const std::string& to) {
  return MoveFileW(widenAnsi(from).c_str(), widenAnsi(to).c_str()) != 0;
}

bool Win32Files::copyFile(const std::string& from, const std::string& to) {
  return CopyFileW(widenAnsi(from).c_str(), widenAnsi(to).c_str(), FALSE) != 0;
}

bool Win32Files::flushExistingFile(const std::string& path) {
  UniqueFile file(CreateFileW(widenAnsi(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  FlushFileBuffers(file.get());
  return closeFile(file);
}

std::optional<std::string> Win32Files::readFile(const std::string& path) const {
  UniqueFile file(CreateFileW(widenAnsi(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buffer, got);
  }
}

bool Win32Files::replaceFileAtomically(const std::string& path, const std::string& bytes) {
  const std::wstring target = widenAnsi(path);
  // A read-only file is refused; MoveFileExW would refuse it too, but not every file system says
  // so.
  const DWORD a = GetFileAttributesW(target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0) return false;
  std::wstring temporary;
  UniqueFile file;
  for (int attempt = 0; !file && attempt < 100; ++attempt) {
    temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                std::to_wstring(++temporaries_) + L".tmp";
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!file) return false;
  const bool written = writeAll(file.get(), bytes) && FlushFileBuffers(file.get()) != 0;
  // MOVEFILE_WRITE_THROUGH: the call returns once the rename is on disk.
  if (!closeFile(file) || !written ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

void Win32Files::writeFile(const std::string& path, const std::string& bytes) {
  const auto fail = [&path] {
    return std::runtime_error("Cannot create file \"" + path + "\". " +
                              win32::errorMessage(GetLastError()));
  };
  UniqueFile file(CreateFileW(widenAnsi(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw fail();
  if (!writeAll(file.get(), bytes)) throw fail();
  if (!closeFile(file)) throw fail();
}

}  // namespace tikla
