# embed_resources(target folder id...): a library whose FindImage(id) (app/image_resources.h)
# returns the bytes of folder/<id>.png and of its other sizes folder/<id>-<size>.png, read at
# build time.
set(EMBED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_resources_script.cmake)

function(embed_resources target folder)
  set(ids ${ARGN})
  set(inputs)
  foreach(id IN LISTS ids)
    file(GLOB sizes CONFIGURE_DEPENDS ${folder}/${id}-*.png)
    list(APPEND inputs ${folder}/${id}.png ${sizes})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  # A list's semicolons would split the command line.
  string(REPLACE ";" "," id_text "${ids}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DIDS=${id_text} -DOUTPUT=${output}
            -P ${EMBED_RESOURCES_SCRIPT}
    DEPENDS ${inputs} ${EMBED_RESOURCES_SCRIPT}
    COMMENT "Embedding the program's pictures")
  add_library(${target} STATIC ${output})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
