// The device's files on Windows: real files below a real folder, shared by the system's own
// sharing modes, with nothing outside the root reachable.
#include "platform/win32/win32_file_system.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

#include <winioctl.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/text.h"
#include "win32_scratch.h"

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using platform::Utf8FromWide;

// Reads a file straight from disk rather than through the file system under test, so checks see
// what really landed there.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(platform::FileSystem& files, std::wstring_view path) {
  const std::unique_ptr<platform::File> file = files.OpenForRead(path);
  if (!file) return "<none>";
  std::string text;
  std::uint8_t buffer[7];
  while (const auto n = file->Read(buffer)) {
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), *n);
  }
  return text;
}

bool WriteAll(platform::FileSystem& files, std::wstring_view path, const std::string& text) {
  const std::unique_ptr<platform::File> file = files.CreateForWrite(path);
  // True only when the file opened and the single Write of all the bytes succeeded.
  return file && file->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A root "device" holding a.txt ("hello"), sub\inner.txt ("inner") and an empty folder, beside
// a folder outside it with a secret.
class Win32FileSystemTest : public ::testing::Test {
 protected:
  // The constructor body runs after every member is built, so files_ already exists before its
  // root folder does.
  Win32FileSystemTest() {
    fs::create_directories(root_ / "sub");
    fs::create_directories(root_ / "empty");
    fs::create_directories(outside_);
    WriteText(root_ / "a.txt", "hello");
    WriteText(root_ / "sub" / "inner.txt", "inner");
    WriteText(outside_ / "secret.txt", "secret");
  }

  // Members are built in declaration order: scratch_ must come first because root_ and outside_
  // use its path, and files_ comes last because it takes root_.
  testing::WinScratch scratch_;
  const fs::path root_ = scratch_.path() / "device";
  const fs::path outside_ = scratch_.path() / "outside";
  platform::Win32FileSystem files_{Utf8FromWide(root_.wstring())};
};

TEST_F(Win32FileSystemTest, MakesItsRootWithItsParentsWhenFirstNeeded) {
  // Two levels that do not exist yet; the first write has to make both.
  const fs::path root = scratch_.path() / "not" / "yet";
  platform::Win32FileSystem files(Utf8FromWide(root.wstring()));
  EXPECT_TRUE(WriteAll(files, L"\\new.txt", "made"));
  EXPECT_EQ(FileText(root / "new.txt"), "made");
  // The root itself is found under the name "\\" and is reported as a folder.
  const auto entry = files.Find(L"\\");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, L"\\");
  EXPECT_NE(entry->attributes & platform::kAttributeDirectory, 0u);
}

TEST_F(Win32FileSystemTest, ReadsWritesListsMovesAndDeletesInsideTheRoot) {
  // The drive prefix "C:" is read as the root.
  EXPECT_EQ(ReadAll(files_, L"C:\\a.txt"), "hello");
  EXPECT_TRUE(WriteAll(files_, L"\\sub\\inner.txt", "rewritten, longer than before"));
  EXPECT_EQ(FileText(root_ / "sub" / "inner.txt"), "rewritten, longer than before");
  // Forward slashes and a "." component are taken as the same path below the root.
  EXPECT_TRUE(WriteAll(files_, L"/sub/./new.bin", std::string(70000, 'x')));
  EXPECT_EQ(fs::file_size(root_ / "sub" / "new.bin"), 70000u);

  const auto listed = files_.List(L"\\sub\\*");
  ASSERT_TRUE(listed);
  std::set<std::wstring> names;
  for (const auto& entry : *listed) names.insert(entry.name);
  // Listing a folder gives its entries only, with no "." or "..".
  EXPECT_EQ(names, (std::set<std::wstring>{L"inner.txt", L"new.bin"}));
  const auto found = files_.Find(L"\\sub\\new.bin");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size, 70000u);
  EXPECT_NE(found->lastWriteTime, 0u);
  EXPECT_EQ(files_.List(L"\\a.txt")->size(), 1u) << "a pattern without '*' names one entry";

  EXPECT_TRUE(files_.CreateDirectory(L"\\sub\\docs"));
  // Making a folder that already exists fails.
  EXPECT_FALSE(files_.CreateDirectory(L"\\sub\\docs"));
  // Unlike the root, a missing parent folder is not made.
  EXPECT_FALSE(files_.CreateDirectory(L"\\none\\docs"));
  EXPECT_TRUE(files_.Move(L"\\a.txt", L"\\sub\\docs\\b.txt"));
  EXPECT_EQ(FileText(root_ / "sub" / "docs" / "b.txt"), "hello");
  EXPECT_FALSE(files_.Move(L"\\sub\\docs\\b.txt", L"\\sub\\inner.txt")) << "onto a taken name";
  EXPECT_FALSE(files_.DeleteFile(L"\\sub\\docs")) << "folders are never deleted";
  EXPECT_TRUE(files_.DeleteFile(L"\\sub\\docs\\b.txt"));
  EXPECT_FALSE(fs::exists(root_ / "sub" / "docs" / "b.txt"));
  // The root itself cannot be deleted.
  EXPECT_FALSE(files_.DeleteFile(L"\\"));
}

// Names that climb out, or that Windows would read as a stream, drive or wildcard, are
// refused by every operation, and nothing outside changes.
TEST_F(Win32FileSystemTest, NamesThatLeaveTheRootOrSayMoreThanANameAreRefused) {
  const std::wstring refused[] = {
      L"\\..\\outside\\secret.txt", L"..\\outside\\secret.txt", L"\\sub\\..\\..\\outside\\secret.txt",
      L"C:\\..\\outside\\secret.txt", L"\\a.txt:stream", L"\\D:\\outside", L"\\*", L"\\a?.txt",
      std::wstring(L"\\a.txt\0.x", 9),
  };
  for (const std::wstring& name : refused) {
    SCOPED_TRACE(Utf8FromWide(name));
    EXPECT_FALSE(files_.OpenForRead(name));
    EXPECT_FALSE(files_.CreateForWrite(name));
    EXPECT_FALSE(files_.Find(name));
    EXPECT_FALSE(files_.CreateDirectory(name));
    EXPECT_FALSE(files_.DeleteFile(name));
    // Each name is tried both as the destination and as the source of a move.
    EXPECT_FALSE(files_.Move(L"\\a.txt", name));
    EXPECT_FALSE(files_.Move(name, L"\\taken.txt"));
  }
  EXPECT_EQ(FileText(outside_ / "secret.txt"), "secret");
  EXPECT_EQ(FileText(root_ / "a.txt"), "hello");
  // The scratch folder still holds only "device" and "outside", so no refused name made anything
  // beside the root.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator()), 2);
}

// Device names are taken literally: "NUL" or "con.txt" below the root are files there, not the
// system's devices.
TEST_F(Win32FileSystemTest, ReservedDeviceNamesAreFilesInTheRoot) {
  // Each name is written, read back, found with its size and deleted, leaving the root as it was
  // for the next name.
  for (const wchar_t* name : {L"\\NUL", L"\\con.txt", L"\\sub\\COM1"}) {
    SCOPED_TRACE(Utf8FromWide(name));
    EXPECT_TRUE(WriteAll(files_, name, "kept"));
    EXPECT_EQ(ReadAll(files_, name), "kept");
    const auto entry = files_.Find(name);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, 4u);
    EXPECT_TRUE(files_.DeleteFile(name));
  }
}

// An upload has its file alone; a fetch shares its file with other fetches only.
TEST_F(Win32FileSystemTest, AFileInUseIsSharedAsTheDeviceSharesIt) {
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "uploading" : "fetching");
    {
      const std::unique_ptr<platform::File> held =
          upload ? files_.CreateForWrite(L"\\a.txt") : files_.OpenForRead(L"\\a.txt");
      ASSERT_TRUE(held);
      // A second writer is refused in both modes.
      EXPECT_FALSE(files_.CreateForWrite(L"\\a.txt"));
      // A second reader gets in only beside another reader.
      EXPECT_EQ(files_.OpenForRead(L"\\a.txt") != nullptr, !upload);
      EXPECT_TRUE(files_.Find(L"\\a.txt")) << "a file in use is still listed";
      EXPECT_FALSE(files_.DeleteFile(L"\\a.txt"));
      EXPECT_FALSE(files_.Move(L"\\a.txt", L"\\moved.txt"));
      // When uploading, the held writer's own CreateForWrite emptied a.txt. When fetching, the
      // refused writer must leave "hello" in place.
      EXPECT_EQ(FileText(root_ / "a.txt"), upload ? "" : "hello") << "a refused writer empties nothing";
      EXPECT_EQ(ReadAll(files_, L"\\sub\\inner.txt"), "inner") << "other files are not held up";
    }
    // Closing the held file at the end of the block frees the name again.
    EXPECT_TRUE(files_.Move(L"\\a.txt", L"\\moved.txt")) << "free again once closed";
    // Rewrites "hello" and moves the file back, so the next pass and the fixture's later checks
    // find a.txt as it began.
    EXPECT_TRUE(WriteAll(files_, L"\\moved.txt", "hello"));
    EXPECT_TRUE(files_.Move(L"\\moved.txt", L"\\a.txt"));
  }
}

TEST_F(Win32FileSystemTest, AFileBeingWrittenCanHaveItsNameTakenAway) {
  {
    const std::unique_ptr<platform::File> written = files_.CreateForWrite(L"\\sub\\part.bin");
    ASSERT_TRUE(written);
    // Remove deletes the name while the file is still open for writing.
    EXPECT_TRUE(written->Remove());
    EXPECT_FALSE(fs::exists(root_ / "sub" / "part.bin"));
    EXPECT_TRUE(WriteAll(files_, L"\\sub\\part.bin", "next")) << "the name is free at once";
  }
  std::set<std::wstring> left;
  for (const auto& item : fs::directory_iterator(root_ / "sub")) left.insert(item.path().filename());
  // Only inner.txt and the fresh part.bin remain, so the removed file left nothing behind under
  // any name.
  EXPECT_EQ(left, (std::set<std::wstring>{L"inner.txt", L"part.bin"}));
  const std::unique_ptr<platform::File> read = files_.OpenForRead(L"\\sub\\inner.txt");
  ASSERT_TRUE(read);
  // A file opened for reading cannot be removed through its handle.
  EXPECT_FALSE(read->Remove());
  EXPECT_TRUE(fs::exists(root_ / "sub" / "inner.txt"));
}

// A junction (a folder reparse point) made the way the system's own tools make one.
bool MakeJunction(const fs::path& at, const fs::path& target) {
  // Makes an empty folder and then turns it into a mount-point reparse point that leads to target.
  if (!::CreateDirectoryW(at.c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // The buffer starts zeroed, so the reserved word at bytes 6 and 7 stays 0.
  std::vector<std::uint8_t> buffer(8 + 8 + names);
  auto put16 = [&buffer](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<std::uint8_t>(value);
    buffer[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length counts everything after the 8-byte header: 36 in the C:\x example.
  put16(4, 8 + names);                                      // data length
  put16(8, 0);                                              // substitute offset
  // Name lengths are in bytes without the terminator, and offsets count from the start of the
  // names at byte 16. In the example the print name starts at 18 with length 8.
  put16(10, substitute.size() * sizeof(wchar_t));           // substitute length
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));     // print offset
  put16(14, print.size() * sizeof(wchar_t));                // print length
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  // Backup semantics let a folder be opened, and opening the reparse point opens the folder itself
  // rather than anything it leads to.
  const HANDLE folder = ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const bool made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                                      nullptr);
  ::CloseHandle(folder);
  // If the folder could not be made a junction, it is removed so no stray folder stays in the
  // root.
  if (!made) ::RemoveDirectoryW(at.c_str());
  return made;
}

TEST_F(Win32FileSystemTest, AJunctionLeadingOutOfTheRootIsNotThere) {
  // Skips unless the junction was made and really leads to the outside folder.
  if (!MakeJunction(root_ / "out", outside_) || !fs::exists(root_ / "out" / "secret.txt")) {
    GTEST_SKIP() << "this system does not make junctions (FSCTL_SET_REPARSE_POINT refused)";
  }
  // The junction is not found, listed or usable as a path by any operation, in either direction of
  // a move.
  EXPECT_FALSE(files_.Find(L"\\out"));
  const auto listed = files_.List(L"\\*");
  ASSERT_TRUE(listed);
  for (const auto& entry : *listed) EXPECT_NE(entry.name, L"out");
  EXPECT_FALSE(files_.List(L"\\out\\*"));
  EXPECT_FALSE(files_.OpenForRead(L"\\out\\secret.txt"));
  EXPECT_FALSE(files_.Find(L"\\out\\secret.txt"));
  EXPECT_FALSE(files_.CreateForWrite(L"\\out\\secret.txt"));
  EXPECT_FALSE(files_.CreateForWrite(L"\\out\\new.txt"));
  EXPECT_FALSE(files_.CreateDirectory(L"\\out\\made"));
  EXPECT_FALSE(files_.DeleteFile(L"\\out\\secret.txt"));
  EXPECT_FALSE(files_.DeleteFile(L"\\out"));
  EXPECT_FALSE(files_.Move(L"\\out\\secret.txt", L"\\taken.txt"));
  EXPECT_FALSE(files_.Move(L"\\a.txt", L"\\out\\a.txt"));
  EXPECT_FALSE(files_.Move(L"\\out", L"\\in"));
  EXPECT_EQ(FileText(outside_ / "secret.txt"), "secret");
  // The outside folder still holds only secret.txt, so nothing was made there through the
  // junction.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  EXPECT_EQ(FileText(root_ / "a.txt"), "hello");
}

}  // namespace
}  // namespace lanternix
