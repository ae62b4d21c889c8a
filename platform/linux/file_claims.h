#pragma once
// Which of the device's files are in use, by the file's identity, so that two names of one
// file count as one: an upload, a delete or a rename has its file alone; fetches share theirs
// with other fetches only. One table serves every viewer.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace lanternix::platform {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

class FileClaims : public std::enable_shared_from_this<FileClaims> {
 public:
  enum class Use { kShared, kAlone };

  // One use of one file, given up when destroyed; an empty claim holds nothing.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class FileClaims;
    Claim(std::shared_ptr<FileClaims> owner, FileIdentity file, Use use);
    std::shared_ptr<FileClaims> owner_;
    FileIdentity file_;
    Use use_ = Use::kShared;
  };

  // Made only shared, so that a claim can outlive the file system that handed it out.
  static std::shared_ptr<FileClaims> Make();
  // The claim, or an empty one when another use of the file is in the way.
  Claim TryClaim(FileIdentity file, Use use);

 private:
  FileClaims() = default;
  void Release(FileIdentity file, Use use);

  std::mutex mutex_;
  // Per file in use: how many share it, or kAlone while one has it alone.
  static constexpr int kAlone = -1;
  std::map<FileIdentity, int> users_;
};

}  // namespace lanternix::platform
