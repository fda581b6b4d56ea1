// The platform's real FileSystem (PosixFiles natively, Win32Files under Wine), on real files with
// non-ASCII paths.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/files.h"
#include "test_support.h"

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
