# Installs the build into PREFIX and checks what a desktop and a service manager will look for:
# once for one user (--prefix ~/.local, with PREFIX/home as the home folder) and once, staged
# with DESTDIR, for the system (--prefix /usr).
file(REMOVE_RECURSE ${PREFIX})
set(home ${PREFIX}/home)
set(local ${home}/.local)

function(install_build prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "cmake --install --prefix ${prefix} failed")
  endif()
endfunction()

function(expect_files root)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${root}/${file})
      message(FATAL_ERROR "${root}/${file} is not installed")
    endif()
  endforeach()
endfunction()

install_build(${local})
expect_files(${local} bin/lanternix share/applications/lanternix.desktop
             share/icons/hicolor/48x48/apps/lanternix.png share/icons/hicolor/128x128/apps/lanternix.png
             share/systemd/user/lanternix.service)
file(READ ${local}/share/systemd/user/lanternix.service unit)
if(NOT unit MATCHES "\nExecStart=${local}/bin/lanternix\n")
  message(FATAL_ERROR "the unit does not start the installed program:\n${unit}")
endif()
file(READ ${local}/share/applications/lanternix.desktop entry)
if(NOT entry MATCHES "\nExec=lanternix\n" OR NOT entry MATCHES "\nIcon=lanternix\n")
  message(FATAL_ERROR "the desktop entry does not start the program with its icon:\n${entry}")
endif()
if(entry MATCHES "Autostart")
  message(FATAL_ERROR "the desktop entry speaks of an autostart that nothing installs:\n${entry}")
endif()
execute_process(COMMAND ${local}/bin/lanternix --version OUTPUT_VARIABLE version RESULT_VARIABLE failed)
if(failed OR NOT version MATCHES "^lanternix [0-9]")
  message(FATAL_ERROR "the installed program does not run: ${version}")
endif()

# systemd itself, as that user's manager would start: it finds the unit by name along the user
# search path and accepts it. The run-time folder stands in for a session's; no manager runs.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message(FATAL_ERROR "systemd-analyze is not installed (scripts/install-deps installs it)")
endif()
file(MAKE_DIRECTORY ${PREFIX}/runtime)
file(CHMOD ${PREFIX}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(user_session --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME --unset=XDG_DATA_DIRS
    --unset=XDG_CONFIG_DIRS HOME=${home} XDG_RUNTIME_DIR=${PREFIX}/runtime)
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${user_session} ${SYSTEMD_ANALYZE} --user unit-paths
                OUTPUT_VARIABLE paths)
if(NOT paths MATCHES "(^|\n)${local}/share/systemd/user\n")
  message(FATAL_ERROR "systemd does not look where the unit is installed:\n${paths}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${user_session} ${SYSTEMD_ANALYZE} --user verify lanternix.service
                WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE failed ERROR_VARIABLE problems)
if(failed)
  message(FATAL_ERROR "systemd refuses the installed unit:\n${problems}")
endif()

set(staged ${PREFIX}/staged)
install_build(/usr DESTDIR=${staged})
expect_files(${staged}/usr bin/lanternix lib/systemd/user/lanternix.service)
file(READ ${staged}/usr/lib/systemd/user/lanternix.service unit)
if(NOT unit MATCHES "\nExecStart=/usr/bin/lanternix\n")
  message(FATAL_ERROR "the system's unit does not start the installed program:\n${unit}")
endif()
file(REMOVE_RECURSE ${PREFIX})
