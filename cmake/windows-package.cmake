# The Windows package: `cpack` in the build tree makes qorval-<version>-win64.zip, a folder
# holding qorval.exe, the README and the licence as text with CR LF line ends, and the example
# board to copy and start from.
install(TARGETS qorval RUNTIME DESTINATION .)
configure_file(${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE WIN32)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION .)
if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${CMAKE_BINARY_DIR}/package/LICENSE.txt DESTINATION .)
endif()
# The board's files are bytes (CP437, CR LF) and go in as they are.
install(FILES examples/QORVAL.CFG examples/QORVAL.CLR examples/CALLERS.LOG DESTINATION example)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qorval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Top Ten Message Posters bulletins from a BBS callers log")
set(CPACK_STRIP_FILES ON)
include(CPack)
