/*
 * Checks the built executable's embedded data without running it. ResourceTest loads the program
 * as a data file in SetUp, and its tests read raw resource bytes through resourceBytes to check
 * the manifest's required entries, that exactly one manifest exists, and that each icon group
 * holds the expected square sizes. Separate tests read the version record through the version API
 * and parse the PE headers from the file's bytes to check the subsystem and the imported DLL
 * names.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_support.h"
#include "resource_ids.h"

namespace tikla::test {
namespace {

// invalid gives the empty module handle and close releases a loaded one with FreeLibrary.
struct ModuleTraits {
  static HMODULE invalid() { return nullptr; }
  static void close(HMODULE h) { FreeLibrary(h); }
};

// The built program, loaded as data so that its resources can be read without running it.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOAD_LIBRARY_AS_DATAFILE maps the file only for reading resources, so none of its code runs
    // and its imports are not resolved.
    module_.reset(LoadLibraryExW(TIKLA_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(module_) << win32::errorMessage(GetLastError());
  }

  // An empty string means the resource was not found, which callers test for; the bytes are copied
  // out of the module into the returned string.
  std::string resourceBytes(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module_.get(), name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_.get(), found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(module_.get(), found));
  }

  win32::Unique<ModuleTraits> module_;
};

TEST_F(ResourceTest, TheManifestAsksForAdministratorRightsCommonControls6AndPerMonitorDpi) {
  // The parts are searched for in the raw manifest text, so each must match it character for
  // character, quotes and attribute order included.
  const std::string manifest = resourceBytes(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(manifest.empty()) << "no manifest with identifier 1";
  for (const char* part : {
           R"(name="Tikla.exe")",
           "<description>Tikla</description>",
           R"(level="requireAdministrator" uiAccess="false")",
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
           "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm<",
           ">PerMonitorV2, PerMonitor</dpiAwareness>",
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST_F(ResourceTest, TheProgramCarriesExactlyOneManifest) {
  // A second one (a toolchain's default beside ours) would leave it open which one Windows reads.
  int count = 0;
  // The callback runs once for each manifest name; the counter's address travels in the LONG_PTR
  // parameter, and returning TRUE lets the enumeration go on.
  EnumResourceNamesW(
      module_.get(), RT_MANIFEST,
      [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) -> BOOL {
        ++*reinterpret_cast<int*>(counter);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&count));
  EXPECT_EQ(count, 1);
}

// Each icon group (the program's clock and the clock with each state's mark) lists one image per
// size, the small and large icon at 100, 125, 150 and 200 % of the screen's density; each loads
// at its own size without scaling.
TEST_F(ResourceTest, EachIconHasImagesOfTheSmallAndLargeSizes) {
#pragma pack(push, 2)
  // These mirror the group icon directory as stored; pack(2) removes padding so that GroupHeader
  // is 6 bytes and GroupEntry 14.
  struct GroupHeader {
    WORD reserved, type, count;
  };
  struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
  };
#pragma pack(pop)
  const std::set<int> kSizes{16, 20, 24, 32, 40, 48};
  for (int id : {IDI_TIKLA, IDI_INSYNC, IDI_WAITING, IDI_OVERDUE}) {
    SCOPED_TRACE(id);
    const std::string group = resourceBytes(RT_GROUP_ICON, MAKEINTRESOURCEW(id));
    ASSERT_GE(group.size(), sizeof(GroupHeader)) << "no icon group";
    GroupHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    // The group must hold count entries and nothing more: for six entries that is 6 + 6 x 14 = 90
    // bytes.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupEntry));
    std::set<int> sizes;
    for (int i = 0; i < header.count; ++i) {
      GroupEntry entry;
      std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
      EXPECT_EQ(entry.width, entry.height);
      EXPECT_FALSE(resourceBytes(RT_ICON, MAKEINTRESOURCEW(entry.id)).empty()) << entry.id;
      // Only widths go into a set, so duplicate widths collapse and the comparison checks which
      // sizes exist, not how many images there are.
      sizes.insert(entry.width);
    }
    EXPECT_EQ(sizes, kSizes);

    for (int size : kSizes) {
      win32::UniqueIcon icon(static_cast<HICON>(
          LoadImageW(module_.get(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0)));
      ASSERT_TRUE(icon) << size;
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon.get(), &info));
      BITMAP bitmap{};
      GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
      EXPECT_EQ(bitmap.bmWidth, size);
      // GetIconInfo creates both bitmaps and leaves them to the caller, so they are deleted here;
      // the icon itself is held by win32::UniqueIcon.
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
  }
}

TEST(VersionRecord, NamesVersion341AndTheMaker) {
  const DWORD size = GetFileVersionInfoSizeW(TIKLA_EXE, nullptr);
  ASSERT_GT(size, 0u) << "no version record";
  std::vector<char> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(TIKLA_EXE, 0, size, record.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG(41, 3) puts 3 in the high word and 41 in the low word, so the major and minor parts
  // read 3.41.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(41, 3));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(41, 3));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const struct {
    const wchar_t* name;
    const char* value;
  } strings[] = {
      {L"ProductVersion", "3.41"},   {L"FileVersion", "3.41"},
      {L"ProductName", "Tikla"},     {L"CompanyName", "Brannholm"},
      {L"FileDescription", "Tikla"}, {L"OriginalFilename", "tikla.exe"},
  };
  for (const auto& s : strings) {
    // 040904B0 selects the string table for language 0x0409 (U.S. English) and code page 0x04B0
    // (1200, UTF-16); a record that has only another block fails these lookups.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
    wchar_t* text = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(record.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
        << win32::narrow(s.name);
    EXPECT_EQ(win32::narrow(text), s.value) << win32::narrow(s.name);
  }
}

// The executable's PE headers, read from the file: the subsystem and the imported DLLs.
struct PeImage {
  WORD subsystem = 0;
  std::vector<std::string> imports;
};

// Takes the NT headers' offset from the DOS header and reads them as a 64-bit image, then walks
// the import descriptors until one has a zero Name.
PeImage readPeImage(const std::vector<char>& file) {
  PeImage image;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, file.data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof nt);
  image.subsystem = nt.OptionalHeader.Subsystem;

  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      file.data() + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
      nt.FileHeader.SizeOfOptionalHeader);
  // Maps an RVA through the section whose raw data covers it: an RVA of 0x3010 in a section at
  // 0x3000 whose raw data starts at 0x2400 gives 0x2410; an RVA in no section gives 0.
  auto fileOffset = [&](DWORD rva) -> size_t {
    for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      std::memcpy(&section, sections + i, sizeof section);
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
        return rva - section.VirtualAddress + section.PointerToRawData;
    }
    return 0;
  };
  const DWORD importRva =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (size_t at = fileOffset(importRva);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, file.data() + at, sizeof descriptor);
    if (descriptor.Name == 0) break;
    // Lowercasing makes the check below ignore case, so that KERNEL32.dll becomes kernel32.dll.
    std::string name = file.data() + fileOffset(descriptor.Name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    image.imports.push_back(name);
  }
  return image;
}

TEST(ProgramImage, IsAWindowsGuiProgramThatNeedsOnlyTheSystemsDlls) {
  std::ifstream in(TIKLA_EXE, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  const PeImage image = readPeImage(file);
  EXPECT_EQ(image.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "a console window would open";
  ASSERT_FALSE(image.imports.empty());
  // The C++ runtime is linked in: no libstdc++, libgcc or winpthread DLL has to lie beside it.
  for (const std::string& dll : image.imports) {
    EXPECT_EQ(dll.find("lib"), std::string::npos) << dll;
  }
}

}  // namespace
}  // namespace tikla::test
