/*
 * Tests the shell that starts the program: a later start only asks the running one, stored
 * settings become the served host, the form's buttons save, trace, reopen and shut down, and
 * failures of the desktop or the store are shown or reported. ShellTest runs WinMain on a thread
 * of its own, and its helpers touch the fake UI only inside ui_.Run, so they see what the message
 * loop has already done. The server factory handed to the shell records the host settings it gets
 * and publishes its server through an atomic that the test thread waits on.
 */
#include "app/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "app/configuration.h"
#include "app/settings_template.h"
#include "app/stored_text.h"
#include "fakes/fake_direct_draw.h"
#include "fakes/fake_display.h"
#include "fakes/fake_gdi.h"
#include "fakes/memory_registry.h"
#include "fakes/recording_input.h"
#include "fakes/recording_shell_ui.h"
#include "platform/linux/os_random.h"
#include "platform/linux/posix_network.h"
#include "platform/linux/rooted_file_system.h"
#include "platform/text.h"
#include "support/rfb_client.h"
#include "support/scratch.h"
#include "support/server_harness.h"
#include "support/trace_file.h"

namespace lanternix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServerHarness;

// Claim answers whatever the test puts in claim, and Listen keeps the callback so a test can act
// as a later start by calling request.
class FakeInstance : public platform::SingleInstance {
 public:
  platform::InstanceClaim Claim() override { return claim; }
  void Listen(std::function<void()> onRequest) override { request = std::move(onRequest); }

  platform::InstanceClaim claim = platform::InstanceClaim::kFirst;
  // Empty until the shell calls Listen; calling an empty std::function throws
  // std::bad_function_call.
  std::function<void()> request;  // what a later start would call
};

// The shell running its message loop on a thread of its own, over fakes and a real server on a
// free loopback port.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest() : display_(240, 320), directDraw_(240, 320) { directDraw_.SetLibraryPresent(false); }
  // A loop still running is asked to shut down through Post and then joined; destroying a joinable
  // std::thread would call std::terminate.
  ~ShellTest() override {
    if (gui_.joinable()) {
      ui_.Post([this] { shell_.Shutdown(); });
      gui_.join();
    }
  }

  void Launch() {
    // The promise carries WinMain's return value; its future is fetched only once, by the test
    // that ends the loop.
    gui_ = std::thread([this] { exitCode_.set_value(shell_.WinMain()); });
  }
  // The server's port once the shell has reached its message loop (so everything it does
  // before is done and visible here).
  std::uint16_t Port() {
    // Returns 0 if no server appears within WaitUntil's time; the empty ui_.Run then waits until
    // the loop has taken a task, so the startup work is finished.
    if (!ServerHarness::WaitUntil([this] { return server_.load() != nullptr; })) return 0;
    const std::uint16_t port = server_.load()->WaitUntilListening(std::chrono::seconds(5));
    ui_.Run([] {});
    return port;
  }
  std::vector<std::string> Icons() {
    std::vector<std::string> icons;
    ui_.Run([&] { icons = ui_.icons; });
    return icons;
  }
  void Click(int id) {
    ui_.Run([&] {
      // A fatal assertion inside the lambda returns only from the lambda, not from Click or the
      // test.
      ASSERT_NE(ui_.form, nullptr);
      ui_.form->Click(id);
    });
  }
  bool FormVisible() {
    bool visible = false;
    ui_.Run([&] { visible = ui_.form != nullptr && ui_.form->visible; });
    return visible;
  }
  std::string TracePath() { return scratch_ / "lanternix2.txt"; }
  // The seven values as a save leaves them.
  void Store(int security, const std::string& password) {
    // operator[] creates the key when it is missing, so Store works on an empty registry; numbers
    // are written as wide decimal text and names and passwords as eight-bit text.
    auto& key = registry_.keys[app::kSettingsKey];
    const std::pair<const wchar_t*, app::StoredBytes> stored[] = {
        {L"ufreq", app::WideDecimal(40)},   {L"sname", app::EightBitText("Desk")},
        {L"port", app::WideDecimal(7)},     {L"security", app::WideDecimal(security)},
        {L"encoding", app::WideDecimal(0)}, {L"password", app::EightBitText(password)},
        {L"log", app::WideDecimal(1)}};
    for (const auto& [name, bytes] : stored) key[name] = {1, bytes};
  }
  std::wstring Notice() {
    std::wstring notice;
    ui_.Run([&] {
      // "(no form)" makes a failed expectation show that no form existed, rather than an empty
      // notice.
      notice = ui_.form == nullptr ? L"(no form)" : ui_.form->GetText(app::kIdNotice, 999);
    });
    return notice;
  }

  // Members are built in declaration order: scratch_ must exist before trace_ and files_ take
  // paths under it, and the fakes and server_ before shell_, whose factory uses them.
  testing::Scratch scratch_;
  testing::MemoryRegistry registry_;
  testing::RecordingShellUi ui_;
  FakeInstance instance_;
  platform::TraceLog trace_{TracePath()};
  testing::RecordingReport report_;
  testing::FakeDisplay display_;
  testing::RecordingInput input_;
  testing::FakeDirectDraw directDraw_;
  testing::FakeGdi gdi_;
  platform::PosixNetwork network_;
  platform::OsRandom random_;
  platform::RootedFileSystem files_{scratch_ / "device"};
  int portOverride_ = 0;  // any free port
  // Atomic because the factory stores it on the shell's thread while the test thread polls it.
  std::atomic<server::RfbServer*> server_{nullptr};
  app::HostSettings servedHost_;
  app::Shell shell_{app::ShellPlatform{ui_, registry_, instance_, trace_, report_}, [this](const app::HostSettings& host) {
                      servedHost_ = host;
                      auto server = std::make_unique<server::RfbServer>(
                          server::ServerPlatform{network_, random_, ui_, trace_, display_, input_,
                                                 directDraw_, gdi_, files_},
                          testing::TestTimeouts());
                      // Zero lets the server take any free port; one test sets an occupied port
                      // here before Launch.
                      server->SetPortOverride(portOverride_);
                      // Published before ownership moves into ServedScreen, so the raw pointer is
                      // the test's only handle on the server.
                      server_.store(server.get());
                      return app::ServedScreen{std::move(server), "test screen", scratch_ / "device",
                                               nullptr};
                    }};
  std::promise<int> exitCode_;
  std::thread gui_;
};

// WinMain runs on the test thread here, with no Launch, so the destructor finds nothing to join.
TEST_F(ShellTest, ALaterStartOnlyAsksTheRunningOne) {
  instance_.claim = platform::InstanceClaim::kAskedRunning;
  EXPECT_EQ(shell_.WinMain(), 0);
  EXPECT_EQ(server_.load(), nullptr);
  EXPECT_EQ(ui_.formsCreated, 0);
  EXPECT_TRUE(registry_.writes.empty());

  // The same shell is started again: an instance that does not answer ends with status 1 and a
  // message box.
  instance_.claim = platform::InstanceClaim::kNoAnswer;
  EXPECT_EQ(shell_.WinMain(), 1);
  EXPECT_THAT(ui_.Boxes(), ElementsAre(L"Lanternix: Lanternix is already running but does not answer"));
}

TEST_F(ShellTest, StartsWithTheStoredSettingsShowsTheFormAndFollowsTheViewers) {
  Store(server::kSecurityNone, "");
  // The host key's device value must reach the factory's HostSettings unchanged.
  registry_.keys[app::kHostKey][L"device"] = {1, app::EightBitText("virtual")};
  Launch();
  const std::uint16_t port = Port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(servedHost_.device, "virtual");
  EXPECT_TRUE(FormVisible());
  ui_.Run([&] { EXPECT_EQ(ui_.form->GetText(app::kIdName, 99), L"Desk"); });
  EXPECT_THAT(Icons(), ElementsAre("add 112"));

  {
    testing::RfbClient first, second;
    ASSERT_TRUE(first.Connect(port));
    const auto init = first.HandshakeNone();
    ASSERT_TRUE(init);
    EXPECT_EQ(init->name, "Desk");
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(second.HandshakeNone());
    // Three icon entries mean both viewers have been counted: one add with nothing connected, then
    // one change per viewer.
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return Icons().size() == 3; }));
    first.Disconnect();
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return server_.load()->ConnectionCount() == 1; }));
    // With one viewer left the icon is 113; once the block ends and the second client is destroyed
    // it goes back to 112.
    EXPECT_EQ(Icons().back(), "modify 113");
  }
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return Icons().back() == "modify 112"; }));
  trace_.Flush();
  // The trace has the icon change only because Store set "log" to 1.
  EXPECT_THAT(testing::FileText(TracePath()), HasSubstr("#ICON 113\n"));  // "log" was on
}

TEST_F(ShellTest, TheFormsButtons) {
  Launch();
  ASSERT_NE(Port(), 0);
  ASSERT_TRUE(FormVisible());

  // Save: the form's fields into the store.
  ui_.Run([&] { ui_.form->SetText(app::kIdName, L"Saved"); });
  Click(app::kIdSave);
  EXPECT_EQ(registry_.keys[app::kSettingsKey][L"sname"].data, app::EightBitText("Saved"));

  // log: switches the trace on (an empty file) and off again.
  Click(app::kIdLog);
  trace_.Write(L"#while on\n");
  Click(app::kIdLog);
  trace_.Write(L"#while off\n");
  EXPECT_EQ(testing::FileText(TracePath()), "#while on\n");

  // A request while the form is shown changes nothing; after OK it brings a new, filled form.
  instance_.request();
  ui_.Run([&] { EXPECT_EQ(ui_.formsCreated, 1); });
  Click(app::kIdOk);
  EXPECT_FALSE(FormVisible());
  instance_.request();
  ui_.Run([&] {
    EXPECT_EQ(ui_.formsCreated, 2);
    ASSERT_NE(ui_.form, nullptr);
    EXPECT_TRUE(ui_.form->visible);
    EXPECT_EQ(ui_.form->GetText(app::kIdName, 99), L"Saved");
  });

  // Shutdown: trace closed, icon removed, server stopped, loop ended with 0.
  Click(app::kIdShutdown);
  // Shutdown ends the loop, so join returns here and the destructor finds nothing to join.
  gui_.join();
  EXPECT_EQ(exitCode_.get_future().get(), 0);
  EXPECT_FALSE(server_.load()->IsRunning());
  EXPECT_EQ(ui_.icons.back(), "delete");
}

TEST_F(ShellTest, FailuresOfTheDesktopAreShownOrRetried) {
  // Images fail, giving a box; dialogs fail, so no form is made until a later request finds
  // dialogs working.
  ui_.failDialogs = true;
  ui_.failImages = true;
  Launch();
  ASSERT_NE(Port(), 0);
  EXPECT_THAT(ui_.Boxes(), ElementsAre(L"Lanternix: Image Loading failed"));
  // The flag is cleared inside ui_.Run so the loop's thread sees the change before the request.
  ui_.Run([&] { ui_.failDialogs = false; });
  instance_.request();
  EXPECT_TRUE(FormVisible()) << "a form that could not be made is tried again";
}

// A store that cannot be written: Save says so in its boxes, and the viewers are served on.
TEST_F(ShellTest, AStoreThatCannotBeWrittenIsSaidAndServingGoesOn) {
  Launch();
  const std::uint16_t port = Port();
  ASSERT_NE(port, 0);
  const struct {
    const char* what;
    std::function<void()> fail;
    const wchar_t* box;
  } cases[] = {
      {"the key", [&] { registry_.failCreate = true; },
       L"SaveConfiguration: Could not create registry key"},
      {"one value", [&] { registry_.failWriteOf = L"security"; },
       L"SaveConfiguration: Could not set security value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.Run([&] {
      // Both failure flags are reset before each case sets its own, so the value case is not
      // hidden by the key failure left from the case before.
      registry_.failCreate = false;
      registry_.failWriteOf.clear();
      c.fail();
    });
    Click(app::kIdSave);
    EXPECT_THAT(ui_.Boxes(), ::testing::Contains(std::wstring(c.box)));
    // A fresh viewer after every failed save must still finish its handshake.
    testing::RfbClient viewer;
    ASSERT_TRUE(viewer.Connect(port));
    EXPECT_TRUE(viewer.HandshakeNone()) << "still serving";
  }
}

// What could not be read may have been the password: nothing is served. A person sees why
// in the form; without one the program ends at once.
TEST_F(ShellTest, AStoreThatCannotBeReadWholeServesNothing) {
  Store(server::kSecurityVncAuth, "secret");
  // Removing one of the seven values makes the store incomplete; with VncAuth set, nothing may be
  // served, and headless WinMain returns 1.
  registry_.keys[app::kSettingsKey].erase(L"ufreq");
  EXPECT_EQ(shell_.WinMain(), 1);
  EXPECT_THAT(report_.Said(), HasSubstr("memory:Software\\Lanternix: lacks ufreq"));
  EXPECT_EQ(server_.load(), nullptr);
  EXPECT_EQ(ui_.formsCreated, 0);

  // The same shell is started again with a person present: the form shows the reason and the
  // security choice that was read.
  ui_.attended = true;
  Launch();
  EXPECT_TRUE(FormVisible());
  EXPECT_THAT(
      Notice(),
      HasSubstr(L"Nothing is served: settings file memory:Software\\Lanternix: lacks ufreq"));
  EXPECT_EQ(server_.load(), nullptr);
  ui_.Run(
      [&] { EXPECT_EQ(ui_.form->GetSelection(app::kIdSecurity), 1) << "what was read is shown"; });
}

// On a desktop the form says that nothing is served when the port is taken; headless, the
// program ends with status 1.
TEST_F(ShellTest, APortThatCannotBeListenedOnIsSaidInTheForm) {
  platform::PosixNetwork network;
  // A second network object binds port 0 and listens, holding a port that the server is then told
  // to use.
  const platform::SocketHandle taken = network.CreateTcpSocket();
  ASSERT_TRUE(network.Bind(taken, 0) && network.Listen(taken, 1));
  portOverride_ = network.LocalPort(taken);
  ui_.attended = true;
  Launch();
  EXPECT_TRUE(FormVisible());
  EXPECT_THAT(Notice(), HasSubstr(L"Nothing is served: nothing listens on TCP port "));
  network.Close(taken);
}

struct NoticeCase {
  int security;
  const char* password;
  const wchar_t* says;  // empty: nothing
};

class ShellNoticeTest : public ShellTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(ShellNoticeTest, TheFormSaysWhoCanGetInWithoutASecret) {
  Store(GetParam().security, GetParam().password);
  Launch();
  const std::uint16_t port = Port();
  ASSERT_NE(port, 0);
  const std::wstring notice = Notice();
  // An empty says means this case must leave the notice empty.
  if (*GetParam().says == 0) {
    EXPECT_EQ(notice, L"");
    return;
  }
  EXPECT_THAT(notice, HasSubstr(GetParam().says));
  // A warning names the port it opened and the served device path.
  EXPECT_THAT(notice, HasSubstr(std::to_wstring(port) + L" on any network interface"));
  EXPECT_THAT(notice, HasSubstr(platform::WidenLatin1(scratch_ / "device")));
}

// No security warns even with a password set; VncAuth with an empty password or "vespers" warns;
// any other password leaves the notice empty.
INSTANTIATE_TEST_SUITE_P(
    Passwords, ShellNoticeTest,
    ::testing::Values(NoticeCase{server::kSecurityNone, "secret",
                                 L"No password is asked: anyone who can reach port "},
                      NoticeCase{server::kSecurityVncAuth, "",
                                 L"The password is empty: anyone who can reach port "},
                      NoticeCase{server::kSecurityVncAuth, "vespers",
                                 L"The password is the built-in one"},
                      NoticeCase{server::kSecurityVncAuth, "secret", L""}));

}  // namespace
}  // namespace lanternix
