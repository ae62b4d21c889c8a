/*
 * Checks RootedFileSystem, which maps device-style paths (drive letters, backslashes or slashes)
 * onto one host folder, and the two free helpers it relies on, FileTimeFromUnix and
 * HostRelativePath. Most tests use a fixture that builds a small tree under a scratch folder
 * (a.txt holding "hello", sub/inner.txt holding "inner", and an empty folder) and run twice: once
 * following links that stay inside the root, once refusing every link. Each result is checked both
 * through the FileSystem interface and directly on the host tree with std::filesystem. A derived
 * fixture adds links that lead outside and links that stay inside. Those tests confirm that
 * nothing outside changes and that the count of open descriptors returns to where it started.
 */
#include "platform/linux/rooted_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "platform/text.h"
#include "support/open_descriptors.h"
#include "support/scratch.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

using testing::OpenDescriptors;

namespace fs = std::filesystem;
using platform::FileEntry;
using platform::FileSystem;
using platform::FileTimeFromUnix;
using platform::HostRelativePath;
using platform::kAttributeDirectory;
using platform::kAttributeNormal;
using platform::kAttributeReadOnly;
using platform::RootedFileSystem;
using platform::Utf8FromWide;
using Links = RootedFileSystem::Links;

// Writes straight to the host, bypassing RootedFileSystem. The temporary stream is flushed and
// closed at the end of the statement, and binary mode keeps the bytes exact.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

fs::perms Permissions(const std::string& path) { return fs::status(path).permissions(); }

// True only if CreateForWrite gives a file and its single Write succeeds. The file closes when the
// unique_ptr goes out of scope on return.
bool WriteFile(FileSystem& files, std::wstring_view path, const std::string& text) {
  const std::unique_ptr<platform::File> file = files.CreateForWrite(path);
  return file &&
         file->Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Reads in 4096-byte chunks until Read returns 0. It gives nullopt if the open fails or any Read
// fails. For example, 300000 bytes take 73 full reads, then one read of 992 bytes, then the empty
// read that ends the loop.
std::optional<std::string> ReadFile(FileSystem& files, std::wstring_view path) {
  const std::unique_ptr<platform::File> file = files.OpenForRead(path);
  if (!file) return std::nullopt;
  std::string text;
  std::array<std::uint8_t, 4096> buffer;
  for (;;) {
    const std::optional<std::size_t> n = file->Read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// Sorted, so comparisons do not depend on the order in which a listing returns entries.
std::vector<std::wstring> Names(const std::vector<FileEntry>& entries) {
  std::vector<std::wstring> names;
  for (const FileEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Returns a pointer into the given vector, or null when no entry has that name; it is valid only
// as long as the vector lives.
const FileEntry* Named(const std::vector<FileEntry>& entries, std::wstring_view name) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const FileEntry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}


// Ties references to every field, so one EXPECT_EQ compares whole entries; the entries must
// outlive the tuple.
auto Fields(const FileEntry& entry) {
  return std::tie(entry.attributes, entry.creationTime, entry.lastAccessTime, entry.lastWriteTime,
                  entry.size, entry.name);
}

// FileTime counts 100 ns units from 1601, so the Unix epoch is 11644473600 s later. For example,
// 1234567890 s plus 123456789 ns gives 12879041490 × 10^7 plus 1234567, which is
// 128790414901234567; the leftover 89 ns are dropped. Times before 1601, even by a single
// nanosecond, give 0, and the largest times give UINT64_MAX.
TEST(FileTimeFromUnix, CountsTenthsOfMicrosecondsFrom1601WithinTheFileTimeRange) {
  const struct {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::uint64_t fileTime;
  } cases[] = {
      {0, 0, 116444736000000000},
      {0, 999'999'999, 116444736009999999},
      {1'234'567'890, 123'456'789, 128790414901234567},
      {-11'644'473'600, 0, 0},
      {-11'644'473'601, 999'999'999, 0},
      {1'833'029'933'769, 999'999'999, 18446744073699999999u},
      {1'833'029'933'770, 0, UINT64_MAX},
      {INT64_MAX, 0, UINT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FileTimeFromUnix(c.seconds, c.nanoseconds), c.fileTime);
  }
}

// The drive part ("X:" followed by a separator, a lone leading separator, or "\\.\") is dropped,
// both slash kinds split parts, and empty and "." parts vanish. "..." and "x.." are kept as names.
// A colon with no separator after it is kept, as in "C:notes". An empty path, a bare "C:", any
// ".." part or an embedded NUL gives nullopt. Names come out as UTF-8.
TEST(HostRelativePath, DropsTheDriveJoinsPartsWithSlashesAndRefusesClimbing) {
  const struct {
    std::wstring device;
    std::optional<std::string> host;
  } cases[] = {
      {L"\\", ""},
      {L"C:\\", ""},
      {L"c:/", ""},
      {L"\\\\.\\", ""},
      {L"C:\\notes.txt", "notes.txt"},
      {L"z:\\My Documents\\b.txt", "My Documents/b.txt"},
      {L"notes.txt", "notes.txt"},
      {L"\\a/b\\\\c\\", "a/b/c"},
      {L"a\\.\\b\\.", "a/b"},
      {L"\\...\\x..", ".../x.."},
      {L"C:notes", "C:notes"},
      {L"1:\\x", "1:/x"},
      {L"\\caf\u00e9\\\u20ac", "caf\xc3\xa9/\xe2\x82\xac"},
      {L"", std::nullopt},
      {L"C:", std::nullopt},
      {L"..", std::nullopt},
      {L"\\a\\..\\b", std::nullopt},
      {L"C:\\a\\..", std::nullopt},
      {std::wstring(L"\\a\0b", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromWide(c.device));
    EXPECT_EQ(HostRelativePath(c.device), c.host);
  }
}

// Constructing the object creates nothing. The first write creates the root, including its missing
// parent folders, with mode 0700.
TEST(RootedFileSystem, MakesItsRootForTheOwnerAloneWhenFirstNeeded) {
  testing::Scratch scratch;
  const std::string root = scratch / "share/lanternix/device";
  RootedFileSystem files(root);
  EXPECT_FALSE(fs::exists(root));
  ASSERT_TRUE(WriteFile(files, L"\\a.txt", "x"));
  EXPECT_EQ(Permissions(root), fs::perms::owner_all);
  EXPECT_EQ(testing::FileText(root + "/a.txt"), "x");
}

// The root is first a regular file, then a path beneath that file. Every operation must fail, and
// the file must be left as it was.
TEST(RootedFileSystem, FailsEverythingWhenItsRootCannotBeHad) {
  testing::Scratch scratch;
  WriteText(scratch / "file", "not a folder");
  for (const std::string& root : {scratch / "file", scratch / "file/device"}) {
    SCOPED_TRACE(root);
    RootedFileSystem files(root);
    EXPECT_FALSE(files.OpenForRead(L"\\a.txt"));
    EXPECT_FALSE(files.CreateForWrite(L"\\a.txt"));
    EXPECT_FALSE(files.Find(L"\\"));
    EXPECT_FALSE(files.List(L"\\*"));
    EXPECT_FALSE(files.CreateDirectory(L"\\docs"));
    EXPECT_FALSE(files.DeleteFile(L"\\a.txt"));
    EXPECT_FALSE(files.Move(L"\\a.txt", L"\\b.txt"));
  }
  EXPECT_EQ(testing::FileText(scratch / "file"), "not a folder");
}

// Every test runs both with links followed inside the root and with all links refused, the
// latter being how names are resolved on kernels without openat2.
class RootedFileSystemTest : public ::testing::TestWithParam<Links> {
 protected:
  // Runs after files_ is constructed, so the tree is built only after the file system object
  // exists; the root is resolved when an operation uses it.
  RootedFileSystemTest() {
    fs::create_directory(root_);
    fs::create_directory(Host("sub"));
    fs::create_directory(Host("empty"));
    WriteText(Host("a.txt"), "hello");
    WriteText(Host("sub/inner.txt"), "inner");
  }

  std::string Host(const std::string& name) const { return root_ + "/" + name; }

  // Members are initialized in declaration order: scratch_ gives root_ its path, and root_ must
  // exist before files_ is built from it.
  testing::Scratch scratch_;
  const std::string root_ = scratch_ / "device";
  RootedFileSystem files_{root_, GetParam()};
};

// Gives each parameter a readable suffix for the test names.
std::string LinksName(const ::testing::TestParamInfo<Links>& info) {
  return info.param == Links::kFollowInside ? "FollowingInsideLinks" : "RefusingLinks";
}

INSTANTIATE_TEST_SUITE_P(Links, RootedFileSystemTest,
                         ::testing::Values(Links::kFollowInside, Links::kRefuse), LinksName);

// The sizes are 0, 13 and 300000 bytes. i*7 wraps modulo 256, so the large text contains NUL and
// every other byte value. Writing with a drive and backslashes and reading with mixed separators
// checks that both name the same file.
TEST_P(RootedFileSystemTest, ReadsBackWhatWasWrittenWhateverItsSize) {
  std::string large(300'000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  for (const std::string& text : {std::string(), std::string("hello, device"), large}) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(WriteFile(files_, L"C:\\sub\\notes.txt", text));
    EXPECT_EQ(testing::FileText(Host("sub/notes.txt")), text);
    EXPECT_EQ(ReadFile(files_, L"\\sub/notes.txt"), text);
  }
}

// Writing "new" over "hello" must leave "new" and not "newlo", so opening for write truncates. A
// new file gets mode 0644 minus the umask. The umask can only be read by setting it, so it is set
// and then restored at once.
TEST_P(RootedFileSystemTest, CreatingEmptiesAnExistingFileAndMakesNewOnesAsUsual) {
  ASSERT_TRUE(WriteFile(files_, L"\\a.txt", "new"));
  EXPECT_EQ(testing::FileText(Host("a.txt")), "new");

  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(WriteFile(files_, L"\\fresh.txt", ""));
  EXPECT_EQ(Permissions(Host("fresh.txt")), static_cast<fs::perms>(0644 & ~mask));
}

// The root, a folder, a FIFO, a name under a missing folder and a name under a file are refused
// for both reading and writing. A failed read must not create the file it asked for.
TEST_P(RootedFileSystemTest, OpensRegularFilesAlone) {
  ASSERT_EQ(::mkfifo(Host("pipe").c_str(), 0600), 0);
  for (const wchar_t* path : {L"\\", L"\\sub", L"\\pipe", L"\\none\\a.txt", L"\\a.txt\\b.txt"}) {
    SCOPED_TRACE(Utf8FromWide(path));
    EXPECT_FALSE(files_.OpenForRead(path));
    EXPECT_FALSE(files_.CreateForWrite(path));
  }
  EXPECT_FALSE(files_.OpenForRead(L"\\missing.txt"));
  EXPECT_FALSE(fs::exists(Host("missing.txt")));
}

// Names written through the interface are stored as UTF-8. A host name that is not valid UTF-8,
// such as the byte E9, is read as Latin-1 and becomes U+00E9.
TEST_P(RootedFileSystemTest, KeepsNamesInUtf8AndReadsOtherNamesAsLatin1) {
  ASSERT_TRUE(WriteFile(files_, L"\\sub\\caf\u00e9 \u20ac.txt", "x"));
  EXPECT_TRUE(fs::exists(Host("sub/caf\xc3\xa9 \xe2\x82\xac.txt")));
  WriteText(Host("sub/raw\xe9.bin"), "y");

  const auto entries = files_.List(L"\\sub\\*");
  ASSERT_TRUE(entries);
  EXPECT_EQ(Names(*entries),
            (std::vector<std::wstring>{L"caf\u00e9 \u20ac.txt", L"inner.txt", L"raw\u00e9.bin"}));
}

// times[0] sets access and times[1] sets modification. Access at 10^9 s plus 500 ns gives
// 12644473600 × 10^7 plus 5, which is 126444736000000005. Mode 0444 gives the read-only attribute,
// and 0555 on a folder adds read-only to directory. Folders report size 0, and the listing has no
// "." or ".." entries.
TEST_P(RootedFileSystemTest, DescribesEntriesAsWindowsFindDataDoes) {
  const timespec times[2] = {{1'000'000'000, 500}, {1'234'567'890, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Host("a.txt").c_str(), times, 0), 0);
  WriteText(Host("ro.txt"), "read only");
  fs::create_directory(Host("rodir"));
  ::chmod(Host("ro.txt").c_str(), 0444);
  ::chmod(Host("rodir").c_str(), 0555);

  const auto entries = files_.List(L"\\*");
  ASSERT_TRUE(entries);
  EXPECT_EQ(Names(*entries),
            (std::vector<std::wstring>{L"a.txt", L"empty", L"ro.txt", L"rodir", L"sub"}));
  const FileEntry* file = Named(*entries, L"a.txt");
  EXPECT_EQ(file->attributes, kAttributeNormal);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(file->lastAccessTime, 126444736000000005u);
  EXPECT_EQ(file->lastWriteTime, 128790414901234567u);
  EXPECT_NE(file->creationTime, 0u);
  EXPECT_EQ(Named(*entries, L"sub")->attributes, kAttributeDirectory);
  EXPECT_EQ(Named(*entries, L"sub")->size, 0u);
  EXPECT_EQ(Named(*entries, L"ro.txt")->attributes, kAttributeReadOnly);
  EXPECT_EQ(Named(*entries, L"ro.txt")->size, 9u);
  EXPECT_EQ(Named(*entries, L"rodir")->attributes, kAttributeDirectory | kAttributeReadOnly);

  // Find on the same file, reached through a drive-letter path, must agree with the listing in
  // every field.
  const std::optional<FileEntry> found = files_.Find(L"C:\\a.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(Fields(*found), Fields(*file));
}

// Find names each entry by its last part and names the root "\". A path through a file, a missing
// name and an empty path all give nullopt.
TEST_P(RootedFileSystemTest, FindsEachEntryByItsOwnName) {
  const std::optional<FileEntry> inner = files_.Find(L"\\sub\\inner.txt");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->name, L"inner.txt");
  EXPECT_EQ(inner->size, 5u);
  const std::optional<FileEntry> root = files_.Find(L"C:\\");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, L"\\");
  EXPECT_EQ(root->attributes, kAttributeDirectory);
  EXPECT_EQ(files_.Find(L"\\sub")->attributes, kAttributeDirectory);
  EXPECT_FALSE(files_.Find(L"\\missing.txt"));
  EXPECT_FALSE(files_.Find(L"\\a.txt\\x"));
  EXPECT_FALSE(files_.Find(L""));
}

// A pattern ending in "\*" lists that folder, with a bare "*" meaning the root. A pattern without
// a wildcard lists the single entry it names. Missing folders, a file used as a folder and ".."
// give nullopt.
TEST_P(RootedFileSystemTest, ListsTheFolderAPatternNamesOrTheOneEntryItNames) {
  const std::vector<std::wstring> top = {L"a.txt", L"empty", L"sub"};
  const struct {
    std::wstring pattern;
    std::optional<std::vector<std::wstring>> names;
  } cases[] = {
      {L"\\*", top},
      {L"*", top},
      {L"C:\\*", top},
      {L"\\.\\*", top},
      {L"\\sub\\*", std::vector<std::wstring>{L"inner.txt"}},
      {L"c:/sub/*", std::vector<std::wstring>{L"inner.txt"}},
      {L"\\empty\\*", std::vector<std::wstring>{}},
      {L"\\sub\\inner.txt", std::vector<std::wstring>{L"inner.txt"}},
      {L"\\sub", std::vector<std::wstring>{L"sub"}},
      {L"\\missing\\*", std::nullopt},
      {L"\\missing.txt", std::nullopt},
      {L"\\a.txt\\*", std::nullopt},
      {L"\\sub\\..\\*", std::nullopt},
  };
  // Must match after the loop, so each listing, including the ones that fail, releases every
  // descriptor it opened.
  const std::size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromWide(c.pattern));
    const auto entries = files_.List(c.pattern);
    ASSERT_EQ(entries.has_value(), c.names.has_value());
    if (entries) {
      EXPECT_EQ(Names(*entries), *c.names);
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A new folder is made only when its parent exists and its own name is free. Missing parents are
// never created, and the root cannot be made again.
TEST_P(RootedFileSystemTest, CreatesAFolderOnlyWhereNothingIsYet) {
  EXPECT_TRUE(files_.CreateDirectory(L"\\sub\\docs"));
  EXPECT_TRUE(fs::is_directory(Host("sub/docs")));
  EXPECT_FALSE(files_.CreateDirectory(L"\\sub\\docs"));
  EXPECT_FALSE(files_.CreateDirectory(L"\\a.txt"));
  EXPECT_FALSE(files_.CreateDirectory(L"\\none\\docs"));
  EXPECT_FALSE(files_.CreateDirectory(L"\\"));
  EXPECT_FALSE(fs::exists(Host("none")));
}

// A file goes once, and deleting it a second time fails. Folders are refused even when empty, and
// so is the root.
TEST_P(RootedFileSystemTest, DeletesFilesButNeverFolders) {
  EXPECT_TRUE(files_.DeleteFile(L"\\sub\\inner.txt"));
  EXPECT_FALSE(fs::exists(Host("sub/inner.txt")));
  for (const wchar_t* path : {L"\\sub\\inner.txt", L"\\sub", L"\\empty", L"\\"}) {
    SCOPED_TRACE(Utf8FromWide(path));
    EXPECT_FALSE(files_.DeleteFile(path));
  }
  EXPECT_TRUE(fs::is_directory(Host("sub")));
  EXPECT_TRUE(fs::is_directory(Host("empty")));
}

// A file moves across folders, with a drive prefix allowed on the target, and a folder moves as
// well. The refused cases are an occupied file or folder target, the same name, a missing source,
// a missing target folder, and the root on either side. None of them may touch content.
TEST_P(RootedFileSystemTest, MovesOnlyOntoAFreeName) {
  EXPECT_TRUE(files_.Move(L"\\a.txt", L"C:\\sub\\b.txt"));
  EXPECT_FALSE(fs::exists(Host("a.txt")));
  EXPECT_EQ(testing::FileText(Host("sub/b.txt")), "hello");
  EXPECT_TRUE(files_.Move(L"\\empty", L"\\sub\\emptied"));
  EXPECT_TRUE(fs::is_directory(Host("sub/emptied")));

  const struct {
    std::wstring from;
    std::wstring to;
  } refused[] = {
      {L"\\sub\\b.txt", L"\\sub\\inner.txt"},
      {L"\\sub\\b.txt", L"\\sub\\emptied"},
      {L"\\sub\\b.txt", L"\\sub\\b.txt"},
      {L"\\missing.txt", L"\\c.txt"},
      {L"\\sub\\b.txt", L"\\none\\c.txt"},
      {L"\\", L"\\root"},
      {L"\\sub\\b.txt", L"\\"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(Utf8FromWide(c.from + L" -> " + c.to));
    EXPECT_FALSE(files_.Move(c.from, c.to));
  }
  EXPECT_EQ(testing::FileText(Host("sub/b.txt")), "hello");
  EXPECT_EQ(testing::FileText(Host("sub/inner.txt")), "inner");
}

// An upload has its file alone; a fetch shares its file with other fetches only. Another
// name of the same file is the same file; other files are not held up.
TEST_P(RootedFileSystemTest, AFileInUseIsSharedAsTheDeviceSharesIt) {
  // A hard link gives the same file a second name. Each round holds a.txt open, as an upload
  // (which empties it) or as a fetch, then tries everything through either name. Afterwards the
  // file is moved, rewritten with "hello" and moved back, so the next round starts from the same
  // state.
  fs::create_hard_link(Host("a.txt"), Host("alias.txt"));
  for (const bool upload : {true, false}) {
    for (const wchar_t* name : {L"\\a.txt", L"C:\\alias.txt"}) {
      SCOPED_TRACE((upload ? "uploading, then " : "fetching, then ") + Utf8FromWide(name));
      {
        const std::unique_ptr<platform::File> held =
            upload ? files_.CreateForWrite(L"\\a.txt") : files_.OpenForRead(L"\\a.txt");
        ASSERT_TRUE(held);
        const std::string content = upload ? "" : "hello";
        EXPECT_FALSE(files_.CreateForWrite(name));
        EXPECT_EQ(files_.OpenForRead(name) != nullptr, !upload);
        EXPECT_FALSE(files_.DeleteFile(name));
        EXPECT_FALSE(files_.Move(name, L"\\moved.txt"));
        // A refused CreateForWrite must not truncate: after a fetch the text is still "hello", and
        // after an upload it is empty only because the held writer emptied it.
        EXPECT_EQ(testing::FileText(Host("a.txt")), content) << "a refused writer empties nothing";
        EXPECT_EQ(ReadFile(files_, L"\\sub\\inner.txt"), "inner");
        EXPECT_TRUE(WriteFile(files_, L"\\sub\\inner.txt", "inner"));
      }
      EXPECT_TRUE(files_.Move(name, L"\\moved.txt")) << "free again once closed";
      EXPECT_TRUE(WriteFile(files_, L"\\moved.txt", "hello"));
      EXPECT_TRUE(files_.Move(L"\\moved.txt", name));
    }
  }
  EXPECT_TRUE(files_.DeleteFile(L"\\alias.txt"));
  EXPECT_TRUE(files_.DeleteFile(L"\\a.txt"));
}

// The renamed file is 13 bytes and takes the name a.txt, but the open handle still reports the 5
// bytes of the file it opened.
TEST_P(RootedFileSystemTest, AnOpenFileKnowsItsOwnSizeWhateverItsNameLeadsToNow) {
  const std::unique_ptr<platform::File> file = files_.OpenForRead(L"\\a.txt");
  ASSERT_TRUE(file);
  WriteText(Host("other.txt"), "a longer text");
  fs::rename(Host("other.txt"), Host("a.txt"));
  EXPECT_EQ(file->Size(), 5u);
}

// Remove on a writer unlinks its name only while that name still leads to the written file. Once
// another file has been renamed onto that name, Remove fails and leaves the other file alone. A
// reader's Remove always fails.
TEST_P(RootedFileSystemTest, AFileBeingWrittenCanHaveItsNameTakenAway) {
  const std::unique_ptr<platform::File> written = files_.CreateForWrite(L"\\sub\\part.bin");
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->Remove());
  EXPECT_FALSE(fs::exists(Host("sub/part.bin")));

  const std::unique_ptr<platform::File> replaced = files_.CreateForWrite(L"\\sub\\part.bin");
  ASSERT_TRUE(replaced);
  fs::rename(Host("a.txt"), Host("sub/part.bin"));
  EXPECT_FALSE(replaced->Remove()) << "the name leads to another file by now";
  EXPECT_EQ(testing::FileText(Host("sub/part.bin")), "hello");

  const std::unique_ptr<platform::File> read = files_.OpenForRead(L"\\sub\\inner.txt");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->Remove());
  EXPECT_TRUE(fs::exists(Host("sub/inner.txt")));
}

// A root with links leading out of it, by absolute and relative targets, to files and folders,
// beside links that stay inside.
class RootedFileSystemLinksTest : public RootedFileSystemTest {
 protected:
  // The root is scratch/device. "up" climbs to the parent of the scratch folder. "sub/deep" and
  // "rel" climb back out into scratch/outside. inside.txt, sub/back.txt and insidedir resolve
  // inside the root.
  RootedFileSystemLinksTest() {
    fs::create_directory(outside_);
    WriteText(outside_ + "/secret.txt", "secret");
    fs::create_symlink(outside_ + "/secret.txt", Host("abs"));
    fs::create_symlink("../outside/secret.txt", Host("rel"));
    fs::create_symlink(outside_, Host("outdir"));
    fs::create_symlink("../..", Host("up"));
    fs::create_symlink("../../outside", Host("sub/deep"));
    fs::create_symlink("a.txt", Host("inside.txt"));
    fs::create_symlink("../a.txt", Host("sub/back.txt"));
    fs::create_symlink("sub", Host("insidedir"));
  }

  // Every file and folder outside the root, with the files' contents.
  std::map<std::string, std::string> Outside() const {
    // Maps each path under outside_ to the text of that file, or to "<folder>" for a folder, so
    // any write, creation, move or deletion outside shows as a difference.
    std::map<std::string, std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(outside_)) {
      found[item.path()] = item.is_directory() ? "<folder>" : testing::FileText(item.path());
    }
    return found;
  }

  const std::string outside_ = scratch_ / "outside";
};

INSTANTIATE_TEST_SUITE_P(Links, RootedFileSystemLinksTest,
                         ::testing::Values(Links::kFollowInside, Links::kRefuse), LinksName);

TEST_P(RootedFileSystemLinksTest, NothingOutsideTheRootIsReachable) {
  const std::map<std::string, std::string> before = Outside();
  // The scratch folder's own name lets the path through "up" climb back down into scratch/outside.
  const std::wstring scratchName = fs::path(scratch_.path()).filename().wstring();
  const std::wstring up = L"\\up\\" + scratchName + L"\\outside\\";
  const std::wstring paths[] = {
      L"\\abs",
      L"\\rel",
      L"\\outdir",
      L"\\up",
      L"\\sub\\deep",
      up + L"secret.txt",
      up + L"fresh.txt",
      L"\\outdir\\secret.txt",
      L"\\outdir\\fresh",
      L"\\sub\\deep\\secret.txt",
      L"\\..\\outside\\secret.txt",
      L"\\sub\\..\\..\\outside\\fresh",
  };
  const struct {
    const char* operation;
    std::function<bool(FileSystem&, const std::wstring&)> succeeds;
  } operations[] = {
      {"read", [](FileSystem& f, const std::wstring& p) { return !!f.OpenForRead(p); }},
      {"write", [](FileSystem& f, const std::wstring& p) { return WriteFile(f, p, "out"); }},
      {"find", [](FileSystem& f, const std::wstring& p) { return !!f.Find(p); }},
      {"list", [](FileSystem& f, const std::wstring& p) { return !!f.List(p + L"\\*"); }},
      {"create folder", [](FileSystem& f, const std::wstring& p) { return f.CreateDirectory(p); }},
      {"delete", [](FileSystem& f, const std::wstring& p) { return f.DeleteFile(p); }},
      {"move away", [](FileSystem& f, const std::wstring& p) { return f.Move(p, L"\\moved"); }},
      {"move onto", [](FileSystem& f, const std::wstring& p) { return f.Move(L"\\a.txt", p); }},
  };
  // Must be unchanged afterwards, so every refused operation releases what it opened.
  const std::size_t descriptors = OpenDescriptors();
  for (const std::wstring& path : paths) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(Utf8FromWide(path) + ": " + operation.operation);
      EXPECT_FALSE(operation.succeeds(files_, path));
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(Outside(), before);
  // Every "move onto" attempt used a.txt as its source, so it must still hold its text, and
  // nothing must have appeared as "moved".
  EXPECT_EQ(testing::FileText(Host("a.txt")), "hello");
  EXPECT_FALSE(fs::exists(Host("moved")));
  // The refused operations must not have deleted or replaced the links themselves.
  for (const char* link : {"abs", "rel", "outdir", "up", "sub/deep"}) {
    EXPECT_TRUE(fs::is_symlink(Host(link))) << link;
  }
  // Listings hide links that lead outside, both at the top level and in sub.
  const std::optional<std::vector<FileEntry>> top = files_.List(L"\\*");
  ASSERT_TRUE(top);
  for (const wchar_t* link : {L"abs", L"rel", L"outdir", L"up"}) {
    EXPECT_FALSE(Named(*top, link)) << Utf8FromWide(link);
  }
  EXPECT_FALSE(Named(*files_.List(L"\\sub\\*"), L"deep"));
}

// Reading, Find and List go through inside links only in follow mode; in refuse mode they fail,
// and the links are left out of listings.
TEST_P(RootedFileSystemLinksTest, LinksThatStayInsideAreFollowedWhenAllowed) {
  const bool follow = GetParam() == Links::kFollowInside;
  const struct {
    std::wstring path;
    std::string text;
  } files[] = {
      {L"\\inside.txt", "hello"},
      {L"\\sub\\back.txt", "hello"},
      {L"\\insidedir\\inner.txt", "inner"},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(Utf8FromWide(c.path));
    EXPECT_EQ(ReadFile(files_, c.path), follow ? std::optional(c.text) : std::nullopt);
    const std::optional<FileEntry> found = files_.Find(c.path);
    ASSERT_EQ(found.has_value(), follow);
    if (found) {
      EXPECT_EQ(found->size, c.text.size());
    }
  }
  EXPECT_EQ(files_.List(L"\\insidedir\\*").has_value(), follow);

  const std::optional<std::vector<FileEntry>> top = files_.List(L"\\*");
  ASSERT_TRUE(top);
  const FileEntry* file = Named(*top, L"inside.txt");
  const FileEntry* folder = Named(*top, L"insidedir");
  ASSERT_EQ(file != nullptr, follow);
  ASSERT_EQ(folder != nullptr, follow);
  if (follow) {
    // A listed link shows its target's attributes, size and times under the link's own name.
    FileEntry target = *files_.Find(L"\\a.txt");
    target.name = L"inside.txt";
    EXPECT_EQ(Fields(*file), Fields(target));
    EXPECT_EQ(folder->attributes, kAttributeDirectory);
  }

  // Writing through sub/back.txt changes a.txt itself, but only when links are followed.
  EXPECT_EQ(WriteFile(files_, L"\\sub\\back.txt", "changed"), follow);
  EXPECT_EQ(testing::FileText(Host("a.txt")), follow ? "changed" : "hello");
  // A link is deleted as what it leads to appears: a file's link goes, a folder's stays.
  EXPECT_EQ(files_.DeleteFile(L"\\inside.txt"), follow);
  EXPECT_FALSE(files_.DeleteFile(L"\\insidedir"));
  // In follow mode the delete above removed the link and left its target in place. In refuse mode
  // the delete failed, so the link is still there.
  EXPECT_EQ(fs::is_symlink(Host("inside.txt")), !follow);
  EXPECT_TRUE(fs::is_symlink(Host("insidedir")));
  EXPECT_TRUE(fs::exists(Host("a.txt")));

  // A link to nothing is never followed to make what it names.
  fs::create_symlink("made.txt", Host("dangling.txt"));
  EXPECT_FALSE(WriteFile(files_, L"\\dangling.txt", "new"));
  EXPECT_FALSE(fs::exists(Host("made.txt")));
}

}  // namespace
}  // namespace lanternix
