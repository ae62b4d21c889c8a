// One instance per Windows session: the claim, the request of a later start and its answer,
// and the claim's end with its instance. Two objects in one process stand for two starts.
#include "platform/win32/win32_single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/win32/hidden_window.h"
#include "win32_desktop.h"

namespace lanternix {
namespace {

using platform::InstanceClaim;
using platform::Win32SingleInstance;

HINSTANCE ThisModule() { return GetModuleHandleW(nullptr); }

// A start in a process of its own: this test program again, running only the named test of
// the LaterStart suite below; its exit code (0 when that test passed).
constexpr wchar_t kLaterStart[] = L"LANTERNIX_TEST_LATER_START";
DWORD RunLaterStart(const std::wstring& test) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=LaterStart." + test;
  SetEnvironmentVariableW(kLaterStart, L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(kLaterStart, nullptr);
  if (!started) return ~0u;
  DWORD exitCode = ~0u;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &exitCode);
  } else {
    TerminateProcess(process.hProcess, ~0u);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

bool IsLaterStart() { return GetEnvironmentVariableW(kLaterStart, nullptr, 0) != 0; }

// What the later starts do, each in its own process.
TEST(LaterStart, FindsTheRunningInstanceAndIsAnswered) {
  if (!IsLaterStart()) GTEST_SKIP() << "runs only as a later start of the tests below";
  EXPECT_EQ(Win32SingleInstance(ThisModule()).Claim(), InstanceClaim::kAskedRunning);
}

TEST(LaterStart, ClaimsAndEndsWithoutLettingGo) {
  if (!IsLaterStart()) GTEST_SKIP() << "runs only as a later start of the tests below";
  Win32SingleInstance instance(ThisModule());
  ASSERT_EQ(instance.Claim(), InstanceClaim::kFirst);
  instance.Listen([] {});
  TerminateProcess(GetCurrentProcess(), 9);
}

TEST(Win32SingleInstance, AStartInAnotherProcessAsksTheRunningOneAndIsAnswered) {
  if (!testing::CanMakeWindows()) GTEST_SKIP() << testing::kNoWindows;
  Win32SingleInstance running(ThisModule());
  ASSERT_EQ(running.Claim(), InstanceClaim::kFirst);
  std::atomic<int> requests{0};
  running.Listen([&] { ++requests; });
  EXPECT_EQ(RunLaterStart(L"FindsTheRunningInstanceAndIsAnswered"), 0u);
  EXPECT_EQ(requests, 1);
}

TEST(Win32SingleInstance, TheClaimOfAProcessThatEndedIsTakenOver) {
  if (!testing::CanMakeWindows()) GTEST_SKIP() << testing::kNoWindows;
  ASSERT_EQ(RunLaterStart(L"ClaimsAndEndsWithoutLettingGo"), 9u);
  EXPECT_EQ(Win32SingleInstance(ThisModule()).Claim(), InstanceClaim::kFirst);
}

TEST(Win32SingleInstance, ALaterStartWaitsForTheRunningOneToListenAndToHandleItsRequest) {
  if (!testing::CanMakeWindows()) GTEST_SKIP() << testing::kNoWindows;
  Win32SingleInstance running(ThisModule());
  ASSERT_EQ(running.Claim(), InstanceClaim::kFirst);

  // The later start finds the claim while the running one is still starting.
  std::atomic<bool> handled{false};
  auto later = std::async(std::launch::async, [&] {
    const InstanceClaim claim = Win32SingleInstance(ThisModule()).Claim();
    return std::make_pair(claim, handled.load());
  });
  Sleep(300);
  std::atomic<int> requests{0};
  std::thread::id handler;
  running.Listen([&] {
    ++requests;
    handler = std::this_thread::get_id();
    Sleep(200);  // the answer waits for the request to be handled
    handled = true;
  });
  const auto [claim, handledWhenAnswered] = later.get();
  EXPECT_EQ(claim, InstanceClaim::kAskedRunning);
  EXPECT_TRUE(handledWhenAnswered);
  EXPECT_EQ(requests, 1);
  EXPECT_NE(handler, std::this_thread::get_id());
}

TEST(Win32SingleInstance, TheClaimAndTheWindowLaterStartsFindGoWithTheInstance) {
  if (!testing::CanMakeWindows()) GTEST_SKIP() << testing::kNoWindows;
  {
    Win32SingleInstance running(ThisModule());
    ASSERT_EQ(running.Claim(), InstanceClaim::kFirst);
    running.Listen([] {});
    EXPECT_NE(FindWindowW(platform::kProgramWindowName, platform::kProgramWindowName), nullptr);
  }
  EXPECT_EQ(FindWindowW(platform::kProgramWindowName, platform::kProgramWindowName), nullptr);
  Win32SingleInstance next(ThisModule());
  EXPECT_EQ(next.Claim(), InstanceClaim::kFirst);
}

}  // namespace
}  // namespace lanternix
