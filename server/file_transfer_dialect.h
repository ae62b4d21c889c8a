#pragma once
// How a viewer's file-transfer window expects the conversation to go. The device's own way is
// the built-in one; ssvnc's viewer starts a Java file-transfer window (relayed through the
// viewer itself) that reads a few replies differently. Every difference is one field here:
// the session consults the dialect it was given and never asks which one it is.
#include <cstdint>
#include <string_view>

namespace lanternix::server {

struct FileTransferDialect {
  std::string_view name;  // as the ftdialect host value spells it
  // The directory replies' parameters for each entry of a listing and for its end.
  std::uint16_t listingEntry;
  std::uint16_t listingEnd;
  // Folders are named in full both ways: a listing request is the folder itself ("C:\sub\"),
  // and the listing's header answers in the same form. Otherwise requests are "[current]sub\"
  // (or no ']' to go up) and the header is "[\sub\]".
  bool fullPaths;
  // Names come as the viewer typed them: no brackets to drop, no date after a comma.
  bool plainNames;
  // A refused file header is followed by 4 bytes, as a granted one is by the high half of the
  // size: the viewer reads them whatever the header says.
  bool bytesAfterRefusedHeader;
  // Create-directory and delete replies carry the name asked for, with its zero byte: the
  // viewer shows the name without its last character.
  bool namedCommandReplies;
  // A refused offer says so in its size (0xFFFFFFFF); otherwise the size is 0 and only the
  // empty name tells.
  bool refusedOfferFails;
};

inline constexpr FileTransferDialect kDeviceDialect{"device", 2,     21,    false,
                                                    false,    false, false, false};
inline constexpr FileTransferDialect kJavaDialect{"java", 1, 0, true, true, true, true, true};

// The dialect of that name; null for any other.
const FileTransferDialect* FindFileTransferDialect(std::string_view name);

}  // namespace lanternix::server
