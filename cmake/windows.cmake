# The Windows build: tests run under wine through a wrapper that keeps one wine server apart from
# the test runner, and `cpack` makes a ZIP of the program, the example board and the documents.

if(CMAKE_CROSSCOMPILING AND QORVAL_WINE)
  find_program(QORVAL_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QORVAL_WINESERVER)
    message(FATAL_ERROR "wine is there but its wineserver is not (Debian: wine64): the tests need it")
  endif()
  set(QORVAL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
elseif(CMAKE_CROSSCOMPILING)
  message(WARNING "wine not found (Debian: wine64): the Windows tests cannot run here")
endif()
