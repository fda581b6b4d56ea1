/*
 * Tests Win32SingleInstance, whose hold, as these tests show, is a named mutex under the widened
 * program name, with the folder argument ignored. mutexExists looks from outside, opening the
 * mutex by name just as another program would. The tests cover the mutex appearing on acquire and
 * vanishing when the holder is destroyed, a mutex made elsewhere refusing the start, and a missing
 * folder changing nothing.
 */
#include <memory>

#include <gtest/gtest.h>

#include "platform/win32/win32_files.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_support.h"
#include "tests/instance/instance_support.h"

namespace tikla::test {

// Supplies the platform rule that the shared single-instance tests run against.
std::unique_ptr<SingleInstance> makeSingleInstance() {
  return std::make_unique<Win32SingleInstance>();
}

namespace {

class Win32SingleInstanceTest : public InstanceTest, public ::testing::Test {
 protected:
  // Whether a mutex of that name exists, as another program would find it.
  bool mutexExists() const {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, win32::widenAnsi(name()).c_str());
    if (!mutex) return false;
    // Closed at once: a handle left open would keep the mutex alive, and the later checks that
    // expect it gone would fail.
    CloseHandle(mutex);
    return true;
  }
};

TEST_F(Win32SingleInstanceTest, TheFirstInstanceCreatesTheNamedMutexAndHoldsIt) {
  EXPECT_FALSE(mutexExists());
  auto first = std::make_unique<Win32SingleInstance>();
  ASSERT_TRUE(first->acquire(name(), folder()));
  EXPECT_TRUE(mutexExists());
  first.reset();
  EXPECT_FALSE(mutexExists());
}

TEST_F(Win32SingleInstanceTest, AMutexMadeByAnotherProgramRefusesTheStart) {
  HANDLE other = CreateMutexW(nullptr, FALSE, win32::widenAnsi(name()).c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(Win32SingleInstance().acquire(name(), folder()));
  CloseHandle(other);
  // With the only other handle closed the mutex no longer exists, so a new start is accepted.
  EXPECT_TRUE(Win32SingleInstance().acquire(name(), folder()));
}

TEST_F(Win32SingleInstanceTest, TheFolderPlaysNoPart) {
  auto first = std::make_unique<Win32SingleInstance>();
  // The holder succeeds with a folder that does not exist, and a start with the real folder is
  // still refused: only the name decides.
  ASSERT_TRUE(first->acquire(name(), folder() + "\\missing"));
  EXPECT_FALSE(Win32SingleInstance().acquire(name(), folder()));
}

}  // namespace
}  // namespace tikla::test
