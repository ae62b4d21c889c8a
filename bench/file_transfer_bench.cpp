// File transfer over loopback: a 100 MiB fetch and a 100 MiB upload, plain and compressed,
// through a real server and a scripted viewer, beside a plain copy of the same file in the
// same run. bytes_per_second is over wall-clock time: what a person waits.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/file_transfer_client.h"
#include "support/server_harness.h"

namespace lanternix::bench {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileTransferMessage;

// 100 MiB, which is 104857600 bytes.
constexpr std::size_t kFileSize = 100u << 20;

// Text and noise in turns, so that compression has work with and without a gain.
Bytes Content() {
  Bytes bytes(kFileSize);
  std::mt19937 noise(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Alternates runs of 65536 bytes: even runs repeat the eight-byte text, odd runs take the low
    // byte of mt19937 seeded with 1, so every run of the benchmark gets the same file.
    bytes[i] = (i / 65536) % 2 == 0 ? static_cast<std::uint8_t>("lantern "[i % 8])
                                    : static_cast<std::uint8_t>(noise());
  }
  return bytes;
}

struct Setup {
  // Writes the source file once, when the shared setup is first made.
  Setup() {
    fs::create_directories(root);
    std::ofstream(root + "/source.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  // Declared first because root is built from harness.directory, and members are initialised in
  // declaration order.
  testing::ServerHarness harness;
  const std::string root = harness.directory + "/device";
  const Bytes content = Content();
};

Setup& Shared() {
  // One setup shared by every benchmark and made on first use, so the server and file outlast each
  // benchmark.
  static Setup setup;
  return setup;
}

void BM_PlainFileCopy(benchmark::State& state) {
  Setup& setup = Shared();
  for (auto _ : state) {
    // Removing the copy first makes each iteration create the file anew.
    fs::remove(setup.root + "/copy.bin");
    std::ifstream in(setup.root + "/source.bin", std::ios::binary);
    std::ofstream out(setup.root + "/copy.bin", std::ios::binary);
    std::vector<char> block(4096);
    // The gcount test writes the final partial block after read has failed at end of file.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      out.write(block.data(), in.gcount());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_Fetch(benchmark::State& state) {
  Setup& setup = Shared();
  testing::FileTransferClient viewer;
  if (!viewer.Open(setup.harness.port())) state.SkipWithError("no connection");
  for (auto _ : state) {
    // The benchmark argument goes in the third field, as the flag ArgName calls compressed.
    viewer.Send(FileTransferMessage(3, 0, static_cast<std::uint32_t>(state.range(0)),
                                    testing::Text("\\source.bin")));
    // One packet and four raw bytes come back before the file's blocks.
    if (!viewer.ReadPacket() || !viewer.ReadRaw(4)) state.SkipWithError("no header");
    std::size_t received = 0;
    // Blocks arrive as packets of content type 5, and any other type or a failed read ends the
    // file.
    for (auto block = viewer.ReadPacket(); block && block->contentType == 5; block = viewer.ReadPacket()) {
      received += block->payload.size();
    }
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_Upload(benchmark::State& state) {
  Setup& setup = Shared();
  const bool compressed = state.range(0) != 0;
  // The viewer's blocks, made before the clock runs.
  std::vector<Bytes> messages;
  // Splits the content into 4096-byte blocks; 100 MiB divides evenly, so there are 25600 full
  // blocks.
  for (std::size_t at = 0; at < kFileSize; at += 4096) {
    Bytes block(setup.content.begin() + at, setup.content.begin() + at + 4096);
    Bytes packed(compressBound(block.size()));
    uLongf packedSize = packed.size();
    // A block is sent compressed, with third field 1, only when zlib succeeds and makes it
    // smaller; otherwise it is sent as it is, with 0.
    if (compressed && compress(packed.data(), &packedSize, block.data(), block.size()) == Z_OK &&
        packedSize < block.size()) {
      packed.resize(packedSize);
      messages.push_back(FileTransferMessage(5, 0, 1, packed));
    } else {
      messages.push_back(FileTransferMessage(5, 0, 0, block));
    }
  }
  testing::FileTransferClient viewer;
  if (!viewer.Open(setup.harness.port())) state.SkipWithError("no connection");
  for (auto _ : state) {
    viewer.Send(FileTransferMessage(8, 0, 0, testing::Text("\\upload.bin"), {0, 0, 0, 0}));
    // Waits for the answer to the open before any block is sent.
    viewer.ReadPacket();
    for (const Bytes& message : messages) viewer.Send(message);
    viewer.Send(FileTransferMessage(6, 0, 0, {}));
    viewer.Send(FileTransferMessage(1, 2, 0, {}));  // answered once every block is written
    viewer.ReadPacket();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Fetch)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace lanternix::bench
