/*
 * Injects keyboard and pointer events through XTEST and answers key-state queries from the
 * display's keymap. Open loads libX11 through XLibrary and libXtst with dlopen, resolves the
 * needed calls, opens a dedicated XConnection, checks for XTEST and records the root size once.
 * Each event call takes mutex_, does nothing when the connection is broken, and flushes after its
 * fake events so they reach the server at once. Connection owns the libXtst handle and the
 * display, and tears the display down first.
 */
#include "platform/x11/xtest_input.h"

#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include "platform/keys/absolute_position.h"
#include "platform/keys/pc_scan_codes.h"
#include "platform/keys/vk_keysyms.h"
#include "platform/virtual_keys.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_library.h"

namespace lanternix::platform {

namespace {

// X numbers the left button 1 and the right one 3.
constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;

// Looks the name up in the handle and stores the result in function, returning false when it is
// absent. dlsym on a library handle also searches that library's dependencies, which is how the
// libX11 calls are found through libXtst.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

struct XTestInput::Connection {
  ~Connection() {
    x.reset();  // the display goes before the library that extended it
    if (xtst != nullptr) dlclose(xtst);
  }

  // libXtst's calls, and the libX11 calls that XLibrary does not carry, which are found
  // through libXtst's own dependency on libX11; the name of the first missing one.
  const char* ResolveAll() {
    if (!Resolve(xtst, "XTestQueryExtension", queryExtension)) return "XTestQueryExtension";
    if (!Resolve(xtst, "XTestFakeKeyEvent", fakeKeyEvent)) return "XTestFakeKeyEvent";
    if (!Resolve(xtst, "XTestFakeButtonEvent", fakeButtonEvent)) return "XTestFakeButtonEvent";
    if (!Resolve(xtst, "XTestFakeMotionEvent", fakeMotionEvent)) return "XTestFakeMotionEvent";
    if (!Resolve(xtst, "XKeysymToKeycode", keysymToKeycode)) return "XKeysymToKeycode";
    if (!Resolve(xtst, "XQueryKeymap", queryKeymap)) return "XQueryKeymap";
    if (!Resolve(xtst, "XFlush", flush)) return "XFlush";
    return nullptr;
  }

  // The display's keycode for a keysym; 0 when its keymap has none.
  KeyCode KeycodeOf(std::uint32_t keysym) {
    // Keysym 0 means the virtual key has no keysym, so it gives the no-keycode answer without
    // calling into Xlib.
    return keysym == 0 ? 0 : keysymToKeycode(x->Get(), keysym);
  }

  std::shared_ptr<XConnection> x;
  void* xtst = nullptr;
  // Root size taken once at Open; absolute pointer positions are scaled to it.
  unsigned width = 0;
  unsigned height = 0;

  decltype(&XTestQueryExtension) queryExtension = nullptr;
  decltype(&XTestFakeKeyEvent) fakeKeyEvent = nullptr;
  decltype(&XTestFakeButtonEvent) fakeButtonEvent = nullptr;
  decltype(&XTestFakeMotionEvent) fakeMotionEvent = nullptr;
  decltype(&XKeysymToKeycode) keysymToKeycode = nullptr;
  decltype(&XQueryKeymap) queryKeymap = nullptr;
  decltype(&XFlush) flush = nullptr;
};

std::unique_ptr<XTestInput> XTestInput::Open(const std::string& displayName, std::string& problem,
                                             const XTestLibraries& libraries) {
  std::shared_ptr<const XLibrary> library = XLibrary::Load(XLibraryNames{libraries.x11});
  if (!library) {
    problem = std::string(libraries.x11) + " could not be loaded";
    return nullptr;
  }
  auto connection = std::make_unique<Connection>();
  // Kept mapped, as libX11 is: the display holds hooks into the extension's code.
  connection->xtst = dlopen(libraries.xtst, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (connection->xtst == nullptr) {
    problem = std::string(libraries.xtst) + " could not be loaded";
    return nullptr;
  }
  // Every call is resolved before the display is opened, so a missing one costs no connection.
  if (const char* missing = connection->ResolveAll()) {
    problem = std::string(missing) + " is missing from the X libraries";
    return nullptr;
  }
  connection->x = XConnection::Open(library, displayName);
  if (!connection->x) {
    // An empty name is reported as the DISPLAY variable, which then names the display.
    problem = "the X display " +
              (displayName.empty() ? std::string("named by DISPLAY") : displayName) +
              " could not be opened";
    return nullptr;
  }
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Only the presence of XTEST matters; the returned version numbers are not checked.
  if (!connection->queryExtension(connection->x->Get(), &eventBase, &errorBase, &major, &minor)) {
    problem = "the X display has no XTEST extension";
    return nullptr;
  }
  unsigned depth = 0;
  if (!connection->x->RootGeometry(connection->width, connection->height, depth)) {
    problem = "the X display's screen size could not be had";
    return nullptr;
  }
  return std::unique_ptr<XTestInput>(new XTestInput(std::move(connection)));
}

XTestInput::XTestInput(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

XTestInput::~XTestInput() = default;

void XTestInput::KeybdEvent(std::uint8_t virtualKey, std::uint8_t, std::uint32_t flags) {
  std::lock_guard lock(mutex_);
  Connection& c = *connection_;
  if (c.x->Broken()) return;
  // The scan code argument is ignored: the key is found only through its keysym in the display's
  // keymap, and a key the keymap lacks is dropped.
  const KeyCode keycode = c.KeycodeOf(VirtualKeyToKeysym(virtualKey));
  if (keycode == 0) return;
  // kKeyEventKeyUp releases the key and any other flags press it; CurrentTime lets the server
  // stamp the event.
  c.fakeKeyEvent(c.x->Get(), keycode, (flags & kKeyEventKeyUp) ? False : True, CurrentTime);
  c.flush(c.x->Get());
}

std::uint32_t XTestInput::MapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
  return PcMapVirtualKey(code, mapType);
}

std::uint16_t XTestInput::GetAsyncKeyState(int virtualKey) {
  // Values outside 0..255 are not virtual keys and read as up.
  if (virtualKey < 0 || virtualKey > 0xFF) return 0;
  const vk::KeyPair keys = vk::KeysReportedBy(static_cast<std::uint8_t>(virtualKey));
  std::lock_guard lock(mutex_);
  Connection& c = *connection_;
  if (c.x->Broken()) return 0;
  // XQueryKeymap fills 32 bytes, one bit per keycode from 0 to 255.
  char keymap[32] = {};
  c.queryKeymap(c.x->Get(), keymap);
  for (std::uint8_t key : {keys.first, keys.second}) {
    const KeyCode keycode = c.KeycodeOf(VirtualKeyToKeysym(key));
    // Keycode 38 is bit 6 of byte 4. Either of the two keys reported for the virtual key counts as
    // down.
    if (keycode != 0 && (keymap[keycode / 8] >> (keycode % 8)) & 1) return kKeyStateDown;
  }
  return 0;
}

void XTestInput::MouseEvent(std::uint32_t flags, std::uint32_t dx, std::uint32_t dy) {
  std::lock_guard lock(mutex_);
  Connection& c = *connection_;
  if (c.x->Broken()) return;
  // Only absolute positions move the pointer. The move is sent before the buttons, so a click sent
  // with it lands at the new spot.
  if (flags & kMouseAbsolute) {
    c.fakeMotionEvent(c.x->Get(), c.x->Library().defaultScreen(c.x->Get()),
                      AbsoluteToPixel(dx, static_cast<int>(c.width)),
                      AbsoluteToPixel(dy, static_cast<int>(c.height)), CurrentTime);
  }
  const struct {
    std::uint32_t flag;
    unsigned button;
    Bool press;
  } kButtons[] = {{kMouseLeftDown, kLeftButton, True},
                  {kMouseLeftUp, kLeftButton, False},
                  {kMouseRightDown, kRightButton, True},
                  {kMouseRightUp, kRightButton, False}};
  for (const auto& b : kButtons) {
    if (flags & b.flag) c.fakeButtonEvent(c.x->Get(), b.button, b.press, CurrentTime);
  }
  // One flush sends the motion and all button events together.
  c.flush(c.x->Get());
}

}  // namespace lanternix::platform
