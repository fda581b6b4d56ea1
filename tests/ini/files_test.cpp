// The platform's real FileSystem (PosixFiles natively, Win32Files under Wine), on real files with
// non-ASCII paths.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/files.h"
#include "test_support.h"

#ifdef _WIN32
#include "platform/win32/win32_file_security.h"
// After <windows.h>.
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_files.h"
#endif

namespace tikla {
namespace {

using test::makeReadOnly;
using test::readBytes;
using test::ScopedEnvironment;
using test::TempFolder;
using test::toPath;
using test::writeBytes;
using ::testing::StartsWith;

using Names = std::set<std::string>;

class FilesTest : public ::testing::Test {
 protected:
  std::unique_ptr<FileSystem> files_ = makePlatformFileSystem();
  TempFolder temp_;
};

// Every byte value, and line ends that a text-mode layer would change.
const std::string kBinary = [] {
  std::string bytes = "line\r\nline\nlone\r\x1A";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}();

TEST_F(FilesTest, ReplaceAtomicallyWritesExactlyTheNewBytes) {
  const std::string path = temp_.path("\xC3\xA9t\xC3\xA9.ini");
  ASSERT_TRUE(files_->replaceFileAtomically(path, kBinary));
  EXPECT_EQ(readBytes(path), kBinary);
  ASSERT_TRUE(files_->replaceFileAtomically(path, "short"));
  EXPECT_EQ(readBytes(path), "short");
  EXPECT_EQ(temp_.list(), Names{"\xC3\xA9t\xC3\xA9.ini"});
}

#ifdef _WIN32
// A hard link keeps the old file's own data: had the target been truncated and rewritten in
// place, the link would show the new bytes (or a torn mix).
TEST_F(FilesTest, ReplaceAtomicallyNeverRewritesTheOldFileInPlace) {
  const std::string path = temp_.path("TIKLA.INI");
  writeBytes(path, "old bytes");
  std::filesystem::create_hard_link(toPath(path), toPath(temp_.path("witness")));
  ASSERT_TRUE(files_->replaceFileAtomically(path, "new bytes"));
  EXPECT_EQ(readBytes(path), "new bytes");
  EXPECT_EQ(readBytes(temp_.path("witness")), "old bytes");
}

// What `path` has as owner and access list, in the system's string form.
std::wstring rightsText(const std::string& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetNamedSecurityInfoW(win32::widenAnsi(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
    return L"(unreadable)";
  }
  const win32::UniqueDescriptor descriptor(raw);
  return win32::descriptorText(raw);
}

// Whether this system keeps the owner and access list set on a file (Windows does; Wine 8 keeps
// none and shows one made up from the Unix mode).
bool keepsAccessLists(const TempFolder& temp) {
  const std::string path = temp.path("probe");
  writeBytes(path, "x");
  const auto strict = win32::descriptorFromText(L"D:P(A;;FA;;;SY)");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(strict.get(), &present, &list, &defaulted);
  SetNamedSecurityInfoW(win32::widenAnsi(path).data(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, list, nullptr);
  const bool kept = rightsText(path).ends_with(L"D:P(A;;FA;;;SY)");
  std::filesystem::remove(toPath(path));
  return kept;
}

// The data folder is made with its own protected list, given to the Administrators: the descriptor
// built for it says so, and the check finds nobody else who can change such a folder. Where the
// system keeps access lists, the folder reads back with exactly that descriptor, and a file made
// inside inherits the list.
TEST_F(FilesTest, CreateFolderProtectsItAndTheRightsReadBack) {
  const auto built = win32::descriptorFromText(win32::kProtectedFolderRights);
  ASSERT_TRUE(built);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(built.get(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(built.get(), &owner, &defaulted));
  EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  BOOL present = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(built.get(), &present, &list, &defaulted));
  ASSERT_TRUE(present && list);
  const struct {
    WELL_KNOWN_SID_TYPE who;
    ACCESS_MASK mask;
  } entries[] = {{WinLocalSystemSid, FILE_ALL_ACCESS},
                 {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                 {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
  ASSERT_EQ(list->AceCount, std::size(entries));
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(list, i, &entry));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(ace->Mask, entries[i].mask) << i;
    EXPECT_TRUE(IsWellKnownSid(&ace->SidStart, entries[i].who)) << i;
  }
  const AccessRights builtRights = win32::accessRightsOf(built.get(), nullptr);
  EXPECT_EQ(builtRights.owner, AccessRights::Owner::kAdministrator);
  EXPECT_EQ(builtRights.writers, std::vector<std::string>{});

  // The real folder: nobody else can change it, under Wine as on Windows.
  const std::string folder = temp_.path("Tikla");
  ASSERT_TRUE(files_->createFolder(folder));
  ASSERT_TRUE(files_->replaceFileAtomically(folder + "\\TIKLA.INI", "new"));
  for (const std::string& path : {folder, folder + "\\TIKLA.INI"}) {
    const std::optional<AccessRights> rights = files_->accessRights(path);
    ASSERT_TRUE(rights);
    EXPECT_NE(rights->owner, AccessRights::Owner::kOther) << rights->ownerName;
    EXPECT_EQ(rights->writers, std::vector<std::string>{}) << win32::narrow(rightsText(path));
  }
  if (!keepsAccessLists(temp_)) {
    GTEST_SKIP() << "this system keeps no access lists: the folder reads back as "
                 << win32::narrow(rightsText(folder));
  }
  // The lists; the owner is the Administrators where this test runs with their rights.
  const auto listOf = [](const std::wstring& text) { return text.substr(text.find(L"D:")); };
  EXPECT_EQ(listOf(rightsText(folder)), listOf(win32::descriptorText(built.get())));
  EXPECT_EQ(listOf(rightsText(folder + "\\TIKLA.INI")),
            L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)");
}

// A replaced file keeps a list of its own, which the temporary file had from its creation.
TEST_F(FilesTest, ReplaceAtomicallyKeepsTheFilesAccessList) {
  const std::string path = temp_.path("TIKLA.INI");
  writeBytes(path, "old");
  const auto strict = win32::descriptorFromText(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
  ASSERT_TRUE(strict);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(strict.get(), &present, &list, &defaulted));
  ASSERT_EQ(SetNamedSecurityInfoW(win32::widenAnsi(path).data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, list, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring before = rightsText(path);
  ASSERT_TRUE(files_->replaceFileAtomically(path, "new"));
  EXPECT_EQ(readBytes(path), "new");
  EXPECT_EQ(rightsText(path), before);
  EXPECT_EQ(temp_.list(), Names{"TIKLA.INI"});
}

// Who besides the administrators can change a file or folder, by its owner and access list.
TEST_F(FilesTest, WindowsRightsNameTheOwnerAndWhoElseMayWrite) {
  using Owner = AccessRights::Owner;
  const std::wstring self = L"S-1-5-21-1-2-3-1001";
  const std::wstring other = L"S-1-5-21-1-2-3-1002";
  const std::wstring installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const struct {
    std::wstring rights;
    Owner owner;
    std::vector<std::string> writers;  // a part of each writer's name
  } cases[] = {
      {win32::kProtectedFolderRights, Owner::kAdministrator, {}},
      {L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)", Owner::kAdministrator, {}},
      {L"O:" + installer + L"D:(A;;FA;;;" + installer + L")", Owner::kAdministrator, {}},
      {L"O:" + self + L"D:(A;;FA;;;" + self + L")(A;;0x1200a9;;;BU)", Owner::kThisUser, {}},
      {L"O:" + other + L"D:(A;;FA;;;BA)", Owner::kOther, {}},
      // The defaults of ProgramData: Users may add files and folders, their creator owns them.
      {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)"
       L"(A;OICIIO;FA;;;CO)",
       Owner::kAdministrator,
       {"Users"}},
      {L"O:BAD:(A;OICIIO;FA;;;BU)", Owner::kAdministrator, {}},  // only passed on
      {L"O:BAD:(A;;FA;;;CO)(A;;FA;;;S-1-3-4)", Owner::kAdministrator, {}},
      {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;AU)", Owner::kAdministrator, {}},
      {L"O:BAD:(A;;FA;;;AU)(D;;FA;;;WD)", Owner::kAdministrator, {"Authenticated Users"}},
      {L"O:BAD:(D;;0x10000;;;BU)(A;;0x10000;;;BU)", Owner::kAdministrator, {}},
      {L"O:BAD:(A;;GW;;;WD)", Owner::kAdministrator, {"Everyone"}},
      {L"O:BAD:(A;;WD;;;BU)", Owner::kAdministrator, {"Users"}},  // may change the list
      {L"O:BAD:(A;;0x2;;;" + other + L")(A;;0x1200a9;;;" + other + L")",
       Owner::kAdministrator,
       {"S-1-5-21-1-2-3-1002"}},
      {L"O:BAD:(A;;0x1200a9;;;WD)(A;;0x1200a9;;;BU)(A;;0x1200a9;;;AU)", Owner::kAdministrator, {}},
  };
  const auto selfSid = win32::descriptorFromText((L"O:" + self).c_str());
  PSID selfOwner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(selfSid.get(), &selfOwner, &defaulted));
  // No access list at all (not an empty one) lets everyone do everything.
  SECURITY_DESCRIPTOR open;
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_EQ(win32::accessRightsOf(&open, selfOwner).writers, std::vector<std::string>{"Everyone"});
  for (const auto& c : cases) {
    SCOPED_TRACE(win32::narrow(c.rights));
    const auto descriptor = win32::descriptorFromText(c.rights.c_str());
    ASSERT_TRUE(descriptor);
    const AccessRights rights = win32::accessRightsOf(descriptor.get(), selfOwner);
    EXPECT_EQ(rights.owner, c.owner) << rights.ownerName;
    ASSERT_EQ(rights.writers.size(), c.writers.size()) << ::testing::PrintToString(rights.writers);
    for (std::size_t i = 0; i < c.writers.size(); ++i) {
      EXPECT_THAT(rights.writers[i], ::testing::HasSubstr(c.writers[i]));
    }
  }
}

// Attributes the file had stay with it.
TEST_F(FilesTest, ReplaceAtomicallyKeepsTheFilesAttributes) {
  const std::string path = temp_.path("TIKLA.INI");
  writeBytes(path, "old");
  const std::wstring wide = win32::widenAnsi(path);
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(files_->replaceFileAtomically(path, "new"));
  EXPECT_EQ(readBytes(path), "new");
  EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#else
// A reader that holds the old file open keeps reading the old bytes: had the file been truncated
// and rewritten in place, it would read the new bytes (or a torn mix).
TEST_F(FilesTest, ReplaceAtomicallyNeverRewritesTheOldFileInPlace) {
  const std::string path = temp_.path("TIKLA.INI");
  writeBytes(path, "old bytes");
  std::ifstream reader(toPath(path), std::ios::binary);
  ASSERT_TRUE(files_->replaceFileAtomically(path, "new bytes"));
  EXPECT_EQ(readBytes(path), "new bytes");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old bytes");
}

// A file with two names is one file: a new file in its place would leave the other name behind
// with the old bytes.
TEST_F(FilesTest, ReplaceAtomicallyKeepsEveryNameOfAHardLinkedFile) {
  const std::string path = temp_.path("TIKLA.INI");
  writeBytes(path, "old bytes, longer than the new");
  std::filesystem::create_hard_link(toPath(path), toPath(temp_.path("other name")));
  ASSERT_TRUE(files_->replaceFileAtomically(path, "new bytes"));
  EXPECT_EQ(readBytes(path), "new bytes");
  EXPECT_EQ(readBytes(temp_.path("other name")), "new bytes");
  EXPECT_EQ(std::filesystem::hard_link_count(toPath(path)), 2u);
  EXPECT_EQ(temp_.list(), (Names{"TIKLA.INI", "other name"}));
}

TEST_F(FilesTest, ReplaceAtomicallyKeepsOwnerAndPermissions) {
  const std::string path = temp_.path("TIKLA.INI");
  writeBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  const bool canChown = ::geteuid() == 0 && ::chown(path.c_str(), 12345, 23456) == 0;
  ASSERT_TRUE(files_->replaceFileAtomically(path, "new"));
  EXPECT_EQ(readBytes(path), "new");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  if (!canChown) GTEST_SKIP() << "giving a file to another user needs root";
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
}

// Sets the umask for a test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Some service managers start programs with a umask of 0: the data folder, a new settings file
// and a replaced one are still writable by their owner alone. A stricter umask takes nothing away
// either: other programs read the settings.
TEST_F(FilesTest, FoldersAndNewFilesHaveTheirModesWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ScopedUmask umask(mask);
    const std::string folder = temp_.path("Tikla" + std::to_string(mask));
    ASSERT_TRUE(files_->createFolder(folder));
    EXPECT_EQ(modeOf(folder), 0755u);
    const std::string file = folder + "/TIKLA.INI";
    ASSERT_TRUE(files_->replaceFileAtomically(file, "new"));
    EXPECT_EQ(modeOf(file), 0644u);
    // A file kept from others stays so, and one the operator opened stays open.
    for (const mode_t kept : {mode_t{0600}, mode_t{0664}}) {
      ASSERT_EQ(::chmod(file.c_str(), kept), 0);
      ASSERT_TRUE(files_->replaceFileAtomically(file, "again"));
      EXPECT_EQ(modeOf(file), kept);
    }
    EXPECT_EQ(temp_.list("Tikla" + std::to_string(mask)), Names{"TIKLA.INI"});
  }
}

// Who besides root and the program's own user can change a file or folder, by its owner, group
// and mode.
TEST_F(FilesTest, PosixRightsNameTheOwnerAndWhoElseMayWrite) {
  using Owner = AccessRights::Owner;
  const uid_t self = 4321;
  const struct {
    uid_t owner;
    mode_t mode;
    Owner kind;
    std::vector<std::string> writers;
  } cases[] = {
      {0, 0755, Owner::kAdministrator, {}},
      {0, 0644, Owner::kAdministrator, {}},
      {self, 0700, Owner::kThisUser, {}},
      {1000, 0644, Owner::kOther, {}},
      {0, 0775, Owner::kAdministrator, {"group 0"}},
      {0, 0757, Owner::kAdministrator, {"others"}},
      {0, 01757, Owner::kAdministrator, {"others"}},  // sticky: others still add files
      {1000, 0666, Owner::kOther, {"group 0", "others"}},
      {0, 0622, Owner::kAdministrator, {"group 0", "others"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owner << " " << std::oct << c.mode);
    const AccessRights rights = posixAccessRights(c.owner, 0, c.mode, self);
    EXPECT_EQ(rights.owner, c.kind);
    // Group 0's name is the system's own ("root" on most).
    std::vector<std::string> writers = rights.writers;
    for (std::string& w : writers) {
      if (w.starts_with("group ")) w = "group 0";
    }
    EXPECT_EQ(writers, c.writers);
    EXPECT_THAT(rights.ownerName, StartsWith("uid " + std::to_string(c.owner)));
  }
  // The real rights of a real file: the test's own, as its mode says.
  writeBytes(temp_.path("f"), "x");
  ASSERT_EQ(::chmod(temp_.path("f").c_str(), 0646), 0);
  const std::optional<AccessRights> real = files_->accessRights(temp_.path("f"));
  ASSERT_TRUE(real);
  EXPECT_EQ(real->owner, ::geteuid() == 0 ? Owner::kAdministrator : Owner::kThisUser);
  EXPECT_EQ(real->writers, std::vector<std::string>{"others"});
  EXPECT_EQ(files_->accessRights(temp_.path("missing")), std::nullopt);
}
#endif

// The settings file may be a link to a file elsewhere: that file gets the bytes, the link stays a
// link, and no temporary file is left on either side. A link to a file not there yet makes it.
TEST_F(FilesTest, ReplaceAtomicallyWritesThroughSymbolicLinks) {
  std::filesystem::create_directory(toPath(temp_.path("elsewhere")));
  writeBytes(temp_.path("elsewhere/real.ini"), "old");
  if (!test::makeSymbolicLink("elsewhere/real.ini", temp_.path("hop")) ||
      !test::makeSymbolicLink("hop", temp_.path("TIKLA.INI")) ||
      !test::makeSymbolicLink("elsewhere/new.ini", temp_.path("dangling"))) {
    GTEST_SKIP() << "no symbolic links here";
  }
  ASSERT_TRUE(files_->replaceFileAtomically(temp_.path("TIKLA.INI"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(toPath(temp_.path("TIKLA.INI"))));
  EXPECT_TRUE(std::filesystem::is_symlink(toPath(temp_.path("hop"))));
  EXPECT_EQ(readBytes(temp_.path("elsewhere/real.ini")), "new");
  EXPECT_EQ(files_->readFile(temp_.path("TIKLA.INI")), "new");

  ASSERT_TRUE(files_->replaceFileAtomically(temp_.path("dangling"), "made"));
  EXPECT_TRUE(std::filesystem::is_symlink(toPath(temp_.path("dangling"))));
  EXPECT_EQ(readBytes(temp_.path("elsewhere/new.ini")), "made");
  EXPECT_EQ(temp_.list(), (Names{"TIKLA.INI", "dangling", "elsewhere", "hop"}));
  EXPECT_EQ(temp_.list("elsewhere"), (Names{"new.ini", "real.ini"}));
}

// Temporary files a killed process left go, whatever process now has the id in their name (the
// caller holds the single-instance lock): that of a gone process, of this one, and of another
// running one. Anything else stays.
TEST_F(FilesTest, RemoveStaleTemporariesTakesEveryLeftover) {
  const std::string own = std::to_string(test::processId());
  const std::string gone = "999999937";  // beyond any process id in use
  Names stale = {"TIKLA.INI." + gone + ".1.tmp", "TIKLA.INI." + gone + ".17.tmp",
                 "TIKLA.INI." + own + ".2.tmp"};
  const std::optional<unsigned long> running = test::otherRunningProcessId();
  if (running) stale.insert("TIKLA.INI." + std::to_string(*running) + ".1.tmp");
  Names kept = {"TIKLA.INI",
                "TIKLA.INI.tmp",
                "TIKLA.INI." + gone + ".tmp",
                "TIKLA.INI.x.1.tmp",
                "TIKLA.INI." + gone + ".1.tmp.keep",
                "TIKLA.INI." + gone + ".1",
                "OTHER.INI." + gone + ".1.tmp",
                "TIKLA.INI." + gone + ".-1.tmp"};
  for (const std::string& name : stale) writeBytes(temp_.path(name), "half");
  for (const std::string& name : kept) writeBytes(temp_.path(name), "mine");
  std::filesystem::create_directory(toPath(temp_.path("TIKLA.INI." + gone + ".9.tmp")));
  kept.insert("TIKLA.INI." + gone + ".9.tmp");  // a folder, not one of ours

  files_->removeStaleTemporaries(temp_.path("TIKLA.INI"));
  EXPECT_EQ(temp_.list(), kept);
  // Also when the settings file is not there.
  writeBytes(temp_.path("TIKLA.INI." + gone + ".3.tmp"), "half");
  std::filesystem::remove(toPath(temp_.path("TIKLA.INI")));
  kept.erase("TIKLA.INI");
  files_->removeStaleTemporaries(temp_.path("TIKLA.INI"));
  EXPECT_EQ(temp_.list(), kept);
}

TEST_F(FilesTest, FailedReplaceLeavesTheOldAndNoTemporary) {
  // The rename fails on a folder in the file's place, after the temporary file was written.
  std::filesystem::create_directory(toPath(temp_.path("busy")));
  writeBytes(temp_.path("busy/inside"), "x");
  EXPECT_FALSE(files_->replaceFileAtomically(temp_.path("busy"), "new"));
  EXPECT_EQ(temp_.list(), Names{"busy"});
  EXPECT_EQ(readBytes(temp_.path("busy/inside")), "x");

  writeBytes(temp_.path("ro.ini"), "old");
  makeReadOnly(temp_.path("ro.ini"));
  EXPECT_FALSE(files_->replaceFileAtomically(temp_.path("ro.ini"), "new"));
  EXPECT_EQ(readBytes(temp_.path("ro.ini")), "old");
  EXPECT_EQ(temp_.list(), (Names{"busy", "ro.ini"}));

  EXPECT_FALSE(files_->replaceFileAtomically(temp_.path("missing/file.ini"), "new"));
  EXPECT_EQ(temp_.list(), (Names{"busy", "ro.ini"}));
}

TEST_F(FilesTest, ReadFileGivesEveryByteOrNothing) {
  writeBytes(temp_.path("a"), kBinary);
  EXPECT_EQ(files_->readFile(temp_.path("a")), kBinary);
  writeBytes(temp_.path("empty"), "");
  EXPECT_EQ(files_->readFile(temp_.path("empty")), "");
  EXPECT_EQ(files_->readFile(temp_.path("missing")), std::nullopt);
  EXPECT_EQ(files_->readFile(temp_.path()), std::nullopt);  // a folder
}

TEST_F(FilesTest, FoldersAndFilesAreToldApart) {
  writeBytes(temp_.path("file"), "x");
  EXPECT_TRUE(files_->folderExists(temp_.path()));
  EXPECT_FALSE(files_->fileExists(temp_.path()));
  EXPECT_TRUE(files_->fileExists(temp_.path("file")));
  EXPECT_FALSE(files_->folderExists(temp_.path("file")));
  EXPECT_FALSE(files_->fileExists(temp_.path("missing")));
  EXPECT_FALSE(files_->folderExists(temp_.path("missing")));
}

TEST_F(FilesTest, CreateFolderMakesOneLevel) {
  const std::string level = temp_.path("Br\xC3\xA5nnholm");
  EXPECT_TRUE(files_->createFolder(level));
  EXPECT_TRUE(files_->folderExists(level));
  EXPECT_FALSE(files_->createFolder(level));  // already there
  EXPECT_FALSE(files_->createFolder(temp_.path("a/b")));
  EXPECT_FALSE(files_->folderExists(temp_.path("a")));
}

TEST_F(FilesTest, MoveFileNeverReplaces) {
  writeBytes(temp_.path("from"), "moving");
  ASSERT_TRUE(files_->moveFile(temp_.path("from"), temp_.path("to")));
  EXPECT_EQ(temp_.list(), Names{"to"});
  EXPECT_EQ(readBytes(temp_.path("to")), "moving");

  writeBytes(temp_.path("other"), "other");
  EXPECT_FALSE(files_->moveFile(temp_.path("other"), temp_.path("to")));
  EXPECT_EQ(readBytes(temp_.path("to")), "moving");
  EXPECT_EQ(readBytes(temp_.path("other")), "other");
  EXPECT_FALSE(files_->moveFile(temp_.path("missing"), temp_.path("new")));
}

TEST_F(FilesTest, CopyFileReplaces) {
  writeBytes(temp_.path("from"), kBinary);
  writeBytes(temp_.path("to"), "old and longer than nothing");
  ASSERT_TRUE(files_->copyFile(temp_.path("from"), temp_.path("to")));
  EXPECT_EQ(readBytes(temp_.path("to")), kBinary);
  EXPECT_EQ(readBytes(temp_.path("from")), kBinary);
  EXPECT_FALSE(files_->copyFile(temp_.path("missing"), temp_.path("to")));
  EXPECT_EQ(readBytes(temp_.path("to")), kBinary);
}

TEST_F(FilesTest, AppendFileCreatesThenAddsAtTheEndAndRefusesWhatIsNoFile) {
  const std::string path = temp_.path("history.csv");
  ASSERT_TRUE(files_->appendFile(path, "head\n"));
  ASSERT_TRUE(files_->appendFile(path, kBinary));
  ASSERT_TRUE(files_->appendFile(path, ""));
  EXPECT_EQ(readBytes(path), "head\n" + kBinary);
  // A file written meanwhile by someone else keeps its bytes; the next ones go after them.
  writeBytes(path, "replaced\n");
  ASSERT_TRUE(files_->appendFile(path, "more\n"));
  EXPECT_EQ(readBytes(path), "replaced\nmore\n");

  EXPECT_FALSE(files_->appendFile(temp_.path("missing/history.csv"), "x"));
  EXPECT_FALSE(files_->appendFile(temp_.path(), "x"));
  EXPECT_EQ(temp_.list(), Names{"history.csv"});
}

TEST_F(FilesTest, FlushExistingFileOpensOnlyExistingFilesAndChangesNothing) {
  writeBytes(temp_.path("TIKLA.INI"), "[GENERAL]\r\n");
  EXPECT_TRUE(files_->flushExistingFile(temp_.path("TIKLA.INI")));
  EXPECT_EQ(readBytes(temp_.path("TIKLA.INI")), "[GENERAL]\r\n");
  EXPECT_FALSE(files_->flushExistingFile(temp_.path("missing")));
  EXPECT_FALSE(files_->flushExistingFile(temp_.path()));
  EXPECT_EQ(temp_.list(), Names{"TIKLA.INI"});
}

TEST_F(FilesTest, WriteFileCreatesOrReplacesAndReportsWhatItCannot) {
  const std::string path = temp_.path("log.txt");
  files_->writeFile(path, kBinary);
  EXPECT_EQ(readBytes(path), kBinary);
  files_->writeFile(path, "second\r\n");
  EXPECT_EQ(readBytes(path), "second\r\n");

  const std::string bad = temp_.path("missing/log.txt");
  try {
    files_->writeFile(bad, "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_THAT(message, StartsWith("Cannot create file \"" + bad + "\". "));
    EXPECT_GT(message.size(), ("Cannot create file \"" + bad + "\". ").size());  // a reason
  }
}

TEST_F(FilesTest, EnvironmentReadsUnicodeValuesAndAbsentAsEmpty) {
  const std::string value = temp_.path("Br\xC3\xA5nnholm");
  {
    ScopedEnvironment set("TIKLA_TEST_VARIABLE", value);
    EXPECT_EQ(files_->environment("TIKLA_TEST_VARIABLE"), value);
  }
  ScopedEnvironment unset("TIKLA_TEST_VARIABLE", std::nullopt);
  EXPECT_EQ(files_->environment("TIKLA_TEST_VARIABLE"), "");
}

TEST_F(FilesTest, ExecutablePathIsThisTestProgram) {
  const std::string exe = files_->executablePath();
  EXPECT_TRUE(files_->fileExists(exe)) << exe;
  const std::string name = exe.substr(exe.find_last_of(files_->separator()) + 1);
  EXPECT_THAT(name, StartsWith("ini_tests"));
}

}  // namespace
}  // namespace tikla
