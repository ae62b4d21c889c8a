// Where the program creates or narrows a file or folder of its own, a symbolic link planted in
// its place is refused: nothing is made, emptied, written or narrowed at the link's target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "fakes/recorders.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/trace_log.h"
#include "support/scratch.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

namespace fs = std::filesystem;

mode_t Mode(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(SymbolicLinkTest, NothingIsMadeOrChangedThroughALink) {
  const struct {
    const char* what;
    const char* link;  // in the settings folder, or the folder itself when empty
    bool toFolder;     // the link leads to a folder, else to a file
    std::function<bool(const std::string& folder)> act;  // true when it claims success
  } cases[] = {
      {"the settings folder", "", true,
       [](const std::string& folder) {
         testing::RecordingReport report;
         return platform::FileRegistry(folder, report).CreateKey(L"Software\\Lanternix") != nullptr;
       }},
      {"the instance lock", "instance.lock", false,
       [](const std::string& folder) {
         testing::RecordingReport report;
         return platform::UnixSingleInstance(folder, report).Claim() == platform::InstanceClaim::kFirst;
       }},
      {"the trace", "lanternix2.txt", false,
       [](const std::string& folder) {
         platform::TraceLog trace(folder + "/lanternix2.txt");
         trace.SetSwitch(true);
         const bool opened = trace.Open();
         trace.Write(L"through the link\n");
         trace.Close();
         return opened;
       }},
  };
  for (const auto& c : cases) {
    for (bool targetExists : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (targetExists ? ", to something there" : ", to nowhere"));
      testing::Scratch scratch;
      const std::string folder = scratch / "config/lanternix";
      const std::string target = scratch / "elsewhere";
      if (targetExists && c.toFolder) {
        fs::create_directory(target);
        ::chmod(target.c_str(), 0755);
      } else if (targetExists) {
        std::ofstream(target) << "kept\n";
      }
      fs::create_directories(scratch / "config");
      if (*c.link == '\0') {
        fs::create_directory_symlink(target, folder);
      } else {
        fs::create_directories(folder);
        fs::create_symlink(target, folder + "/" + c.link);
      }
      EXPECT_FALSE(c.act(folder));
      EXPECT_EQ(fs::exists(target), targetExists) << "nothing is created at the target";
      if (targetExists && c.toFolder) {
        EXPECT_EQ(Mode(target), 0755u) << "the target keeps its mode";
        EXPECT_TRUE(fs::is_empty(target));
      } else if (targetExists) {
        EXPECT_EQ(testing::FileText(target), "kept\n");
      }
    }
  }
}

// The store's file is replaced, never written through: a link where it lies is replaced by a
// file of the owner's alone, and the link's target is left as it was.
TEST(SymbolicLinkTest, SavingReplacesALinkedStoreFileInsteadOfWritingItsTarget) {
  testing::Scratch scratch;
  const std::string folder = scratch / "config/lanternix";
  const std::string target = scratch / "elsewhere.reg";
  std::ofstream(target) << "kept\n";
  fs::create_directories(folder);
  fs::create_symlink(target, folder + "/Lanternix.reg");
  testing::RecordingReport report;
  auto key = platform::FileRegistry(folder, report).CreateKey(L"Software\\Lanternix");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->Write(L"sname", 1, std::vector<std::uint8_t>{'A', 0}));
  EXPECT_EQ(testing::FileText(target), "kept\n");
  EXPECT_FALSE(fs::is_symlink(folder + "/Lanternix.reg"));
  EXPECT_EQ(Mode(folder + "/Lanternix.reg"), 0600u);
}

}  // namespace
}  // namespace lanternix
