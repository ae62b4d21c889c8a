#include "platform/win32/win32_single_instance.h"

#include <chrono>
#include <future>

#include "platform/win32/hidden_window.h"

namespace lanternix::platform {

namespace {

// Per session, as the desktop a later start asks the running one to show its settings on.
constexpr wchar_t kClaimName[] = L"Local\\Lanternix";
// How long a later start looks for the window of an instance that is still starting (its
// server may take a while to listen before the window is made).
constexpr auto kFindWait = std::chrono::seconds(20);
constexpr DWORD kLookAgainMs = 100;
// How long the running instance may take to show its settings: a little longer than it
// waits for its own GUI thread.
constexpr UINT kAnswerWaitMs = 15000;

}  // namespace

Win32SingleInstance::Win32SingleInstance(HINSTANCE instance) : instance_(instance) {}

Win32SingleInstance::~Win32SingleInstance() {
  if (listener_.joinable()) {
    PostMessageW(listening_, WM_CLOSE, 0, 0);
    listener_.join();
  }
  if (claim_ != nullptr) CloseHandle(claim_);
}

Win32SingleInstance::Taking Win32SingleInstance::TakeClaim() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kClaimName);
  if (mutex == nullptr) {
    // Another user's instance in this session holds it, or the name is something else's.
    return GetLastError() == ERROR_ACCESS_DENIED ? Taking::kHeld : Taking::kNowhere;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Taking::kHeld;
  }
  claim_ = mutex;
  return Taking::kTaken;
}

InstanceClaim Win32SingleInstance::Claim() {
  switch (TakeClaim()) {
    case Taking::kTaken:
      return InstanceClaim::kFirst;
    case Taking::kNowhere:
      return InstanceClaim::kUnavailable;
    case Taking::kHeld:
      break;
  }
  return AskRunning();
}

InstanceClaim Win32SingleInstance::AskRunning() {
  const auto deadline = std::chrono::steady_clock::now() + kFindWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND running = FindWindowW(kProgramWindowName, kProgramWindowName)) {
      // The start a person made may hand the foreground on to the form it asks for.
      DWORD owner = 0;
      GetWindowThreadProcessId(running, &owner);
      AllowSetForegroundWindow(owner);
      DWORD_PTR answer = 0;
      const LRESULT sent = SendMessageTimeoutW(running, WM_USER, 0, 0, SMTO_ABORTIFHUNG,
                                               kAnswerWaitMs, &answer);
      return sent != 0 && answer != 0 ? InstanceClaim::kAskedRunning : InstanceClaim::kNoAnswer;
    }
    // The instance that held the claim may have ended before it made its window.
    if (TakeClaim() == Taking::kTaken) return InstanceClaim::kFirst;
    Sleep(kLookAgainMs);
  }
  return InstanceClaim::kNoAnswer;
}

void Win32SingleInstance::Listen(std::function<void()> onRequest) {
  if (claim_ == nullptr || listener_.joinable()) return;
  std::promise<HWND> made;
  std::future<HWND> window = made.get_future();
  listener_ = std::thread([this, made = std::move(made), onRequest = std::move(onRequest)]() mutable {
    HiddenWindow listening(instance_, kProgramWindowName,
                           [&onRequest](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                             switch (message) {
                               case WM_USER:
                                 onRequest();
                                 return 1;  // answered once the request is handled
                               case WM_DESTROY:
                                 PostQuitMessage(0);
                                 return 0;
                               default:
                                 return std::nullopt;
                             }
                           });
    made.set_value(listening.Handle());
    if (listening.Handle() == nullptr) return;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  });
  listening_ = window.get();
  if (listening_ == nullptr) listener_.join();
}

}  // namespace lanternix::platform
