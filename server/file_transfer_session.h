#pragma once
// File transfer for one viewer: its transfer directory, the file it fetches or uploads, and
// the handling of each file-transfer message. Runs on the connection's receive thread; the
// replies go through a writer that keeps them whole on the socket.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/trace_log.h"
#include "server/file_transfer_dialect.h"
#include "server/file_transfer_message.h"

namespace lanternix::server {

class FileTransferWriter {
 public:
  virtual ~FileTransferWriter() = default;
  // One message, with `after` following it before anything else the connection writes.
  // False when the connection could not take it: it is closed then.
  virtual bool SendPacket(std::uint8_t contentType, std::uint16_t parameter, std::uint32_t size,
                          std::span<const std::uint8_t> payload,
                          std::span<const std::uint8_t> after = {}) = 0;
  // Lets updates go out, also before the viewer's first pixel format.
  virtual void AllowUpdates() = 0;
};

class FileTransferSession {
 public:
  // Capacity of the transfer directory, its terminating zero included.
  static constexpr std::size_t kDirectoryCapacity = 260;
  static constexpr std::size_t kBlockSize = 4096;
  // What one compressed block from the viewer may grow to.
  static constexpr std::size_t kUncompressedCapacity = 20016;
  static constexpr std::size_t kRecordSize = 320;

  FileTransferSession(platform::FileSystem& files, platform::TraceLog& trace,
                      FileTransferWriter& writer, const FileTransferDialect& dialect);
  // An upload left open is closed; what was written stays, unless a write failed.
  ~FileTransferSession();

  // Runs the handler of the message's content type; types without one do nothing.
  void Handle(const FileTransferMessage& message);

  void ListDirectory(std::uint16_t parameter, std::span<const std::uint8_t> request);
  void FetchFile(std::span<const std::uint8_t> name, bool compressed);
  void AcceptOffer(std::span<const std::uint8_t> name, std::uint32_t offerTrailer);
  void ReceiveFileBlock(std::uint32_t size, std::span<const std::uint8_t> block);
  void EndUpload();
  void AbortTransfer(std::uint16_t parameter);
  void RunPathCommand(std::uint16_t parameter, std::span<const std::uint8_t> payload);

  // The text becomes the directory when it is not empty and fits.
  void SetTransferDirectory(std::string_view text);
  // With full paths the request is the folder, its drive dropped. Otherwise "C:\\" goes to
  // the root; text after the first ']' is appended; a request without one goes up a level.
  // A result that would not fit leaves the directory as it was.
  void ChangeTransferDirectory(std::span<const std::uint8_t> request);
  const std::string& currentDirectory() const { return currentDirectory_; }

 private:
  // Closes the file being uploaded; after a failed write, its name goes with it.
  void CloseUpload();
  void SendRecord(const platform::FileEntry& entry);
  // The name in a payload up to its zero byte or `end`; brackets are dropped unless the
  // dialect's names are plain. Nothing when no character is left.
  std::optional<std::wstring> NameIn(std::span<const std::uint8_t> payload, char end) const;
  // A create-directory or delete reply, for the name asked for in payload.
  void ReplyToCommand(std::uint16_t parameter, bool done, std::span<const std::uint8_t> payload,
                      std::span<const std::uint8_t> unnamed);

  platform::FileSystem& files_;
  platform::TraceLog& trace_;
  FileTransferWriter& writer_;
  const FileTransferDialect dialect_;
  std::string currentDirectory_;
  std::unique_ptr<platform::File> openFile_;
  bool uploadFailed_ = false;  // a write to openFile_ failed: it is not the viewer's file
};

}  // namespace lanternix::server
