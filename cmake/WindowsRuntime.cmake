# What a Windows program of this build needs beside it: the compiler's run-time libraries and,
# with the windows, Qt's libraries and plugins, SQLite and libpq, all from the mingw build of
# scripts/windows-libs.sh (STAND_WIN_PREFIX). They are copied into the build's folder, where
# every program and test lands, so that each runs from there (under Wine too), and installed
# with the programs for the installer.

# The compiler's own: the C++ library, libgcc and the POSIX threads the thread model uses.
set(STAND_WIN_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll} of the mingw compiler is not found")
  endif()
  list(APPEND STAND_WIN_RUNTIME_DLLS ${path})
endforeach()

set(STAND_WIN_PLUGINS)
if(STAND_GUI)
  if(NOT STAND_WIN_PREFIX)
    message(FATAL_ERROR "The Windows program needs STAND_WIN_PREFIX (bash scripts/windows-libs.sh prints it)")
  endif()
  foreach(name Qt6Core Qt6Gui Qt6Widgets Qt6PrintSupport Qt6Test)
    list(APPEND STAND_WIN_RUNTIME_DLLS ${STAND_WIN_PREFIX}/bin/${name}.dll)
  endforeach()
  if(STAND_CHARTS)
    list(APPEND STAND_WIN_RUNTIME_DLLS ${STAND_WIN_PREFIX}/bin/Qt6Charts.dll)
  endif()
  list(APPEND STAND_WIN_RUNTIME_DLLS ${STAND_WIN_PREFIX}/bin/sqlite3.dll)
  file(GLOB libpq_dll ${STAND_WIN_PREFIX}/lib/libpq.dll ${STAND_WIN_PREFIX}/bin/libpq.dll)
  list(APPEND STAND_WIN_RUNTIME_DLLS ${libpq_dll})
  # Screens and the native look; the offscreen screen for the tests and the program without a
  # display.
  foreach(plugin platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)
    list(APPEND STAND_WIN_PLUGINS ${plugin})
  endforeach()
endif()

foreach(dll ${STAND_WIN_RUNTIME_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "${dll} is missing: bash scripts/windows-libs.sh builds it")
  endif()
  file(COPY ${dll} DESTINATION ${PROJECT_BINARY_DIR})
endforeach()
foreach(plugin ${STAND_WIN_PLUGINS})
  get_filename_component(dir ${plugin} DIRECTORY)
  file(COPY ${STAND_WIN_PREFIX}/plugins/${plugin} DESTINATION ${PROJECT_BINARY_DIR}/${dir})
endforeach()
if(STAND_GUI)
  # Plugins are looked for beside the program, never in the prefix the libraries were built for.
  file(WRITE ${PROJECT_BINARY_DIR}/qt.conf "[Paths]\nPrefix = .\nPlugins = .\n")
endif()
