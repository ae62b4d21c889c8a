// Two viewers' file-transfer messages (each as it follows the message type byte), handled
// by their sessions over one device root on real files: the high bit of a content type, free
// in every real one, hands the message to the second viewer, so that two viewers' transfers
// of one file meet. The high bit of the input's last byte has both viewers speak the Java
// file-transfer window's dialect instead of the device's: a seed picks it with one byte after
// its last message. Beside the root lie a folder and a file that
// a way out of it would reach, and inside it links that lead to them. After every input
// nothing outside the root may have been created, changed or removed, and the process's
// memory stays under a cap. The root is made afresh for each input, so that inputs replay.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/linux/rooted_file_system.h"
#include "platform/trace_log.h"
#include "server/file_transfer_message.h"
#include "server/file_transfer_session.h"

using namespace lanternix;
namespace fs = std::filesystem;

namespace {

// Resident memory beyond this is a fault: no message may make the server hold more than a
// bounded amount (AddressSanitizer's own overhead included).
constexpr long kResidentCapBytes = 2048L << 20;

// Encodes every reply as the connection would, and stops the run when the replies to one
// input grow past what the root and the input could account for (a 4 KiB input can fetch a
// file of a few MiB a few hundred times): a reply loop that never ends shows here.
class CollectingWriter : public server::FileTransferWriter {
 public:
  bool SendPacket(std::uint8_t contentType, std::uint16_t parameter, std::uint32_t size,
                  std::span<const std::uint8_t> payload,
                  std::span<const std::uint8_t> after) override {
    bytes_ += server::EncodeFileTransferPacket(contentType, parameter, size, payload, after).size();
    if (bytes_ > kReplyCapBytes) {
      std::fprintf(stderr, "replies to one input passed %zu bytes\n", kReplyCapBytes);
      std::abort();
    }
    return true;
  }
  void AllowUpdates() override {}

 private:
  static constexpr std::size_t kReplyCapBytes = std::size_t{1} << 30;
  std::size_t bytes_ = 0;
};

// In memory where the system has such a folder: every input makes the root again, which on a
// disk costs many times what the input does.
fs::path Base() {
  static const fs::path base = [] {
    std::error_code error;
    const fs::path scratch =
        fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    return scratch / ("lanternix-file-transfer-fuzz-" + std::to_string(::getpid()));
  }();
  return base;
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything under the base but the root: each path with its kind and its content or target.
std::map<std::string, std::string> Outside() {
  std::map<std::string, std::string> seen;
  const fs::path root = Base() / "root";
  for (auto it = fs::recursive_directory_iterator(Base()); it != fs::end(it); ++it) {
    if (it->path() == root) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = it->symlink_status();
    std::string what;
    if (fs::is_symlink(status)) {
      what = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      what = "file " + ReadFile(it->path());
    } else {
      what = "kind " + std::to_string(static_cast<int>(status.type()));
    }
    seen[it->path().string()] = what + " mode " + std::to_string(static_cast<int>(status.permissions()));
  }
  return seen;
}

// The root as every input finds it: a file, a folder with a file, and links that lead out.
void ResetRoot() {
  const fs::path root = Base() / "root";
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::create_directories(root / "dir");
  WriteFile(root / "a.txt", "alpha\n");
  WriteFile(root / "dir" / "b.bin", std::string(5000, 'b'));
  fs::create_symlink("../outside/secret.txt", root / "secret-link");
  fs::create_symlink("../outside", root / "outside-link");
  fs::create_symlink("../parent.txt", root / "parent-link");
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

const std::map<std::string, std::string>* before = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code ignored;
  fs::remove_all(Base(), ignored);
  fs::create_directories(Base() / "outside" / "deeper");
  WriteFile(Base() / "outside" / "secret.txt", "not for viewers\n");
  WriteFile(Base() / "outside" / "deeper" / "c.txt", "gamma\n");
  WriteFile(Base() / "parent.txt", "the root's parent\n");
  ResetRoot();
  before = new std::map<std::string, std::string>(Outside());
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Base(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetRoot();
  {
    platform::RootedFileSystem files((Base() / "root").string());
    platform::TraceLog trace("/dev/null");
    CollectingWriter writer;
    const server::FileTransferDialect& dialect =
        size > 0 && (data[size - 1] & 0x80) != 0 ? server::kJavaDialect : server::kDeviceDialect;
    server::FileTransferSession first(files, trace, writer, dialect);
    server::FileTransferSession second(files, trace, writer, dialect);
    std::size_t position = 0;
    const auto receive = [&](void* buffer, std::size_t length) {
      const std::size_t n = std::min(length, size - position);
      std::memcpy(buffer, data + position, n);
      position += n;
      return static_cast<int>(n);
    };
    server::FileTransferMessage message;
    while (server::ReadFileTransferMessage(receive, message) == server::FileTransferRead::kRead) {
      server::FileTransferSession& session = (message.contentType & 0x80) ? second : first;
      message.contentType &= 0x7f;
      session.Handle(message);
    }
  }
  if (Outside() != *before) {
    std::fprintf(stderr, "a file outside the device root was created, changed or removed\n");
    std::abort();
  }
  if (ResidentBytes() > kResidentCapBytes) {
    std::fprintf(stderr, "resident memory %ld bytes over the cap\n", ResidentBytes());
    std::abort();
  }
  return 0;
}
