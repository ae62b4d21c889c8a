#pragma once
// The Content-Type a browser needs for a file the web page serves, by its extension: module
// scripts load only as JavaScript, and every answer is sent with "nosniff".
#include <string_view>

namespace lanternix::web {

std::string_view ContentType(std::string_view path);

}  // namespace lanternix::web
