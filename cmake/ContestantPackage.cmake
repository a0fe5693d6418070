# What a contestant author installs: the interface header, a pkg-config file
# and the two example contestants with their sources; CPack makes a Debian
# package of the same.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/include/morvane/contestant.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvane
        COMPONENT contestant)
# The .pc file finds the prefix from where it lies, so an install with
# --prefix or DESTDIR, and the Debian package, all give the right -I.
file(RELATIVE_PATH MORVANE_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MORVANE_PC_TO_PREFIX "${MORVANE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvane-contestant.pc.in
               ${PROJECT_BINARY_DIR}/morvane-contestant.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvane-contestant.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT contestant)
install(TARGETS minimal_contestant modern_contestant LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/morvane/contestants
        COMPONENT contestant)
install(FILES ${PROJECT_SOURCE_DIR}/examples/contestants/minimal.c ${PROJECT_SOURCE_DIR}/examples/contestants/modern.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT contestant)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane-contestant-dev)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_CONTACT "Morvane B&V developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Interface and examples for Morvane B&V contestant libraries")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL contestant)
set(CPACK_DEBIAN_CONTESTANT_PACKAGE_NAME morvane-contestant-dev)
set(CPACK_DEBIAN_CONTESTANT_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
include(CPack)
