// How late a Windows program can see a datagram arrive when the system gives no receive
// timestamp (as under Wine): a datagram is sent on loopback to the program's own socket, the
// performance counter read just before the send, and the arrival is noticed in three ways:
//   async select   a WSAAsyncSelect read notification handled in a window procedure (tikla's way)
//   select thread  a thread waiting in select(), reading the counter as it returns
//   recv thread    a thread blocked in recv(), reading the counter as it returns
// Printed for each: the median, 90th percentile and largest time from before the send to the
// notice, in microseconds, and the send call's own time. bench/wine_timing.sh notice runs it.
//   notice_latency.exe [DATAGRAMS]   (default 300, one every 20 ms)

#include <winsock2.h>

// After winsock2.h.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr UINT kReadMessage = WM_APP + 1;
constexpr UINT kPeriodMs = 20;

int64_t counterNow() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

double microseconds(int64_t counts) {
  static const int64_t perSecond = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
  }();
  return static_cast<double>(counts) * 1e6 / static_cast<double>(perSecond);
}

void report(const char* way, std::vector<double> values) {
  if (values.empty()) {
    std::printf("%-14s no datagrams noticed\n", way);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("%-14s %7.1f %7.1f %8.1f   (%zu)\n", way, values[values.size() / 2],
              values[values.size() * 9 / 10], values.back(), values.size());
}

// A receiving socket bound to a free loopback port, and a sending one aimed at it.
struct Pair {
  SOCKET receiver = INVALID_SOCKET;
  SOCKET sender = INVALID_SOCKET;
  sockaddr_in to{};

  Pair() {
    receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local);
    int length = sizeof to;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &length);
  }
  ~Pair() {
    closesocket(receiver);
    closesocket(sender);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;

  // Sends one datagram, `sentAt` the counter just before (set first: the datagram may be noticed
  // before the call returns); the send call's own time goes to `sendTimes`.
  void send(std::atomic<int64_t>& sentAt, std::vector<double>& sendTimes) const {
    char bytes[48] = {};
    const int64_t before = counterNow();
    sentAt = before;
    sendto(sender, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    sendTimes.push_back(microseconds(counterNow() - before));
  }
};

// The async-select way: datagrams are sent from a timer and noticed in the window procedure.
struct AsyncSelectRun {
  Pair pair;
  int wanted = 0;
  std::atomic<int64_t> sentAt{0};
  std::vector<double> notices;
  std::vector<double> sendTimes;
};
AsyncSelectRun* run = nullptr;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kReadMessage) {
    const int64_t noticed = counterNow();
    char bytes[64];
    if (recv(run->pair.receiver, bytes, sizeof bytes, 0) > 0) {
      run->notices.push_back(microseconds(noticed - run->sentAt));
    }
    if (static_cast<int>(run->notices.size()) >= run->wanted) PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER) {
    run->pair.send(run->sentAt, run->sendTimes);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void asyncSelect(int datagrams) {
  AsyncSelectRun state;
  state.wanted = datagrams;
  run = &state;
  WNDCLASSW cls{};
  cls.lpfnWndProc = procedure;
  cls.lpszClassName = L"NoticeLatency";
  RegisterClassW(&cls);
  HWND window =
      CreateWindowW(L"NoticeLatency", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  WSAAsyncSelect(state.pair.receiver, window, kReadMessage, FD_READ);
  SetTimer(window, 1, kPeriodMs, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  DestroyWindow(window);
  run = nullptr;
  report("async select", state.notices);
  report("(send call)", state.sendTimes);
}

// The thread ways: the main thread sends, the receiving thread notes the notice and signals.
void receivingThread(bool useSelect, int datagrams) {
  Pair pair;
  std::atomic<int64_t> sentAt{0};
  std::vector<double> notices;
  std::vector<double> sendTimes;
  HANDLE noticed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    while (!stop) {
      if (useSelect) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(pair.receiver, &readable);
        timeval wait{0, 200000};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
      }
      char bytes[64];
      const int n = recv(pair.receiver, bytes, sizeof bytes, 0);
      const int64_t at = counterNow();
      if (stop) break;
      if (n <= 0) continue;
      notices.push_back(microseconds(at - sentAt.load()));
      SetEvent(noticed);
    }
  });
  for (int i = 0; i < datagrams; ++i) {
    Sleep(kPeriodMs);
    pair.send(sentAt, sendTimes);
    WaitForSingleObject(noticed, 1000);
  }
  stop = true;
  pair.send(sentAt, sendTimes);  // wakes a thread blocked in recv
  receiver.join();
  CloseHandle(noticed);
  report(useSelect ? "select thread" : "recv thread", notices);
}

}  // namespace

int main(int argc, char** argv) {
  const int datagrams = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  std::printf("from before the send to the notice, us: median, 90th percentile, max (count)\n");
  asyncSelect(datagrams);
  receivingThread(true, datagrams);
  receivingThread(false, datagrams);
  WSACleanup();
  return 0;
}
