#include "platform/linux/file_claims.h"

#include <utility>

namespace lanternix::platform {

FileClaims::Claim::Claim(std::shared_ptr<FileClaims> owner, FileIdentity file, Use use)
    : owner_(std::move(owner)), file_(file), use_(use) {}

FileClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::move(other.owner_)), file_(other.file_), use_(other.use_) {}

FileClaims::Claim& FileClaims::Claim::operator=(Claim&& other) noexcept {
  std::swap(owner_, other.owner_);
  std::swap(file_, other.file_);
  std::swap(use_, other.use_);
  return *this;
}

FileClaims::Claim::~Claim() {
  if (owner_) owner_->Release(file_, use_);
}

std::shared_ptr<FileClaims> FileClaims::Make() {
  return std::shared_ptr<FileClaims>(new FileClaims());
}

FileClaims::Claim FileClaims::TryClaim(FileIdentity file, Use use) {
  std::lock_guard lock(mutex_);
  const auto found = users_.find(file);
  if (found == users_.end()) {
    users_.emplace(file, use == Use::kAlone ? kAlone : 1);
  } else if (use == Use::kShared && found->second != kAlone) {
    ++found->second;
  } else {
    return {};
  }
  return Claim(shared_from_this(), file, use);
}

void FileClaims::Release(FileIdentity file, Use use) {
  std::lock_guard lock(mutex_);
  const auto found = users_.find(file);
  if (found == users_.end()) return;
  if (use == Use::kAlone || --found->second == 0) users_.erase(found);
}

}  // namespace lanternix::platform
