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

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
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

// Temporary files a killed process left: those of its name and of processes that are gone go;
// anything else stays.
TEST_F(FilesTest, RemoveStaleTemporariesTakesOnlyTheLeftoversOfGoneProcesses) {
  const std::string own = std::to_string(test::processId());
  const std::string gone = "999999937";  // beyond any process id in use
  const Names stale = {"TIKLA.INI." + gone + ".1.tmp", "TIKLA.INI." + gone + ".17.tmp",
                       "TIKLA.INI." + own + ".2.tmp"};
  Names kept = {"TIKLA.INI",
                "TIKLA.INI.tmp",
                "TIKLA.INI." + gone + ".tmp",
                "TIKLA.INI.x.1.tmp",
                "TIKLA.INI." + gone + ".1.tmp.keep",
                "TIKLA.INI." + gone + ".1",
                "OTHER.INI." + gone + ".1.tmp",
                "TIKLA.INI." + gone + ".-1.tmp"};
  const std::optional<int> running = test::otherRunningProcessId();
  if (running) kept.insert("TIKLA.INI." + std::to_string(*running) + ".1.tmp");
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
