/*
 * Gives viewers whose frame sources share a dynamic type, width, height and pixel pitch one
 * ScreenShare, held only weakly here.
 */
#include "server/screen_shares.h"

#include <algorithm>
#include <typeinfo>

namespace lanternix::server {

std::shared_ptr<ScreenShare> ScreenShares::For(const capture::FrameBuffer& source) {
  const Kind kind{typeid(source), source.width, source.height, source.pixelPitch};
  std::lock_guard lock(mutex_);
  std::erase_if(shares_, [](const auto& held) { return held.second.expired(); });
  for (const auto& [heldKind, held] : shares_) {
    if (heldKind != kind) continue;
    // A share can expire after the sweep, because viewers release it without this lock; lock()
    // then fails, the search goes on, and a fresh share is made.
    if (std::shared_ptr<ScreenShare> share = held.lock()) return share;
  }
  auto share = std::make_shared<ScreenShare>(changes_ ? changes_->Watch() : nullptr, capture_,
                                             maxAge_);
  shares_.emplace_back(kind, share);
  return share;
}

}  // namespace lanternix::server
