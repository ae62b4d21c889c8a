// An upload whose writes fail, through a file system whose files take only so many bytes
// (real files beneath, as on a device whose storage is full).
#include "server/file_transfer_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/rooted_file_system.h"
#include "support/scratch.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using server::FileTransferMessage;

// A file that takes bytes up to its budget; a write beyond it stores what fits and fails.
class FullFile : public platform::File {
 public:
  // Each file is given the file system's budget by value, so it counts down its own copy. The
  // writes counter is shared by reference, so writes to every file the system creates are tallied
  // in one place.
  FullFile(std::unique_ptr<platform::File> file, std::size_t budget, int& writes)
      : file_(std::move(file)), budget_(budget), writes_(writes) {}
  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    return file_->Read(buffer);
  }
  // Stores as many bytes as still fit, even when the block does not fit whole. It reports success
  // only if the whole block fit. Example: with a budget of 4096 and 3000-byte blocks, the first
  // write stores 3000 and leaves 1096. The second stores 1096 and fails, leaving 0.
  bool Write(std::span<const std::uint8_t> data) override {
    ++writes_;
    const std::size_t fits = std::min(data.size(), budget_);
    budget_ -= fits;
    return file_->Write(data.first(fits)) && fits == data.size();
  }
  std::optional<std::uint64_t> Size() override { return file_->Size(); }
  bool Remove() override { return file_->Remove(); }

 private:
  std::unique_ptr<platform::File> file_;
  std::size_t budget_;
  int& writes_;
};

class FullFileSystem : public platform::FileSystem {
 public:
  FullFileSystem(const std::string& root, std::size_t budget) : files_(root), budget_(budget) {}
  std::unique_ptr<platform::File> OpenForRead(std::wstring_view path) override {
    return files_.OpenForRead(path);
  }
  std::unique_ptr<platform::File> CreateForWrite(std::wstring_view path) override {
    std::unique_ptr<platform::File> file = files_.CreateForWrite(path);
    if (!file) return nullptr;
    // Every file opened for writing starts with the full budget, because budget_ itself is never
    // reduced.
    return std::make_unique<FullFile>(std::move(file), budget_, writes);
  }
  std::optional<platform::FileEntry> Find(std::wstring_view path) override {
    return files_.Find(path);
  }
  std::optional<std::vector<platform::FileEntry>> List(std::wstring_view pattern) override {
    return files_.List(pattern);
  }
  bool CreateDirectory(std::wstring_view path) override { return files_.CreateDirectory(path); }
  bool DeleteFile(std::wstring_view path) override { return files_.DeleteFile(path); }
  bool Move(std::wstring_view from, std::wstring_view to) override {
    return files_.Move(from, to);
  }

  int writes = 0;  // every write handed to a file, failed or not

 private:
  platform::RootedFileSystem files_;
  std::size_t budget_;
};

// Reports every packet as sent and ignores update permission, so no failure in the test comes from
// sending.
class AcceptingWriter : public server::FileTransferWriter {
 public:
  bool SendPacket(std::uint8_t, std::uint16_t, std::uint32_t, std::span<const std::uint8_t>,
                  std::span<const std::uint8_t>) override {
    return true;
  }
  void AllowUpdates() override {}
};

// The length is taken from the payload, so the header always agrees with the bytes that follow.
FileTransferMessage Message(std::uint8_t contentType, std::uint16_t parameter,
                            const std::string& payload) {
  FileTransferMessage message;
  message.contentType = contentType;
  message.parameter = parameter;
  message.payload.assign(payload.begin(), payload.end());
  message.length = static_cast<std::uint32_t>(payload.size());
  return message;
}

// Each search resumes one character past the last match, so overlapping occurrences are counted. A
// part that never appears gives 0.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// However the upload ends, a file whose writes failed does not stay; one whose writes all
// went in does, whole.
TEST(FileTransferSessionUpload, APartialFileLeftByAFailedWriteIsRemoved) {
  // Each way an upload can end. A case with no message ends only when the session is destroyed.
  const struct {
    const char* end;
    std::optional<FileTransferMessage> message;  // none: the viewer is gone
  } ends[] = {
      {"end of file", Message(server::kEndOfFile, 0, "")},
      {"abort", Message(server::kAbortFileTransfer, 0, "")},
      {"another offer", Message(server::kFileTransferOffer, 0, "\\next.bin")},
      {"viewer gone", std::nullopt},
  };
  for (const auto& end : ends) {
    // A 4096-byte budget fails on the second 3000-byte block. With 1 MiB, all 9000 bytes fit.
    for (const bool full : {true, false}) {
      SCOPED_TRACE(std::string(end.end) + (full ? ", storage full" : ", room enough"));
      testing::Scratch scratch;
      FullFileSystem files(scratch / "device", full ? 4096 : 1 << 20);
      platform::TraceLog trace(scratch / "trace.txt");
      trace.SetSwitch(true);
      trace.Open();
      AcceptingWriter writer;
      {
        // The session lives in this block so that its destructor has run before the trace and the
        // files are checked. The viewer-gone case relies on that destruction alone.
        server::FileTransferSession session(files, trace, writer, server::kDeviceDialect);
        session.Handle(Message(server::kFileTransferOffer, 0, "\\up.bin"));
        for (const char fill : {'a', 'b', 'c'}) {
          session.Handle(Message(server::kFileBlock, 0, std::string(3000, fill)));
        }
        if (end.message) session.Handle(*end.message);
      }
      // The trace must be flushed before it is read back, or its last lines may be missing.
      trace.Flush();
      const std::string traced = testing::FileText(scratch / "trace.txt");
      EXPECT_EQ(fs::exists(scratch / "device/up.bin"), !full);
      if (full) {
        // Two writes is the traced example above: the 'a' block fits, the 'b' block fails, and the
        // 'c' block must not be written.
        EXPECT_EQ(files.writes, 2) << "nothing more is written after a failed write";
        EXPECT_EQ(Count(traced, "#VNCv3_6 write to file failed!\n"), 1);
        EXPECT_EQ(Count(traced, "#VNCv3_6 incomplete file removed\n"), 1);
      } else {
        EXPECT_EQ(testing::FileText(scratch / "device/up.bin"),
                  std::string(3000, 'a') + std::string(3000, 'b') + std::string(3000, 'c'));
        // When every write succeeded, no line mentioning a removal may appear at all.
        EXPECT_EQ(Count(traced, "removed"), 0);
      }
    }
  }
}

}  // namespace
}  // namespace lanternix
