#include "platform/win32/win32_file_security.h"

// After <windows.h> (win32_support.h).
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <map>
#include <vector>

namespace tikla::win32 {

namespace {

constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What lets someone change a file or folder or what it holds: write or append data (in a folder:
// add a file or a folder), delete it or an entry inside, change its rights or its owner.
constexpr ACCESS_MASK kChange =
    FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

std::wstring sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

bool isAdministrator(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || sidText(sid) == kTrustedInstaller;
}

// Stand-ins that grant nothing by themselves here: CREATOR OWNER and CREATOR GROUP are only passed
// on to what is made inside, OWNER RIGHTS is the owner, judged as the owner.
bool isStandIn(PSID sid) {
  return IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorGroupSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

// Groups that every user who logs on is in: what they are denied, every user is.
bool isEveryUser(PSID sid) {
  return IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinBuiltinUsersSid) ||
         IsWellKnownSid(sid, WinAuthenticatedUserSid) || IsWellKnownSid(sid, WinInteractiveSid) ||
         IsWellKnownSid(sid, WinLocalSid);
}

// "DOMAIN\name" (or the bare name) of an account or group; its SID when it has no name here.
std::string accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    return narrowAnsi(sidText(sid));
  }
  const std::wstring full =
      domainSize > 0 && domain[0] ? std::wstring(domain) + L"\\" + name : name;
  return narrowAnsi(full);
}

// The user this process runs as, in a buffer that holds the SID.
std::vector<BYTE> processUser() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  return buffer;
}

}  // namespace

UniqueDescriptor descriptorFromText(const wchar_t* text) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return nullptr;
  }
  return UniqueDescriptor(descriptor);
}

std::wstring descriptorText(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          &text, nullptr)) {
    return {};
  }
  std::wstring result(text);
  LocalFree(text);
  return result;
}

bool createProtectedFolder(const std::wstring& path) {
  for (const wchar_t* rights : {kProtectedFolderRights, kProtectedFolderRights + 4}) {
    // The second form leaves out the owner ("O:BA").
    const UniqueDescriptor descriptor = descriptorFromText(rights);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (CreateDirectoryW(path.c_str(), descriptor ? &attributes : nullptr)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_OWNER && error != ERROR_PRIVILEGE_NOT_HELD) return false;
  }
  return false;
}

AccessRights accessRightsOf(PSECURITY_DESCRIPTOR descriptor, PSID self) {
  AccessRights rights;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner) {
    rights.ownerName = accountName(owner);
    rights.owner = isAdministrator(owner)               ? AccessRights::Owner::kAdministrator
                   : self && EqualSid(owner, self) != 0 ? AccessRights::Owner::kThisUser
                                                        : AccessRights::Owner::kOther;
  }
  BOOL present = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || !list) {
    // No access list at all lets everyone do everything.
    rights.writers.push_back("Everyone");
    return rights;
  }
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  ACCESS_MASK deniedToAll = 0;
  std::map<std::wstring, ACCESS_MASK> denied;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only passed on to what is made inside says nothing of this one.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    // Both kinds share one layout.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = &ace->SidStart;
    if (isAdministrator(sid) || isStandIn(sid) || (self && EqualSid(sid, self))) continue;
    ACCESS_MASK mask = ace->Mask;
    MapGenericMask(&mask, &mapping);
    const std::wstring key = sidText(sid);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      if (isEveryUser(sid)) deniedToAll |= mask;
      denied[key] |= mask;
      continue;
    }
    if ((mask & kChange & ~deniedToAll & ~denied[key]) == 0) continue;
    const std::string name = accountName(sid);
    if (std::find(rights.writers.begin(), rights.writers.end(), name) == rights.writers.end()) {
      rights.writers.push_back(name);
    }
  }
  return rights;
}

std::optional<AccessRights> accessRightsOf(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const UniqueDescriptor descriptor(raw);
  std::vector<BYTE> user = processUser();
  PSID self = user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  return accessRightsOf(descriptor.get(), self);
}

UniqueDescriptor accessListOf(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return nullptr;
  }
  return UniqueDescriptor(raw);
}

}  // namespace tikla::win32
