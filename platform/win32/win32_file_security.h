#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/win32/win32_support.h"

namespace tikla::win32 {

// Owners and access lists of files and folders: the data folder that only administrators may
// change, the check of who else can, and the rights a temporary file starts with.

// Memory that LocalFree releases (security descriptors the system hands out).
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using UniqueDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// A folder that only administrators may change: owner Administrators; a protected access list
// (nothing inherited from above) of SYSTEM and Administrators with full control and Users with
// read and execute, which files and folders made inside inherit.
inline constexpr wchar_t kProtectedFolderRights[] =
    L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// A security descriptor from the system's string form; nothing when the text is not one.
UniqueDescriptor descriptorFromText(const wchar_t* text);
// The owner and access list of a descriptor in the system's string form.
std::wstring descriptorText(PSECURITY_DESCRIPTOR descriptor);

// Creates one folder with kProtectedFolderRights. A process that may not give it to the
// Administrators (one without administrator rights) makes it with the access list alone.
bool createProtectedFolder(const std::wstring& path);

// The owner and the writers (see AccessRights) that `descriptor` gives a file or folder, for a
// program that runs as `self` (may be null). Administrators, SYSTEM and TrustedInstaller are no
// writers, nor is `self`; every other account or group that an entry lets write, add or delete
// entries, delete, or change the rights or the owner is, unless an entry before it denies that to
// it or to a group every user is in.
AccessRights accessRightsOf(PSECURITY_DESCRIPTOR descriptor, PSID self);
// The same for an existing file or folder, as this process; nothing when its rights cannot be read.
std::optional<AccessRights> accessRightsOf(const std::wstring& path);

// The access list of an existing file, in a descriptor that gives a new file beside it the same
// list from its creation on; nothing when the file's list cannot be read.
UniqueDescriptor accessListOf(const std::wstring& path);

}  // namespace tikla::win32
