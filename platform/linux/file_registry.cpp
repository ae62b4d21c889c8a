#include "platform/linux/file_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/registry_file.h"
#include "platform/linux/regular_file.h"
#include "platform/text.h"

namespace lanternix::platform {

namespace {

// A settings file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxFileBytes = 1 << 20;

struct FileText {
  bool exists = false;
  std::string text;
  std::string problem;  // why an existing file could not be read whole
};

// Reads a regular file of up to kMaxFileBytes, never through a symbolic link. Anything else
// there (a link, a folder, a pipe that would block) is a problem, not a wait.
FileText ReadWholeFile(const std::string& path) {
  FileText file;
  const int fd = OpenRegularFile(path, O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    file.exists = errno != ENOENT;
    if (errno == ELOOP) {
      file.problem = "cannot be read: it is a symbolic link";
    } else if (errno == EINVAL) {
      file.problem = "cannot be read: it is not a regular file";
    } else if (file.exists) {
      file.problem = std::string("cannot be read: ") + std::strerror(errno);
    }
    return file;
  }
  file.exists = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file.problem = std::string("cannot be read: ") + std::strerror(errno);
    if (n <= 0) break;
    if (file.text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
      file.problem = "is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
      break;
    }
    file.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!file.problem.empty()) file.text.clear();
  return file;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the text to a temporary file beside path, flushes it and renames it over path.
bool ReplaceFile(const std::string& folder, const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

class FileKey : public RegistryKey {
 public:
  FileKey(std::string folder, std::string path, RegistryFile contents, std::string damage)
      : folder_(std::move(folder)),
        path_(std::move(path)),
        contents_(std::move(contents)),
        damage_(std::move(damage)) {}

  std::optional<std::size_t> ValueSize(std::wstring_view name) override {
    const RegistryEntry* entry = Find(name);
    if (entry == nullptr) return std::nullopt;
    return entry->value.data.size();
  }

  std::optional<RegistryValue> Read(std::wstring_view name) override {
    const RegistryEntry* entry = Find(name);
    if (entry == nullptr) return std::nullopt;
    return entry->value;
  }

  bool Write(std::wstring_view name, std::uint32_t type,
             std::span<const std::uint8_t> data) override {
    RegistryFile changed = contents_;
    RegistryValue value{type, std::vector<std::uint8_t>(data.begin(), data.end())};
    if (RegistryEntry* entry = Find(changed, name)) {
      entry->value = std::move(value);
    } else {
      changed.entries.push_back(RegistryEntry{std::wstring(name), std::move(value)});
    }
    if (!ReplaceFile(folder_, path_, FormatRegistryFile(changed))) return false;
    contents_ = std::move(changed);
    return true;
  }

  std::string Damage() const override { return damage_; }

  // Makes the file of a key that has none yet.
  bool Create() { return ReplaceFile(folder_, path_, FormatRegistryFile(contents_)); }

 private:
  static RegistryEntry* Find(RegistryFile& file, std::wstring_view name) {
    for (RegistryEntry& entry : file.entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
  RegistryEntry* Find(std::wstring_view name) { return Find(contents_, name); }

  const std::string folder_;
  const std::string path_;
  RegistryFile contents_;
  const std::string damage_;
};

}  // namespace

bool MakePrivateFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The folder itself, never a link's target: a link in its place is refused.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool own = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
  // Another user's folder, or one that stays open to others, would show them the password.
  const bool narrowed = own && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return narrowed;
}

FileRegistry::FileRegistry(std::string folder, Report& report)
    : folder_(std::move(folder)), report_(report) {}

void FileRegistry::Complain(const std::string& path, const std::string& problem) {
  report_.Say("Lanternix: settings file " + path + ": " + problem);
}

std::string FileRegistry::Location(std::wstring_view path) const {
  // "Software\\Lanternix\\Host" is kept in Lanternix.Host.reg.
  constexpr std::wstring_view kSoftware = L"Software\\";
  if (path.substr(0, kSoftware.size()) == kSoftware) path.remove_prefix(kSoftware.size());
  std::string name = Utf8FromWide(path);
  for (char& c : name) {
    if (c == '\\') c = '.';
    if (c == '/') c = '_';
  }
  return folder_ + "/" + name + ".reg";
}

std::unique_ptr<RegistryKey> FileRegistry::CreateKey(std::wstring_view path) {
  if (!MakePrivateFolder(folder_)) {
    Complain(folder_, "the folder cannot be created");
    return nullptr;
  }
  const std::string file = Location(path);
  RegistryFile contents{std::wstring(path), {}};
  FileText text = ReadWholeFile(file);
  std::string damage = text.problem;
  if (!damage.empty()) Complain(file, damage);
  // An empty file holds nothing yet, like a missing one.
  if (!text.text.empty()) {
    ParsedRegistryFile parsed = ParseRegistryFile(text.text);
    for (const std::string& problem : parsed.problems) Complain(file, problem);
    if (parsed.unlistedProblems > 0) {
      Complain(file, "and " + std::to_string(parsed.unlistedProblems) + " more problems");
    }
    if (!parsed.problems.empty()) {
      damage = parsed.problems.front();
      const std::size_t more = parsed.problems.size() - 1 + parsed.unlistedProblems;
      if (more > 0) damage += " (and " + std::to_string(more) + " more problems)";
    }
    contents.entries = std::move(parsed.file.entries);
  }
  auto key = std::make_unique<FileKey>(folder_, file, std::move(contents), std::move(damage));
  if (!text.exists && !key->Create()) {
    Complain(file, "cannot be created");
    return nullptr;
  }
  return key;
}

}  // namespace lanternix::platform
