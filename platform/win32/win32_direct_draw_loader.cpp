/*
 * Loads ddraw.dll on request and looks up DirectDrawCreate by name. The returned entry creates a
 * DirectDraw object and wraps it. The library stays loaded while its module object lives and is
 * freed by its destructor.
 */
#include "platform/win32/win32_direct_draw_loader.h"

#include "platform/win32/windows_api.h"
#include <ddraw.h>

#include "platform/win32/win32_direct_draw.h"

namespace lanternix::platform {

namespace {

using DirectDrawCreateFunction = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

class Win32DirectDrawModule : public DirectDrawModule {
 public:
  explicit Win32DirectDrawModule(HMODULE module) : module_(module) {}
  ~Win32DirectDrawModule() override { ::FreeLibrary(module_); }
  Win32DirectDrawModule(const Win32DirectDrawModule&) = delete;
  Win32DirectDrawModule& operator=(const Win32DirectDrawModule&) = delete;

  DirectDrawCreateEntry FindDirectDrawCreate() override {
    const auto create = reinterpret_cast<DirectDrawCreateFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "DirectDrawCreate")));
    // A library without the export gives an empty entry, which the caller must test.
    if (create == nullptr) return {};
    // The lambda copies only the function pointer, not the module. It must be called while the
    // module object still holds the library.
    return [create](std::unique_ptr<DirectDraw>& directDraw) -> HResult {
      IDirectDraw* created = nullptr;
      const HRESULT result = create(nullptr, &created, nullptr);
      if (FAILED(result)) return result;
      if (created == nullptr) return kEFail;
      directDraw = std::make_unique<Win32DirectDraw>(created);
      return kDdOk;
    };
  }

 private:
  HMODULE module_;
};

}  // namespace

std::unique_ptr<DirectDrawModule> Win32DirectDrawLoader::Load() {
  HMODULE module = ::LoadLibraryW(L"ddraw.dll");
  if (module == nullptr) return nullptr;
  return std::make_unique<Win32DirectDrawModule>(module);
}

}  // namespace lanternix::platform
