// A Windows program for tests: reads this session's screen through the capture sources and
// drives its input through the viewers' injectors, as the server does, over OpenWin32Screen.
//   screen_probe capture TRACE-FILE FRAME-PREFIX
//     tries the raw framebuffer, DirectDraw and GDI sources with the trace on in TRACE-FILE;
//     prints "<source> WIDTH HEIGHT" for each that starts, "<source> none" for the others,
//     and writes each frame (RGB565, top row first) to FRAME-PREFIX.<source>.
//   screen_probe input COMMAND...
//     key:KEYSYM:DOWN     a viewer's key event (DOWN 1 pressed, 0 released)
//     pointer:MASK:X:Y    a viewer's pointer event on a screen of the system's size
//     state:VK            prints "state VK BITS" (both hex) from GetAsyncKeyState
//     cursor              prints "cursor X Y", where the pointer is
//   Numbers are C literals: 0x61 or 97.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/dev_cpy_frame_buffer.h"
#include "capture/direct_draw_frame_buffer.h"
#include "capture/raw_frame_buffer.h"
#include "input/keyboard_injector.h"
#include "input/pointer_injector.h"
#include "platform/trace_log.h"
#include "platform/win32/win32_screen.h"
#include "platform/win32/windows_api.h"

using namespace lanternix;

namespace {

bool Capture(capture::FrameBuffer& source, const char* name, const std::string& prefix) {
  if (!source.Init(nullptr)) {
    std::printf("%s none\n", name);
    return true;
  }
  const std::uint8_t* frame = nullptr;
  source.GetFrame(frame);
  if (frame == nullptr) return false;
  std::printf("%s %d %d\n", name, source.width, source.height);
  std::FILE* file = std::fopen((prefix + "." + name).c_str(), "wb");
  if (file == nullptr) return false;
  const std::size_t pixels = static_cast<std::size_t>(source.width) * source.height;
  const bool written = std::fwrite(frame, 2, pixels, file) == pixels;
  return std::fclose(file) == 0 && written;
}

int CaptureAll(platform::Win32Screen& screen, const std::string& tracePath,
               const std::string& prefix) {
  platform::TraceLog trace(tracePath);
  trace.SetSwitch(true);
  if (!trace.Open()) return 1;
  capture::RawFrameBuffer raw(*screen.rawFrameBuffer, trace);
  capture::DirectDrawFrameBuffer directDraw(*screen.directDraw, trace);
  capture::DevCpyFrameBuffer gdi(*screen.gdi, trace);
  const bool captured = Capture(raw, "raw", prefix) && Capture(directDraw, "ddraw", prefix) &&
                        Capture(gdi, "gdi", prefix);
  trace.Flush();
  return captured ? 0 : 1;
}

// The command's fields after its name; false when there are not count.
bool Fields(const std::string& command, std::size_t count, std::vector<unsigned long>& fields) {
  fields.clear();
  std::size_t at = command.find(':');
  while (at != std::string::npos) {
    const std::size_t next = command.find(':', at + 1);
    fields.push_back(std::strtoul(command.substr(at + 1, next - at - 1).c_str(), nullptr, 0));
    at = next;
  }
  return fields.size() == count;
}

int Input(platform::Win32Screen& screen, int count, char** commands) {
  input::KeyboardInjector keyboard(*screen.input);
  input::PointerInjector pointer(*screen.input);
  const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
  std::vector<unsigned long> f;
  for (int i = 0; i < count; ++i) {
    const std::string command = commands[i];
    const std::string name = command.substr(0, command.find(':'));
    if (name == "key" && Fields(command, 2, f)) {
      keyboard.InjectKey(static_cast<std::uint32_t>(f[0]), f[1] != 0);
    } else if (name == "pointer" && Fields(command, 3, f)) {
      pointer.InjectPointer(static_cast<std::uint8_t>(f[0]), static_cast<std::uint16_t>(f[1]),
                            static_cast<std::uint16_t>(f[2]), width, height);
    } else if (name == "state" && Fields(command, 1, f)) {
      std::printf("state %02lx %04x\n", f[0],
                  screen.input->GetAsyncKeyState(static_cast<int>(f[0])));
    } else if (command == "cursor") {
      POINT at{};
      ::GetCursorPos(&at);
      std::printf("cursor %ld %ld\n", at.x, at.y);
    } else {
      std::fprintf(stderr, "screen_probe: no such command: %s\n", command.c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::_setmode(::_fileno(stdout), _O_BINARY);  // lines end in \n alone, as on the test's side
  platform::Win32Screen screen = platform::OpenWin32Screen();
  const std::string mode = argc > 1 ? argv[1] : "";
  int result = 2;
  if (mode == "capture" && argc == 4) {
    result = CaptureAll(screen, argv[2], argv[3]);
  } else if (mode == "input") {
    result = Input(screen, argc - 2, argv + 2);
  } else {
    std::fputs("usage: screen_probe capture TRACE-FILE FRAME-PREFIX | input COMMAND...\n", stderr);
  }
  std::fflush(stdout);
  return result;
}
