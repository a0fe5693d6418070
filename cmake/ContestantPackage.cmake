# What `cmake --install` and the Debian package install: both programs, the
# contestant interface (header and pkg-config file), the two example
# contestants with their sources, the contestant guide and the copyright
# file. CPack makes the package, its library dependencies found by
# dpkg-shlibdeps.
include(GNUInstallDirs)
set(MORVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane-bv)

install(TARGETS MorvaneBV RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET MorvaneBV_mimalloc)
  install(TARGETS MorvaneBV_mimalloc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/morvane/contestant.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvane)
# The .pc file finds the prefix from where it lies, so an install with
# --prefix or DESTDIR, and the Debian package, all give the right -I.
file(RELATIVE_PATH MORVANE_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MORVANE_PC_TO_PREFIX "${MORVANE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvane-contestant.pc.in
               ${PROJECT_BINARY_DIR}/morvane-contestant.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvane-contestant.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(TARGETS minimal_contestant modern_contestant LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/morvane/contestants)
install(FILES ${PROJECT_SOURCE_DIR}/examples/contestants/minimal.c ${PROJECT_SOURCE_DIR}/examples/contestants/modern.c
        DESTINATION ${MORVANE_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/docs/CONTESTANTS.md ${PROJECT_SOURCE_DIR}/cmake/copyright
        DESTINATION ${MORVANE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane-bv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_CONTACT "Morvane B&V developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Validates, benchmarks and fuzzes string-replace routines")
set(CPACK_PACKAGE_DESCRIPTION
    "MorvaneBV and MorvaneBV_mimalloc validate, benchmark and fuzz 21 built-in string-replace routines and
contestants loaded from shared libraries; with the header, pkg-config file, examples and guide to write them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Building a contestant as the guide says takes a C compiler and pkg-config.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gcc | c-compiler, pkg-config")
include(CPack)
