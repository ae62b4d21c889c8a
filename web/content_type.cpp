/*
 * Maps a file path to a Content-Type by the extension of its last path segment, with
 * application/octet-stream for any unknown or missing extension.
 */
#include "web/content_type.h"

namespace lanternix::web {

std::string_view ContentType(std::string_view path) {
  static constexpr struct {
    std::string_view extension, type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},     {".json", "application/json"},
      {".svg", "image/svg+xml"},               {".png", "image/png"},
      {".ico", "image/x-icon"},                {".ttf", "font/ttf"},
      {".woff", "font/woff"},                  {".woff2", "font/woff2"},
      {".mp3", "audio/mpeg"},                  {".oga", "audio/ogg"},
      {".txt", "text/plain; charset=utf-8"},   {".md", "text/plain; charset=utf-8"},
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the name after the last slash is searched, so "/v1.2/README" has no dot and gets
  // octet-stream, while "/a/x.min.js" gives ".js".
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    for (const auto& entry : kTypes) {
      if (name.substr(dot) == entry.extension) return entry.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace lanternix::web
