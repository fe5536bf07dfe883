# `make package`: a .deb of the counter's two programs under /opt/qmrclient,
# with an XDG autostart entry that starts the client full screen at every
# login, its data root in the user's ~/.local/share/qmrclient.
set(QMR_PACKAGE_PREFIX /opt/qmrclient)

install(TARGETS QMRClient qmrctl RUNTIME DESTINATION bin)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/qmrclient-session DESTINATION bin)
configure_file(${PROJECT_SOURCE_DIR}/packaging/qmrclient.desktop.in
               ${PROJECT_BINARY_DIR}/packaging/qmrclient.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/qmrclient.desktop DESTINATION /etc/xdg/autostart)
# An administrator who turns autostart off (Hidden=true) keeps that across upgrades.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/xdg/autostart/qmrclient.desktop\n")

# The libraries the programs link are found by dpkg-shlibdeps from the
# programs themselves; what the client loads without linking (Qt's plugins,
# the fonts) comes from the "run" lines of the project's package list.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/debian-packages run_lines REGEX "^[^#]*[ \t]run([ \t]|$)")
set(run_packages "")
foreach(line IN LISTS run_lines)
  string(REGEX REPLACE "^[ \t]*([^ \t]+).*" "\\1" name "${line}")
  list(APPEND run_packages ${name})
endforeach()
list(JOIN run_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmrclient)
set(CPACK_PACKAGE_VENDOR "${QMR_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${QMR_COMPANY_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QMR_FILE_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX ${QMR_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
include(CPack)
