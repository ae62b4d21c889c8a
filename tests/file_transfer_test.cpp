// File transfer with a scripted 3.4 viewer over loopback, byte for byte, against real files
// in the harness's device folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "support/file_transfer_client.h"
#include "support/server_harness.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::Bytes;
using testing::FileTransferClient;
using testing::FileTransferMessage;
using testing::Packet;
using testing::ServerHarness;
using testing::Text;

constexpr std::uint32_t kFailed = 0xFFFFFFFF;
const Bytes kPlaceholder = {'x', '*', 'x', 0};

Bytes FileBytes(const std::string& path) {
  const std::string text = testing::FileText(path);
  return Bytes(text.begin(), text.end());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Half text (it shrinks), half noise (it does not).
Bytes MixedContent(std::size_t size) {
  Bytes bytes(size);
  std::mt19937 noise(7);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>("lantern "[i % 8])
                                   : static_cast<std::uint8_t>(noise());
  }
  return bytes;
}

// What a viewer of each dialect reads where the two differ.
struct DialectCase {
  const char* name;
  const server::FileTransferDialect* dialect;
  std::uint16_t listingEntry, listingEnd;
  Bytes afterRefusedHeader;
  std::uint32_t refusedOfferSize;
  // The root as a name in a request starts and as the reply gives it back, what may follow a
  // name in an offer, and a name that names nothing.
  std::string rootAsSent, rootInReply, offerTail, noName;
  bool namedCommandReplies;
};
const DialectCase kDevice{"Device", &server::kDeviceDialect, 2, 21, {}, 0,
                          "[\\]", "\\", ",20 Dec 2026", "[]", false};
const DialectCase kJava{"Java", &server::kJavaDialect, 1, 0, {0, 0, 0, 0}, kFailed,
                        "C:\\", "C:\\", "", "", true};

// A viewer of the dialect the test is given, over the harness's device folder.
class FileTransferTest : public ::testing::TestWithParam<DialectCase> {
 protected:
  FileTransferTest()
      : harness_({}, 240, 320, testing::TestTimeouts(), {}, *GetParam().dialect) {}
  void SetUp() override {
    fs::create_directories(Root() + "/docs");
    fs::create_directories(Root() + "/empty");
    WriteFile(Root() + "/a.txt", Text("abc"));
    WriteFile(Root() + "/docs/inner.bin", Bytes(10, 1));
    ASSERT_TRUE(viewer_.Open(harness_.port()));
  }
  std::string Root() { return harness_.directory + "/device"; }

  Packet Next() {
    std::optional<Packet> packet = viewer_.ReadPacket();
    EXPECT_TRUE(packet.has_value());
    return packet.value_or(Packet{});
  }
  // A listing: its header's payload and the names of its entries, up to the end marker.
  std::pair<std::string, std::set<std::string>> List(const std::string& request) {
    viewer_.Send(FileTransferMessage(1, 1, 0, Text(request)));
    const Packet header = Next();
    EXPECT_EQ(header.contentType, 2);
    EXPECT_EQ(header.parameter, 1);
    std::set<std::string> names;
    Packet entry = Next();
    for (; entry.contentType == 2 && entry.parameter == GetParam().listingEntry; entry = Next()) {
      EXPECT_EQ(entry.payload.size(), 320u);
      const std::string name = reinterpret_cast<const char*>(entry.payload.data() + 44);
      names.insert(name);
      records_[name] = entry.payload;
    }
    EXPECT_EQ(entry.contentType, 2);
    EXPECT_EQ(entry.parameter, GetParam().listingEnd) << "the end of the listing";
    EXPECT_EQ(entry.size, 0u);
    EXPECT_TRUE(entry.payload.empty());
    return {std::string(header.payload.begin(), header.payload.end()), names};
  }
  // A fetch: the header packet, then (when it is not a refusal) the raw size bytes, the blocks
  // unpacked and joined, and the end-of-file packet.
  struct Fetched {
    Packet header;
    Bytes high;
    Bytes content;
    int compressedBlocks = 0, rawBlocks = 0;
  };
  Fetched Fetch(const std::string& name, bool compressed) {
    viewer_.Send(FileTransferMessage(3, 0, compressed ? 1 : 0, Text(name + std::string(1, '\0'))));
    Fetched fetched;
    fetched.header = Next();
    if (fetched.header.size == kFailed) {
      const std::size_t after = GetParam().afterRefusedHeader.size();
      if (after != 0) fetched.high = viewer_.ReadRaw(after).value_or(Bytes{});
      return fetched;
    }
    fetched.high = viewer_.ReadRaw(4).value_or(Bytes{});
    for (Packet block = Next(); block.contentType == 5; block = Next()) {
      if (block.size == 1) {
        ++fetched.compressedBlocks;
        Bytes out(8192);
        uLongf length = out.size();
        EXPECT_EQ(uncompress(out.data(), &length, block.payload.data(), block.payload.size()), Z_OK);
        fetched.content.insert(fetched.content.end(), out.begin(), out.begin() + length);
      } else {
        ++fetched.rawBlocks;
        fetched.content.insert(fetched.content.end(), block.payload.begin(), block.payload.end());
      }
    }
    return fetched;
  }

  ServerHarness harness_;
  FileTransferClient viewer_;
  std::map<std::string, Bytes> records_;
};

// Each dialect on its own, for what only it does.
class DeviceFileTransferTest : public FileTransferTest {};
class JavaFileTransferTest : public FileTransferTest {};

std::string DialectName(const ::testing::TestParamInfo<DialectCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Dialects, FileTransferTest, ::testing::Values(kDevice, kJava), DialectName);
INSTANTIATE_TEST_SUITE_P(Dialect, DeviceFileTransferTest, ::testing::Values(kDevice), DialectName);
INSTANTIATE_TEST_SUITE_P(Dialect, JavaFileTransferTest, ::testing::Values(kJava), DialectName);

TEST_P(DeviceFileTransferTest, ListingsMoveThroughTheDevice) {
  auto [root, names] = List("C:\\");
  EXPECT_EQ(root, "[\\]");
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "docs", "empty"}));
  const Bytes& file = records_["a.txt"];
  EXPECT_THAT(Bytes(file.begin(), file.begin() + 4), ElementsAre(0x80, 0, 0, 0));
  EXPECT_THAT(Bytes(file.begin() + 28, file.begin() + 36), ElementsAre(0, 0, 0, 0, 3, 0, 0, 0));
  EXPECT_EQ(records_["docs"][0], 0x10);

  EXPECT_EQ(List("[\\]docs\\"), (std::pair<std::string, std::set<std::string>>{"[\\docs\\]", {"inner.bin"}}));
  EXPECT_EQ(List("[\\docs\\]").first, "[\\docs\\]") << "the header again lists the same folder";
  EXPECT_EQ(List("").first, "[\\]") << "no ']': up one level";
  EXPECT_EQ(List("").first, "[\\]") << "at the root, up stays there";
  EXPECT_EQ(List("[\\]empty\\"), (std::pair<std::string, std::set<std::string>>{"[\\empty\\]", {}}));
  EXPECT_EQ(List("[\\empty\\]missing\\").second, std::set<std::string>{}) << "unreadable: no entries";
  EXPECT_EQ(List("C:\\").first, "[\\]") << "C:\\ goes to the root from any depth";
  EXPECT_EQ(List("[\\]" + std::string(300, 'x')).first, "[\\]") << "too long: unchanged";

  viewer_.Send(FileTransferMessage(1, 2, 0, {}));
  const Packet drives = Next();
  EXPECT_EQ(drives.parameter, 3);
  EXPECT_THAT(drives.payload, ElementsAre('C', ':', 'l', 0, 0));
  // The parameter is least significant byte first: 00 01 is 256, which asks for nothing.
  viewer_.Send(FileTransferMessage(1, 0x0100, 0, {}));
  EXPECT_TRUE(viewer_.NoPacketFor(300));
}

// The Java window asks for every folder by its full name and takes the header's name into its
// location box after a shortcut (its [Home] asks for "\\"); ".." leads nowhere, as above.
TEST_P(JavaFileTransferTest, ListingsNameFoldersInFull) {
  WriteFile(harness_.directory + "/outside.txt", Text("not the device's"));
  const struct {
    std::string request, header;
    std::set<std::string> names;
  } steps[] = {
      {"C:\\", "C:\\", {"a.txt", "docs", "empty"}},
      {"C:\\docs\\", "C:\\docs\\", {"inner.bin"}},
      {"C:\\docs\\", "C:\\docs\\", {"inner.bin"}},  // the same folder, not one below it
      {"C:\\empty", "C:\\empty\\", {}},
      {"\\", "C:\\", {"a.txt", "docs", "empty"}},
      {"C:\\docs\\..\\", "C:\\docs\\..\\", {}},
      {"C:\\..\\", "C:\\..\\", {}},
      {"C:\\..\\..\\etc\\", "C:\\..\\..\\etc\\", {}},
      {"[\\]docs\\", "C:\\[\\]docs\\", {}},  // no brackets in this dialect
      {"C:\\" + std::string(300, 'x') + "\\", "C:\\[\\]docs\\", {}},  // too long: unchanged
  };
  for (const auto& step : steps) {
    EXPECT_EQ(List(step.request), std::make_pair(step.header, step.names)) << step.request;
  }
  const Fetched outside = Fetch("C:\\..\\outside.txt", false);
  EXPECT_EQ(outside.header.size, kFailed);
}

// The Java window sends names as they are typed: brackets and commas are part of them.
TEST_P(JavaFileTransferTest, NamesAreTakenAsTyped) {
  const std::string name = "C:\\docs\\a[1],b.txt";
  viewer_.Send(FileTransferMessage(8, 0, 3, Text(name + '\0'), {0, 0, 0, 0}));
  EXPECT_EQ(Next().payload, Text(name));
  viewer_.Send(FileTransferMessage(5, 0, 0, Text("abc")));
  viewer_.Send(FileTransferMessage(6, 0, 0, {}));
  const Fetched fetched = Fetch(name, true);  // handled after the end of the upload
  EXPECT_EQ(fetched.header.payload, Text(name));
  EXPECT_EQ(fetched.content, Text("abc"));
  EXPECT_EQ(testing::FileText(Root() + "/docs/a[1],b.txt"), "abc");
  viewer_.Send(FileTransferMessage(10, 1, 0, Text("C:\\[x]\0")));
  EXPECT_EQ(Next().size, 0u);
  EXPECT_TRUE(fs::is_directory(Root() + "/[x]"));
  viewer_.Send(FileTransferMessage(10, 4, 0, Text(name + '\0')));
  EXPECT_EQ(Next().size, 0u);
  EXPECT_FALSE(fs::exists(Root() + "/docs/a[1],b.txt"));
}

TEST_P(FileTransferTest, FetchesPlainAndCompressed) {
  const Fetched missing = Fetch("\\nothing.txt", false);
  EXPECT_EQ(missing.header.contentType, 4);
  EXPECT_EQ(missing.header.size, kFailed);
  EXPECT_EQ(missing.header.payload, kPlaceholder);
  EXPECT_EQ(missing.high, GetParam().afterRefusedHeader);
  EXPECT_TRUE(viewer_.NoPacketFor(300)) << "no end of file after a refusal";

  WriteFile(Root() + "/zero", {});
  const Fetched zero = Fetch(GetParam().rootAsSent + "zero", false);
  EXPECT_EQ(zero.header.size, 0u);
  EXPECT_EQ(zero.header.payload, Text(GetParam().rootInReply + "zero"));
  EXPECT_THAT(zero.high, ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(zero.rawBlocks + zero.compressedBlocks, 0);

  const Bytes content = MixedContent(1 << 20);
  WriteFile(Root() + "/docs/big.bin", content);
  const Fetched plain = Fetch("C:\\docs\\big.bin", false);
  EXPECT_EQ(plain.header.size, 1u << 20);
  EXPECT_EQ(plain.rawBlocks, 256);
  EXPECT_TRUE(plain.content == content);
  const Fetched packed = Fetch("\\docs\\big.bin", true);
  EXPECT_EQ(packed.compressedBlocks, 128) << "the text blocks shrink";
  EXPECT_EQ(packed.rawBlocks, 128) << "the noise blocks go raw";
  EXPECT_TRUE(packed.content == content);
}

TEST_P(FileTransferTest, UploadsEndedAndAborted) {
  viewer_.Send(FileTransferMessage(8, 0, 0, Text(GetParam().rootAsSent + "up.bin" + GetParam().offerTail),
                                   {0xCA, 0xFE, 0xBA, 0xBE}));
  Packet reply = Next();
  EXPECT_EQ(reply.contentType, 9);
  EXPECT_EQ(reply.size, 0xCAFEBABEu);
  EXPECT_EQ(reply.payload, Text(GetParam().rootInReply + "up.bin"));
  const Bytes first(3000, 'a');
  Bytes packed(compressBound(5000));
  uLongf packedSize = packed.size();
  const Bytes second(5000, 'b');
  ASSERT_EQ(compress(packed.data(), &packedSize, second.data(), second.size()), Z_OK);
  packed.resize(packedSize);
  viewer_.Send(FileTransferMessage(5, 0, 0, first));
  viewer_.Send(FileTransferMessage(5, 0, 1, packed));
  viewer_.Send(FileTransferMessage(6, 0, 0, {}));
  // Something to answer, so that the blocks are known to be handled.
  viewer_.Send(FileTransferMessage(1, 2, 0, {}));
  Next();
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(FileBytes(Root() + "/up.bin") == expected);

  viewer_.Send(FileTransferMessage(8, 0, 0, Text("\\cut.bin"), {0, 0, 0, 1}));
  EXPECT_EQ(Next().payload, Text("\\cut.bin")) << "an offer without a comma is all name";
  viewer_.Send(FileTransferMessage(5, 0, 0, first));
  viewer_.Send(FileTransferMessage(7, 2, 0, {}));
  reply = Next();
  EXPECT_EQ(reply.contentType, 14);
  EXPECT_EQ(reply.size, 1u);
  viewer_.Send(FileTransferMessage(5, 0, 0, first));  // parameter 2 only asked: still open
  viewer_.Send(FileTransferMessage(7, 0, 0, {}));
  viewer_.Send(FileTransferMessage(5, 0, 0, first));  // after the abort: dropped
  viewer_.Send(FileTransferMessage(1, 2, 0, {}));
  Next();
  EXPECT_EQ(FileBytes(Root() + "/cut.bin").size(), 6000u) << "what was written stays";
  EXPECT_TRUE(harness_.WaitForTrace("#VNCv3_6 <- AbortFileTransferMsg\n"));
  EXPECT_TRUE(harness_.WaitForTrace("#VNCv3_6 decompress data failed!\n"));

  for (const std::string& refused :
       {std::string("\\no folder\\x.bin"), std::string("\\..\\escape.bin"), GetParam().noName}) {
    viewer_.Send(FileTransferMessage(8, 0, 0, Text(refused), {0, 0, 0, 9}));
    reply = Next();
    EXPECT_EQ(reply.contentType, 9) << refused;
    EXPECT_EQ(reply.size, GetParam().refusedOfferSize) << refused;
    EXPECT_TRUE(reply.payload.empty()) << refused;
  }
  EXPECT_TRUE(harness_.WaitForTrace("#VNCv3_6 cannot create file!\n", 3));
  EXPECT_FALSE(fs::exists(harness_.directory + "/escape.bin"));
}

TEST_P(FileTransferTest, PathCommands) {
  // Create-directory and delete replies name what they concern where the dialect says so.
  const struct {
    std::uint16_t command;
    std::string payload;
    std::uint16_t reply;
    std::uint32_t size;
    Bytes replyPayload;
  } steps[] = {
      {1, "\\made", 4, 0, kPlaceholder},
      {1, "\\made", 4, kFailed, kPlaceholder},
      {1, "C:\\docs\\deeper", 4, 0, kPlaceholder},
      {4, "\\docs", 7, kFailed, {}},  // files only
      {4, "\\docs\\inner.bin", 7, 0, {}},
      {4, "\\docs\\inner.bin", 7, kFailed, {}},
      {5, "\\a.txt*\\made\\b.txt", 8, 0, kPlaceholder},  // current*new
      {5, "\\a.txt*\\c.txt", 8, kFailed, {}},
      {5, "[\\made\\b.txt]*[\\empty]", 8, kFailed, {}},  // the new name exists
      {9, "\\whatever", 0, 0, {}},
  };
  for (const auto& step : steps) {
    viewer_.Send(FileTransferMessage(10, step.command, 0, Text(step.payload + '\0')));
    if (step.reply == 0) {
      EXPECT_TRUE(viewer_.NoPacketFor(300)) << "no reply to command " << step.command;
      continue;
    }
    const Packet reply = Next();
    EXPECT_EQ(reply.contentType, 11) << step.payload;
    EXPECT_EQ(reply.parameter, step.reply) << step.payload;
    EXPECT_EQ(reply.size, step.size) << step.payload;
    const bool asked = GetParam().namedCommandReplies && (step.command == 1 || step.command == 4);
    EXPECT_EQ(reply.payload, asked ? Text(step.payload + '\0') : step.replyPayload) << step.payload;
  }
  EXPECT_TRUE(fs::is_directory(Root() + "/docs/deeper"));
  EXPECT_TRUE(fs::is_directory(Root() + "/made"));
  EXPECT_EQ(testing::FileText(Root() + "/made/b.txt"), "abc");
  EXPECT_FALSE(fs::exists(Root() + "/a.txt"));
}

TEST_P(FileTransferTest, AnEndOfFileMessageHasNoPayloadWhateverItsLength) {
  Bytes messages = FileTransferMessage(6, 0, 0, {});
  messages[11] = 5;  // length 5, but nothing follows: the next message comes at once
  const Bytes driveList = FileTransferMessage(1, 2, 0, {});
  messages.insert(messages.end(), driveList.begin(), driveList.end());
  viewer_.Send(messages);
  EXPECT_EQ(Next().parameter, 3);
}

TEST_P(FileTransferTest, AnOverlongPayloadClosesThatViewerOnly) {
  FileTransferClient other;
  ASSERT_TRUE(other.Open(harness_.port()));
  viewer_.Send(Bytes{7, 1, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(viewer_.client().WaitForClose());
  EXPECT_TRUE(harness_.WaitForTrace("#VNC File transfer payload of 4294967295 bytes refused\n"));
  other.Send(FileTransferMessage(1, 2, 0, {}));
  EXPECT_EQ(other.ReadPacket()->parameter, 3);
}

// The rest of a message that has begun must come in time; a viewer that is quiet between
// messages stays.
TEST_P(FileTransferTest, AViewerThatStallsInAMessageIsClosed) {
  const Bytes offer = FileTransferMessage(8, 0, 0, Text("\\late.bin"), {0, 0, 0, 1});
  const struct {
    const char* where;
    std::size_t sent;
  } stalls[] = {
      {"in the header", 5},
      {"in the payload", 12 + 4},
      {"before an offer's last 4 bytes", offer.size() - 4},
  };
  int closed = 0;
  for (const auto& stall : stalls) {
    FileTransferClient stalling;
    ASSERT_TRUE(stalling.Open(harness_.port()));
    stalling.Send(Bytes(offer.begin(), offer.begin() + static_cast<std::ptrdiff_t>(stall.sent)));
    EXPECT_TRUE(stalling.client().WaitForClose()) << stall.where;
    EXPECT_TRUE(harness_.WaitForTrace("#VNC File transfer message not completed in time\n", ++closed))
        << stall.where;
  }
  EXPECT_FALSE(fs::exists(Root() + "/late.bin"));
  viewer_.Send(FileTransferMessage(1, 2, 0, {}));
  EXPECT_EQ(Next().parameter, 3) << "the viewer that waited between messages is served";
}

TEST(FileTransferHandshake, A34ViewerWithAndWithoutThePassword) {
  server::ServerConfig config;
  config.security = server::kSecurityVncAuth;
  config.password = "secret";
  ServerHarness harness(config);
  FileTransferClient right;
  EXPECT_TRUE(right.Open(harness.port(), "secret"));
  testing::RfbClient wrong;
  ASSERT_TRUE(wrong.Connect(harness.port()));
  EXPECT_FALSE(wrong.HandshakePassword("guess", "RFB 003.004\n"));
  EXPECT_TRUE(wrong.WaitForClose());
  EXPECT_TRUE(harness.WaitForTrace("#38: Use protocol version 3.4 (UltraVNC)\n", 2));
}

TEST(FileTransferOn33, AMessageIsReadWholeAndDropped) {
  ServerHarness harness;
  testing::RfbClient viewer;
  ASSERT_TRUE(viewer.Connect(harness.port()));
  ASSERT_TRUE(viewer.HandshakeNone());
  // Its payload would be a key event and the start of a pointer event if it were not read.
  Bytes messages = FileTransferMessage(1, 1, 0, {4, 1, 0, 0, 0, 0, 0, 0x41, 5, 1});
  const Bytes offer = FileTransferMessage(8, 0, 0, Text("\\x"), {4, 1, 0, 0});
  messages.insert(messages.end(), offer.begin(), offer.end());
  ASSERT_TRUE(viewer.Send(messages));
  ASSERT_TRUE(viewer.SetPixelFormat(testing::kRgb565));
  EXPECT_TRUE(viewer.ReadUpdate(2)) << "the stream stays in step";
  EXPECT_TRUE(harness.input.Events().empty());
  EXPECT_FALSE(fs::exists(harness.directory + "/device/x"));
}

// Transfers while updates go out every 10 ms of a screen that keeps changing: every byte of
// the stream parses, and the files arrive whole.
TEST(FileTransferUnderUpdates, TwentyMebibytesEachWay) {
  server::ServerConfig config;
  config.ufreq = 10;
  ServerHarness harness(config, 64, 48);
  std::atomic<bool> painting{true};
  std::thread painter([&] {
    for (int seed = 0; painting; ++seed) {
      harness.display.Paint(testing::TestScreen(64, 48, seed));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::string root = harness.directory + "/device";
  fs::create_directories(root);
  const Bytes content = MixedContent(20 << 20);
  WriteFile(root + "/source.bin", content);
  FileTransferClient viewer;
  ASSERT_TRUE(viewer.Open(harness.port()));

  viewer.Send(FileTransferMessage(3, 0, 1, Text("\\source.bin")));
  std::optional<Packet> packet = viewer.ReadPacket();
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->size, content.size());
  ASSERT_TRUE(viewer.ReadRaw(4));
  Bytes fetched;
  for (packet = viewer.ReadPacket(); packet && packet->contentType == 5; packet = viewer.ReadPacket()) {
    if (packet->size == 1) {
      Bytes out(4096);
      uLongf length = out.size();
      ASSERT_EQ(uncompress(out.data(), &length, packet->payload.data(), packet->payload.size()), Z_OK);
      fetched.insert(fetched.end(), out.begin(), out.begin() + length);
    } else {
      fetched.insert(fetched.end(), packet->payload.begin(), packet->payload.end());
    }
  }
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->contentType, 6);
  EXPECT_TRUE(fetched == content);

  viewer.Send(FileTransferMessage(8, 0, 0, Text("\\copy.bin"), {0, 0, 0, 0}));
  ASSERT_TRUE(viewer.ReadPacket());
  for (std::size_t at = 0; at < content.size(); at += 4096) {
    ASSERT_TRUE(viewer.Send(FileTransferMessage(
        5, 0, 0, Bytes(content.begin() + at, content.begin() + std::min(content.size(), at + 4096)))));
  }
  viewer.Send(FileTransferMessage(6, 0, 0, {}));
  viewer.Send(FileTransferMessage(1, 2, 0, {}));
  ASSERT_TRUE(viewer.ReadPacket());
  EXPECT_TRUE(FileBytes(root + "/copy.bin") == content);
  EXPECT_GT(viewer.updatesSeen(), 6) << "updates went on during the transfers";
  painting = false;
  painter.join();
}

TEST(FileTransferBadViewers, VanishingMidTransferHarmsNobodyElse) {
  ServerHarness harness;
  const std::string root = harness.directory + "/device";
  fs::create_directories(root);
  WriteFile(root + "/big.bin", MixedContent(4 << 20));
  FileTransferClient other;
  ASSERT_TRUE(other.Open(harness.port()));
  {
    FileTransferClient fetching;
    ASSERT_TRUE(fetching.Open(harness.port()));
    fetching.Send(FileTransferMessage(3, 0, 0, Text("\\big.bin")));
  }
  {
    FileTransferClient uploading;
    ASSERT_TRUE(uploading.Open(harness.port()));
    uploading.Send(FileTransferMessage(8, 0, 0, Text("\\half.bin"), {0, 0, 0, 0}));
    ASSERT_TRUE(uploading.ReadPacket());
    uploading.Send(FileTransferMessage(5, 0, 0, Bytes(1000, 'h')));
    Bytes notZlib(100, 0xEE);
    uploading.Send(FileTransferMessage(5, 0, 1, notZlib));
  }
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return harness.server.ConnectionCount() == 1; }));
  EXPECT_EQ(FileBytes(root + "/half.bin").size(), 1000u) << "what was written stays";
  EXPECT_TRUE(harness.WaitForTrace("#VNCv3_6 decompress data failed!\n"));
  other.Send(FileTransferMessage(1, 2, 0, {}));
  const std::optional<Packet> reply = other.ReadPacket();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->parameter, 3);
}

// A viewer's socket that fails in the middle of an update, a listing or a fetch: that viewer
// is closed, the fetched file let go, and another viewer is served as before.
TEST(FileTransferBadViewers, ASocketThatFailsMidMessageClosesThatViewerAlone) {
  struct Case {
    const char* name;
    std::size_t failedSend;  // the length of the send that fails
    bool orLonger;
    Bytes request;
  };
  const Case cases[] = {
      // A whole Raw update goes out in one send; nothing else is that long.
      {"update", 240 * 320 * 2, true, {}},
      // One directory record: 320 bytes behind the 12-byte packet header.
      {"listing", 12 + 320, false, FileTransferMessage(1, 1, 0, Text("C:\\"))},
      // One uncompressed 4 KiB block of the file.
      {"fetch", 12 + 4096, false, FileTransferMessage(3, 0, 0, Text("\\big.bin"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server::ServerConfig config;
    config.encoding = encoding::kEncodingRaw;
    ServerHarness harness(config);
    const std::string root = harness.directory + "/device";
    fs::create_directories(root + "/folder");
    WriteFile(root + "/big.bin", MixedContent(1 << 20));
    harness.network.FailNextSend(c.failedSend, c.orLonger);
    FileTransferClient failing;
    ASSERT_TRUE(failing.Open(harness.port()));
    if (!c.request.empty()) failing.Send(c.request);
    EXPECT_TRUE(failing.client().WaitForClose()) << "its socket failed";
    EXPECT_FALSE(harness.network.FailurePending());
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return harness.server.ConnectionCount() == 0; }));
    EXPECT_EQ(FileBytes(root + "/big.bin").size(), 1u << 20);

    FileTransferClient other;
    ASSERT_TRUE(other.Open(harness.port()));
    other.Send(FileTransferMessage(1, 1, 0, Text("C:\\")));
    const std::optional<Packet> header = other.ReadPacket();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->parameter, 1);
    // The file is not held by a fetch that ended: it can be offered, so written.
    other.Send(FileTransferMessage(8, 0, 0, Text("\\big.bin"), {0, 0, 0, 0}));
    std::optional<Packet> reply = other.ReadPacket();
    while (reply && reply->contentType != 9) reply = other.ReadPacket();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, Text("\\big.bin")) << "offer accepted";
  }
}

// An upload onto a device whose storage fills up: the part that fitted is not left behind to
// pass for the file.
TEST(FileTransferBadViewers, AnUploadThatDoesNotFitLeavesNoFile) {
  ServerHarness harness;
  const std::string root = harness.directory + "/device";
  fs::create_directories(root);
  if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  const struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{root};
  FileTransferClient viewer;
  ASSERT_TRUE(viewer.Open(harness.port()));
  viewer.Send(FileTransferMessage(8, 0, 0, Text("\\big.bin"), {0, 0, 0, 0}));
  ASSERT_EQ(viewer.ReadPacket()->payload, Text("\\big.bin"));
  const Bytes content = MixedContent(2 << 20);
  for (std::size_t at = 0; at < content.size(); at += 4096) {
    ASSERT_TRUE(viewer.Send(FileTransferMessage(
        5, 0, 0, Bytes(content.begin() + at, content.begin() + at + 4096))));
  }
  viewer.Send(FileTransferMessage(6, 0, 0, {}));
  viewer.Send(FileTransferMessage(1, 2, 0, {}));
  ASSERT_TRUE(viewer.ReadPacket());
  EXPECT_FALSE(fs::exists(root + "/big.bin"));
  EXPECT_TRUE(harness.WaitForTrace("#VNCv3_6 write to file failed!\n"));
  EXPECT_TRUE(harness.WaitForTrace("#VNCv3_6 incomplete file removed\n"));
}

// What another viewer's requests on a file get: an offer, a delete, a rename, then a fetch
// (left at its header: the viewer goes).
struct Answers {
  Packet offer, remove, rename, fetch;
};
Answers Ask(std::uint16_t port, const std::string& name) {
  FileTransferClient other;
  EXPECT_TRUE(other.Open(port));
  Answers answers;
  const auto ask = [&](const Bytes& message, Packet& answer) {
    other.Send(message);
    answer = other.ReadPacket().value_or(Packet{});
  };
  ask(FileTransferMessage(8, 0, 0, Text(name), {0, 0, 0, 1}), answers.offer);
  ask(FileTransferMessage(10, 4, 0, Text(name + '\0')), answers.remove);
  ask(FileTransferMessage(10, 5, 0, Text(name + "*\\renamed.bin")), answers.rename);
  ask(FileTransferMessage(3, 0, 0, Text(name)), answers.fetch);
  return answers;
}

// A file one viewer uploads or fetches is refused to the others as the device refuses it,
// under any of its names, with the usual refusals.
TEST(FileTransferSharing, AFileInUseIsRefusedToOtherViewers) {
  ServerHarness harness;
  const std::string root = harness.directory + "/device";
  fs::create_directories(root);
  WriteFile(root + "/shared.bin", Text("old"));
  fs::create_hard_link(root + "/shared.bin", root + "/alias.bin");
  const auto expectRefused = [](const Answers& answers) {
    EXPECT_EQ(answers.offer.contentType, 9);
    EXPECT_EQ(answers.offer.size, 0u);
    EXPECT_TRUE(answers.offer.payload.empty());
    EXPECT_EQ(answers.remove.parameter, 7);
    EXPECT_EQ(answers.remove.size, kFailed);
    EXPECT_EQ(answers.rename.parameter, 8);
    EXPECT_EQ(answers.rename.size, kFailed);
    EXPECT_TRUE(answers.rename.payload.empty());
  };

  FileTransferClient uploader;
  ASSERT_TRUE(uploader.Open(harness.port()));
  uploader.Send(FileTransferMessage(8, 0, 0, Text("\\shared.bin"), {0, 0, 0, 1}));
  ASSERT_EQ(uploader.ReadPacket()->payload, Text("\\shared.bin"));
  uploader.Send(FileTransferMessage(5, 0, 0, Text("first ")));
  for (const char* name : {"\\shared.bin", "[\\]alias.bin"}) {
    SCOPED_TRACE(name);
    const Answers answers = Ask(harness.port(), name);
    expectRefused(answers);
    EXPECT_EQ(answers.fetch.size, kFailed) << "nobody fetches half an upload";
    EXPECT_EQ(answers.fetch.payload, kPlaceholder);
  }
  uploader.Send(FileTransferMessage(5, 0, 0, Text("second")));
  uploader.Send(FileTransferMessage(6, 0, 0, {}));
  uploader.Send(FileTransferMessage(1, 2, 0, {}));
  ASSERT_TRUE(uploader.ReadPacket());
  EXPECT_EQ(testing::FileText(root + "/alias.bin"), "first second");

  std::ofstream(root + "/huge.bin").close();
  fs::resize_file(root + "/huge.bin", std::uint64_t{16} << 30);
  FileTransferClient fetcher;  // reads the header and no more: its fetch stays under way
  ASSERT_TRUE(fetcher.Open(harness.port()));
  fetcher.Send(FileTransferMessage(3, 0, 0, Text("\\huge.bin")));
  ASSERT_EQ(fetcher.ReadPacket()->contentType, 4);
  const Answers answers = Ask(harness.port(), "\\huge.bin");
  expectRefused(answers);
  EXPECT_EQ(answers.fetch.size, 0u) << "fetches share a file";
  EXPECT_EQ(answers.fetch.payload, Text("\\huge.bin"));
  EXPECT_EQ(fs::file_size(root + "/huge.bin"), std::uint64_t{16} << 30);
}

// Whether this process holds a descriptor open on the file: the server runs in it.
bool HeldOpen(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", error)) {
    if (fs::read_symlink(fd.path(), error) == target) return true;
  }
  return false;
}

// A fetch whose viewer left ends there: compressing the rest of a file this size for nobody
// would hold the connection's thread for minutes.
TEST(FileTransferBadViewers, AFetchEndsWhenItsViewerLeaves) {
  ServerHarness harness;
  const std::string root = harness.directory + "/device";
  fs::create_directories(root);
  std::ofstream(root + "/huge.bin").close();
  fs::resize_file(root + "/huge.bin", std::uint64_t{16} << 30);  // sparse: no disk used
  {
    FileTransferClient fetching;
    ASSERT_TRUE(fetching.Open(harness.port()));
    fetching.Send(FileTransferMessage(3, 0, 1, Text("\\huge.bin")));
    const std::optional<Packet> header = fetching.ReadPacket();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->contentType, 4);
    EXPECT_TRUE(HeldOpen(root + "/huge.bin")) << "the fetch is under way";
  }
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return !HeldOpen(root + "/huge.bin"); }));
}

}  // namespace
}  // namespace lanternix
