#include <csignal>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/posix_single_instance.h"
#include "tests/instance/instance_support.h"

extern char** environ;

namespace tikla::test {

std::unique_ptr<SingleInstance> makeSingleInstance() {
  return std::make_unique<PosixSingleInstance>();
}

namespace {

class PosixSingleInstanceTest : public InstanceTest, public ::testing::Test {
 protected:
  // What acquire() answers in a separate process, as a second program start would see it.
  bool acquireInChild() {
    const pid_t child = ::fork();
    if (child == 0) {
      PosixSingleInstance instance;
      ::_exit(instance.acquire(name(), folder()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST_F(PosixSingleInstanceTest, AnotherProcessIsRefusedWhileTheFirstRuns) {
  auto first = std::make_unique<PosixSingleInstance>();
  ASSERT_TRUE(first->acquire(name(), folder()));
  EXPECT_TRUE(std::filesystem::exists(folder() + "/" + name() + ".lock"));
  EXPECT_FALSE(acquireInChild());
  first.reset();
  EXPECT_TRUE(acquireInChild());
}

// The program starts other programs (the manual's viewer); they must not keep the lock after the
// program has ended, or the next start would be refused.
TEST_F(PosixSingleInstanceTest, StartedProgramsDoNotInheritTheLock) {
  auto first = std::make_unique<PosixSingleInstance>();
  ASSERT_TRUE(first->acquire(name(), folder()));

  pid_t child = 0;
  char sleepPath[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleepPath, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ), 0);

  first.reset();
  EXPECT_TRUE(PosixSingleInstance().acquire(name(), folder()));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(PosixSingleInstanceTest, AnUnusableFolderDoesNotStopTheProgram) {
  PosixSingleInstance instance;
  EXPECT_TRUE(instance.acquire(name(), folder() + "/missing"));
}

}  // namespace
}  // namespace tikla::test
