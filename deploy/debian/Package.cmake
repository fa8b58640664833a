# The Debian package: `cpack -G DEB` in a build folder (or scripts/package) makes
# vexlo_<version>_amd64.deb with vexlo, vexlo-cli, the cluster task script, the desktop entry
# (with the video MIME types it opens) and the icon; dpkg-shlibdeps finds the libraries it
# needs. The build type's debug information is stripped from the packaged programs.
set(CPACK_PACKAGE_NAME vexlo)
set(CPACK_PACKAGE_VENDOR "The Vexlo developers")
set(CPACK_PACKAGE_CONTACT "The Vexlo developers <vexlo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds the cuts of a video and exports them for editing")
set(CPACK_PACKAGE_DESCRIPTION
  "Vexlo measures how much each frame of a video differs from the one
before, finds the cuts (shot changes), lets the editor review them,
and exports a marker at every cut or a timeline with one clip per shot
as FCPXML, OpenTimelineIO, a CMX 3600 EDL or CSV.

The package holds the desktop application vexlo and the command
vexlo-cli, which analyses many files at once, also on clusters (Slurm
job arrays, Kubernetes Indexed Jobs: /usr/libexec/vexlo/vexlo-task).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vexlo.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Opening files from the desktop entry, and the wayland session's platform plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")

include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants the changelog of a native package compressed beside the copyright file.
set(vexlo_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
execute_process(COMMAND gzip -n -9 -c ${CMAKE_CURRENT_LIST_DIR}/changelog OUTPUT_FILE ${vexlo_changelog})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
install(FILES ${vexlo_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
