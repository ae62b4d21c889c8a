#include "server/vnc_v3_6.h"


namespace lanternix::server {

VNCv3_6::VNCv3_6(const ConnectionSettings& settings,
                 std::unique_ptr<capture::FrameBuffer> frameBuffer,
                 const ConnectionServices& services, std::shared_ptr<ScreenShare> share)
    : ClientConnection(settings, std::move(frameBuffer), services, std::move(share)),
      transfer_(services.files, services.trace, *this, settings.fileTransferDialect) {}

bool VNCv3_6::Start(platform::SocketHandle socket) {
  socket_ = socket;
  connected_.store(true);
  updateCount_ = 0;
  if (!RunHandshake()) {
    Close();
    return false;
  }
  return true;
}

bool VNCv3_6::HandleMessage(std::uint8_t& type) {
  if (!IsConnected()) return false;
  if (DispatchClientMessage(type)) return true;
  if (type != kFileTransferMessageType) return false;
  FileTransfer();
  return true;
}

void VNCv3_6::FileTransfer() {
  FileTransferMessage message;
  if (ReadFileTransfer(message)) transfer_.Handle(message);
}

bool VNCv3_6::SendPacket(std::uint8_t contentType, std::uint16_t parameter, std::uint32_t size,
                         std::span<const std::uint8_t> payload,
                         std::span<const std::uint8_t> after) {
  // One send for the whole packet: field by field, each small write would wait for the
  // viewer's delayed acknowledgement.
  const std::vector<std::uint8_t> packet =
      EncodeFileTransferPacket(contentType, parameter, size, payload, after);
  std::lock_guard lock(writeMutex_);
  updatesAllowed_.store(false);
  const bool sent = SendBytes(packet.data(), packet.size()) == static_cast<int>(packet.size());
  updatesAllowed_.store(true);
  return sent;
}

int VNCv3_6::SendUpdate() {
  // A file-transfer packet on its way: this update waits for the next pass, and the source
  // keeps the change until then.
  std::unique_lock lock(writeMutex_, std::try_to_lock);
  if (!lock.owns_lock() || !updatesAllowed_.load()) return 0;
  capture::SharedScreen::FramePtr frame;
  const bool changed = CaptureFrame(frame);
  if (!frame) return 0;
  if (!changed && updateCount_ >= kUnconditionalUpdates) return 0;
  services_.trace.Write(L"#VNCv3_6 -> Sending FB Update!\n");

  const auto header = UpdateHeader();
  SendBytes(header.data(), header.size());
  const encoding::SharedEncoder::EncodedPtr update = EncodeUpdate(*frame);
  frame.reset();  // the screen's next read may reuse its memory
  if (!update) return 0;
  SendBytes(update->data, static_cast<std::size_t>(update->size));
  ++updateCount_;
  return 0;
}

}  // namespace lanternix::server
