#include "platform/win32/win32_files.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/temporary_files.h"
#include "platform/win32/win32_file_security.h"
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

// The file a path leads to through its symbolic links; the path itself when it is no link or
// leads nowhere.
std::wstring finalPath(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  UniqueFile file(CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return path;
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    if (n == 0) return path;
    if (n < final.size()) {
      final.resize(n);
      return final;
    }
    final.resize(n);  // the size asked for, with the terminator
  }
}

// The folder part of a path with its separator ("" for a bare name), and the name after it.
std::pair<std::wstring, std::wstring> splitPath(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {L"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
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
  return win32::createProtectedFolder(widenAnsi(path));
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

bool Win32Files::appendFile(const std::string& path, const std::string& bytes) {
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else appends meanwhile.
  UniqueFile file(CreateFileW(widenAnsi(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const bool written = writeAll(file.get(), bytes);
  return closeFile(file) && written;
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
  // Through a symbolic link the file it leads to is replaced, and the link stays.
  const std::wstring target = finalPath(widenAnsi(path));
  // A read-only file is refused; the replacement would refuse it too, but not every file system
  // says so.
  const DWORD a = GetFileAttributesW(target.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0) return false;
  const bool exists = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // The new file starts with the old one's attributes: ReplaceFileW carries them over on Windows,
  // but not under Wine.
  const DWORD kept = exists ? a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
                            : 0;
  // The temporary file has the file's access list from its creation on; a new file, what its
  // folder passes on.
  const win32::UniqueDescriptor rights = exists ? win32::accessListOf(target) : nullptr;
  SECURITY_ATTRIBUTES security{sizeof security, rights.get(), FALSE};
  std::wstring temporary;
  UniqueFile file;
  for (int attempt = 0; !file && attempt < 100; ++attempt) {
    temporary =
        widenAnsi(temporaryFileName(narrowAnsi(target), GetCurrentProcessId(), ++temporaries_));
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, rights ? &security : nullptr,
                           CREATE_NEW, kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!file) return false;
  const bool written = writeAll(file.get(), bytes) && FlushFileBuffers(file.get()) != 0;
  if (!closeFile(file) || !written) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  // ReplaceFileW gives the new file the old one's attributes, access rights and streams.
  if (exists && ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr)) {
    return true;
  }
  const DWORD error = GetLastError();
  if (exists && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  // No file yet, or the old one is gone already and the new one still waits under its temporary
  // name: move it in. MOVEFILE_WRITE_THROUGH: the call returns once the rename is on disk.
  if (MoveFileExW(temporary.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // Once the old file is gone the temporary one is the only copy on disk: it stays.
  if (!exists) DeleteFileW(temporary.c_str());
  return false;
}

void Win32Files::removeStaleTemporaries(const std::string& path) {
  // Temporary files lie beside the file a link leads to; those from before the link beside it.
  std::vector<std::wstring> paths{widenAnsi(path)};
  if (const std::wstring final = finalPath(paths.front()); final != paths.front()) {
    paths.push_back(final);
  }
  for (const std::wstring& file : paths) {
    const auto [folder, name] = splitPath(file);
    WIN32_FIND_DATAW found;
    const std::wstring pattern = file + L".*.tmp";
    const win32::UniqueFind search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) continue;
    std::vector<std::wstring> stale;
    do {
      // Under the single-instance lock no other process writes one: a process that now has the
      // id in its name is not the one that made it.
      if (temporaryFileOwner(narrowAnsi(found.cFileName), narrowAnsi(name)) &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        stale.push_back(folder + found.cFileName);
      }
    } while (FindNextFileW(search.get(), &found));
    for (const std::wstring& leftover : stale) DeleteFileW(leftover.c_str());
  }
}

std::optional<AccessRights> Win32Files::accessRights(const std::string& path) const {
  return win32::accessRightsOf(widenAnsi(path));
}

std::string Win32Files::programTextToUtf8(std::string_view text) const {
  return win32::narrow(widenAnsi(text));
}

std::string Win32Files::utf8ToProgramText(std::string_view utf8) const {
  return narrowAnsi(win32::widen(utf8));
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
