# Writes OUTPUT: one byte array per picture FOLDER/<id>.png, and per further size of it
# FOLDER/<id>-<size>.png, for the ids in IDS (separated by commas), and FindImage.
string(REPLACE "," ";" IDS "${IDS}")
set(arrays "")
set(cases "")
foreach(id IN LISTS IDS)
  file(GLOB sizes ${FOLDER}/${id}-*.png)
  list(SORT sizes)
  set(names "")
  set(index 0)
  foreach(picture ${FOLDER}/${id}.png ${sizes})
    file(READ ${picture} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "constexpr std::uint8_t kImage${id}_${index}[] = {${bytes}};\n")
    list(APPEND names "kImage${id}_${index}")
    math(EXPR index "${index} + 1")
  endforeach()
  string(REPLACE ";" ", " names "${names}")
  string(APPEND cases "    case ${id}: return {${names}};\n")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from the pictures in ${FOLDER}; do not edit.
#include \"app/image_resources.h\"

namespace lanternix::app {
namespace {
${arrays}}  // namespace

std::vector<std::span<const std::uint8_t>> FindImage(int id) {
  switch (id) {
${cases}    default: return {};
  }
}

}  // namespace lanternix::app
")
# Only a changed file is replaced, so that an unchanged picture rebuilds nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
