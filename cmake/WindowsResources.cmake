# windows_resources(target): the program's resource script (platform/win32/lanternix.rc) built
# into target, with the icons and the logo it names converted at build time by ImageMagick from
# the pictures in app/resources (which app/resources/draw-pictures draws).
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)

function(windows_resources target)
  set(folder ${CMAKE_SOURCE_DIR}/app/resources)
  # One folder per target: two targets' rules never make the same file.
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-pictures)
  set(made)
  foreach(icon 111 112 113)
    # Every size drawn (111-16.png beside 111.png) goes into the one icon.
    file(GLOB sizes CONFIGURE_DEPENDS ${folder}/${icon}-*.png)
    add_custom_command(
      OUTPUT ${out}/${icon}.ico
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${IMAGEMAGICK_CONVERT} ${sizes} ${folder}/${icon}.png ${out}/${icon}.ico
      DEPENDS ${sizes} ${folder}/${icon}.png)
    list(APPEND made ${out}/${icon}.ico)
  endforeach()
  # Uncompressed: a bitmap resource's reader need not know run-length coding.
  add_custom_command(
    OUTPUT ${out}/120.bmp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${IMAGEMAGICK_CONVERT} ${folder}/120.png -compress none BMP3:${out}/120.bmp
    DEPENDS ${folder}/120.png)
  list(APPEND made ${out}/120.bmp)
  add_custom_target(${target}_pictures DEPENDS ${made})
  add_dependencies(${target} ${target}_pictures)
  set(script ${CMAKE_SOURCE_DIR}/platform/win32/lanternix.rc)
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${made})
  target_sources(${target} PRIVATE ${script})
  target_include_directories(${target} PRIVATE ${out})
endfunction()
