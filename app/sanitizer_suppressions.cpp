// Reports from inside system libraries that are not faults of ours, compiled into the program
// and the tests in sanitizer builds only, so that a clean stop ends with status 0 however the
// program is started:
// - fontconfig keeps its configuration and the patterns cairo asks it for in caches that
//   live until the process ends (LeakSanitizer);
// - cairo takes two of its internal locks in either order on its font fallback path
//   (ThreadSanitizer's lock-order check); it never holds them on two threads at once here;
// - when a lost X connection's handlers return instead of ending the process, as ours do,
//   Xlib's locking (in libX11 and in the extensions built on it, libXext) releases the
//   display's lock a second time on the way out of the failed call (ThreadSanitizer);
// - GLib's, GIO's and fontconfig's worker threads (the GTK desktop's) synchronise in ways
//   ThreadSanitizer cannot see; only what those libraries themselves call goes unchecked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
  return "deadlock:libcairo.so\nmutex:libX11.so\nmutex:libXext.so\n"
         "called_from_lib:libglib-2.0.so\ncalled_from_lib:libgio-2.0.so\n"
         "called_from_lib:libfontconfig.so\n";
}
