// The program under load, headless over the virtual device: many viewers cut off at every
// stage, then a crowd watching while some move files. Each round runs twice; after each the
// program must hold the descriptors and threads it held before, and the second run must not
// need more memory than the first (in the normal build).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "support/child_process.h"
#include "support/file_transfer_client.h"
#include "support/free_display.h"
#include "support/process_usage.h"
#include "support/rfb_client.h"
#include "support/scratch.h"
#include "support/server_harness.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

using testing::Bytes;
using testing::FileTransferClient;
using testing::FileTransferMessage;
using testing::ProcessUsage;
using testing::RfbClient;
using testing::ServerHarness;
using testing::Text;

constexpr int kSettleMs = 20000;
// Long enough for the first viewer's connection to be taken off the list and ended.
constexpr int kFirstViewerSettleMs = 3000;
constexpr int kCrowd = 100;
constexpr int kMovers = 10;  // of the crowd, the ones that also move files
// What the allocator may keep from a second run over the first.
constexpr long kMemoryMarginKiB = 8 * 1024;
#ifdef LANTERNIX_SANITIZED
constexpr std::string_view kSanitizer = LANTERNIX_SANITIZED;
#else
constexpr std::string_view kSanitizer;
#endif

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 7) ^ (i >> 9));
  return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Many source addresses in the loopback range: the server admits only a few handshakes at once
// from one address.
std::string Source(int i) { return "127.0.0." + std::to_string(10 + i % 50); }

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Files());
    WriteFile(Files() + "/big.bin", Pattern(4 << 20, 1));
    const int display = testing::FreeDisplay();
    port_ = static_cast<std::uint16_t>(5900 + display);
    const std::vector<std::string> environment = {
        "XDG_CONFIG_HOME=" + (scratch_ / "config"), "XDG_DATA_HOME=" + (scratch_ / "data"),
        "HOME=" + scratch_.path(), "DISPLAY="};
    ASSERT_TRUE(testing::RunProgram({LANTERNIX_PROGRAM, "--set", "display=" + std::to_string(display),
                                     "device=virtual", "files=" + Files(), "maxviewers=200", "freq=20"},
                                    environment));
    program_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{LANTERNIX_PROGRAM},
                                                       environment, Log(), scratch_.path());
    ASSERT_TRUE(ServerHarness::WaitUntil(
        [&] { return testing::FileText(Log()).find("serving") != std::string::npos; }, kSettleMs))
        << testing::FileText(Log());
    start_ = testing::UsageOf(program_->pid());
    // Its first viewer is the one that finds the device's fonts: memory that stays.
    RfbClient first;
    ASSERT_TRUE(first.Connect(port_));
    ASSERT_TRUE(first.HandshakeNone());
    ASSERT_TRUE(first.SetPixelFormat(testing::kRgb565));
    ASSERT_TRUE(first.ReadUpdate(2));
    first.Disconnect();
    const ProcessUsage serving = start_;
    // What the first viewer leaves is made once, not per viewer (ThreadSanitizer's own thread
    // may start then): the rounds are held to what the program has after it.
    start_ = Settled(serving, kFirstViewerSettleMs);
    std::printf("[ soak     ] serving: %s; after one viewer: %s\n", serving.Describe().c_str(),
                start_.Describe().c_str());
  }

  // A clean stop after the load: status 0, and in a sanitizer build nothing leaked on the way.
  void TearDown() override {
    if (!program_ || !program_->Signal(SIGTERM)) return;
    const std::optional<int> status = program_->WaitForExit(kSettleMs);
    const std::string log = testing::FileText(Log());
    EXPECT_EQ(status, 0) << log.substr(log.size() - std::min<std::size_t>(log.size(), 4000));
  }

  std::string Files() { return scratch_ / "files"; }
  std::string Log() { return scratch_ / "server.log"; }

  // The program's usage once its descriptors and threads are back at what it held at the
  // start, or what they are when the time runs out.
  ProcessUsage Settled(ProcessUsage expected, int timeoutMs = kSettleMs) {
    ProcessUsage now;
    ServerHarness::WaitUntil(
        [&] {
          now = testing::UsageOf(program_->pid());
          return now.descriptors == expected.descriptors && now.threads == expected.threads;
        },
        timeoutMs);
    return now;
  }

  // Runs a round twice: nothing stays behind after either, and memory does not grow with it.
  void Twice(const char* round, const std::function<void()>& work) {
    long firstKiB = 0;
    for (int run = 1; run <= 2; ++run) {
      work();
      ASSERT_TRUE(program_->Running()) << testing::FileText(Log());
      const ProcessUsage after = Settled(start_);
      std::printf("[ soak     ] %s, run %d: %s\n", round, run, after.Describe().c_str());
      EXPECT_EQ(after.descriptors, start_.descriptors) << round << " run " << run;
      EXPECT_EQ(after.threads, start_.threads) << round << " run " << run;
      if (run == 1) {
        firstKiB = after.residentKiB;
      } else if (kSanitizer.empty()) {
        // AddressSanitizer holds freed memory back on purpose: memory is for the normal build.
        EXPECT_LE(after.residentKiB, firstKiB + kMemoryMarginKiB) << round;
      }
    }
  }

  // One viewer cut off at a stage chosen by its number, half of them with a reset. False
  // when the server did not take it as far as the cut.
  bool CutOff(int i) {
    const std::string from = Source(i);
    FileTransferClient viewer;
    RfbClient& client = viewer.client();
    bool reached = false;
    switch (i % 6) {
      case 0:  // before the version arrives back
        reached = client.Connect(port_, from.c_str());
        break;
      case 1:  // in the middle of the version
        reached = client.Connect(port_, from.c_str()) && client.Read(12) && client.Send("RFB 003");
        break;
      case 2:  // before ClientInit
        reached = client.Connect(port_, from.c_str()) && client.Read(12) &&
                  client.Send("RFB 003.003\n") && client.Read(4);
        break;
      case 3:  // in the middle of an update
        reached = client.Connect(port_, from.c_str()) && client.HandshakeNone() &&
                  client.SetPixelFormat(testing::kRgb565) && client.Read(100);
        break;
      case 4:  // in the middle of a fetch of a few MiB
        if (viewer.Open(port_, {}, from.c_str()) &&
            viewer.Send(FileTransferMessage(3, 0, 0, Text("\\big.bin")))) {
          const auto header = viewer.ReadPacket();
          reached = header && header->size == 4u << 20 && viewer.ReadRaw(4) && viewer.ReadPacket();
        }
        break;
      case 5:  // in the middle of an upload
        reached = viewer.Open(port_, {}, from.c_str()) &&
                  viewer.Send(FileTransferMessage(8, 0, 0, Text("\\cut.bin"), {0, 0, 0, 0})) &&
                  viewer.ReadPacket() && viewer.Send(FileTransferMessage(5, 0, 0, Pattern(4096, 2))) &&
                  viewer.Send(FileTransferMessage(5, 0, 0, Pattern(4096, 3)));
        break;
    }
    if (i % 4 < 2) client.Reset();
    return reached;
  }

  // A viewer of the crowd that moves a small file each way and checks both by content.
  static bool MoveFiles(FileTransferClient& viewer, const std::string& files, int i) {
    const std::string name = "small" + std::to_string(i) + ".bin";
    const Bytes content = Pattern(20000 + 1000 * static_cast<std::size_t>(i), static_cast<unsigned>(i));
    if (!viewer.Send(FileTransferMessage(3, 0, 0, Text("\\" + name)))) return false;
    auto packet = viewer.ReadPacket();
    if (!packet || packet->size != content.size() || !viewer.ReadRaw(4)) return false;
    Bytes fetched;
    for (packet = viewer.ReadPacket(); packet && packet->contentType == 5; packet = viewer.ReadPacket()) {
      fetched.insert(fetched.end(), packet->payload.begin(), packet->payload.end());
    }
    if (!packet || packet->contentType != 6 || fetched != content) return false;

    const std::string copy = "copy" + std::to_string(i) + ".bin";
    if (!viewer.Send(FileTransferMessage(8, 0, 0, Text("\\" + copy), {0, 0, 0, 0})) || !viewer.ReadPacket()) {
      return false;
    }
    for (std::size_t at = 0; at < content.size(); at += 4096) {
      const auto end = content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), at + 4096));
      if (!viewer.Send(FileTransferMessage(5, 0, 0, Bytes(content.begin() + static_cast<std::ptrdiff_t>(at), end)))) {
        return false;
      }
    }
    // The drive list answered after the end of the file: the file is whole by then.
    if (!viewer.Send(FileTransferMessage(6, 0, 0, {})) || !viewer.Send(FileTransferMessage(1, 2, 0, {})) ||
        !viewer.ReadPacket()) {
      return false;
    }
    const std::string stored = testing::FileText(files + "/" + copy);
    return Bytes(stored.begin(), stored.end()) == content;
  }

  // The crowd connects one after another (the server admits only so many handshakes at once),
  // then all watch at once while the movers move files; all stay connected until all are done.
  void Crowd() {
    std::vector<std::unique_ptr<FileTransferClient>> viewers;
    for (int i = 0; i < kCrowd; ++i) {
      // Each at once after the last: a handshake that has answered its viewer no longer holds
      // a place, however long its thread takes to list the connection.
      auto viewer = std::make_unique<FileTransferClient>();
      ASSERT_TRUE(viewer->Open(port_, {}, Source(i).c_str())) << "viewer " << i;
      viewers.push_back(std::move(viewer));
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCrowd; ++i) {
      threads.emplace_back([&, i] {
        FileTransferClient& viewer = *viewers[static_cast<std::size_t>(i)];
        bool ok = true;
        for (int n = 0; n < 3 && ok; ++n) ok = viewer.client().Read(1) && viewer.client().ReadUpdateAfterType(2);
        if (ok && i < kMovers) ok = MoveFiles(viewer, Files(), i);
        if (!ok) ++failed;
      });
    }
    // Every read is bounded: a viewer left waiting ends by itself.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed, 0) << "viewers that did not see their updates or files";
  }

  testing::Scratch scratch_;
  std::unique_ptr<testing::ChildProcess> program_;
  std::uint16_t port_ = 0;
  ProcessUsage start_;
};

TEST_F(SoakTest, AThousandViewersCutOffAtEveryStageLeaveNothingBehind) {
  Twice("1000 cut off", [&] {
    int unreached = 0;
    for (int i = 0; i < 1000; ++i) unreached += CutOff(i) ? 0 : 1;
    EXPECT_EQ(unreached, 0) << "viewers the server did not take as far as their cut";
  });
}

TEST_F(SoakTest, AHundredViewersWatchWhileTenMoveFiles) {
  for (int i = 0; i < kMovers; ++i) {
    WriteFile(Files() + "/small" + std::to_string(i) + ".bin",
              Pattern(20000 + 1000 * static_cast<std::size_t>(i), static_cast<unsigned>(i)));
  }
  Twice("100 at once", [&] { Crowd(); });
}

}  // namespace
}  // namespace lanternix
