#include "platform/host/file_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/registry_file.h"
#include "platform/host/regular_file.h"
#include "platform/text.h"

namespace lanternix::platform {

namespace {

void Report(const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "Lanternix: settings file %s: %s\n", path.c_str(), problem.c_str());
}

// Nothing when the file does not exist; problems are reported.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT) Report(path, std::string("cannot be read: ") + std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      if (n < 0) Report(path, std::string("cannot be read: ") + std::strerror(errno));
      break;
    }
  }
  ::close(fd);
  return text;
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
  FileKey(std::string folder, std::string path, RegistryFile contents)
      : folder_(std::move(folder)), path_(std::move(path)), contents_(std::move(contents)) {}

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

FileRegistry::FileRegistry(std::string folder) : folder_(std::move(folder)) {}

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
    Report(folder_, "the folder cannot be created");
    return nullptr;
  }
  const std::string file = Location(path);
  RegistryFile contents{std::wstring(path), {}};
  const std::optional<std::string> text = ReadWholeFile(file);
  if (text) {
    ParsedRegistryFile parsed = ParseRegistryFile(*text);
    for (const std::string& problem : parsed.problems) {
      Report(file, problem + " (taken as missing)");
    }
    contents.entries = std::move(parsed.file.entries);
  }
  auto key = std::make_unique<FileKey>(folder_, file, std::move(contents));
  if (!text && ::access(file.c_str(), F_OK) != 0 && !key->Create()) {
    Report(file, "cannot be created");
    return nullptr;
  }
  return key;
}

}  // namespace lanternix::platform
