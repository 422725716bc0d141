# What the Debian package installs, and CPack's settings for it
# (scripts/package.sh runs cpack in the Linux build folder). The Windows
# installer and zip are made by scripts/package.sh from the cross-built DLL.
#
#   /usr/bin/vyri-render                        the renderer (finds the plug-in below)
#   /usr/lib/vyri-collage/VyriCollage.so        the plug-in, for FFGL hosts, vyri-render and the element
#   <GStreamer plug-in folder>/libgstvyricollage.so   the GStreamer element (gst/)
#   /usr/share/gstreamer-1.0/presets/GstVyriCollage.prs  the element's factory presets
#   /usr/share/man/man1/vyri-render.1.gz        from vyri-render --help (help2man)
#   /usr/share/doc/vyri-collage/                README.md (packaging/debian/README.md, for
#                                               users), CHANGELOG.md, changelog.gz, copyright
if(WIN32 OR APPLE OR NOT FX_BUILD_TOOLS)
  return()
endif()

set(FX_PACKAGE_NAME vyri-collage)
# The Debian Maintainer field, NAME <EMAIL>: a distributor sets its own at
# package time (cmake -DFX_PACKAGE_MAINTAINER=...).
set(FX_PACKAGE_MAINTAINER "Vyri Collage maintainers <vyri-collage@users.noreply.github.com>"
    CACHE STRING "The Debian package's Maintainer field: NAME <EMAIL>")
if(NOT FX_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "FX_PACKAGE_MAINTAINER must read NAME <EMAIL>, not \"${FX_PACKAGE_MAINTAINER}\"")
endif()
set(FX_PACKAGE_DATE "Mon, 14 Dec 2026 00:00:00 +0000")
set(FX_DOC_DIR share/doc/${FX_PACKAGE_NAME})
set(stage "${PROJECT_BINARY_DIR}/package")

install(TARGETS vyri-render RUNTIME DESTINATION ${FX_BIN_INSTALL_DIR})
install(TARGETS vyri_collage LIBRARY DESTINATION ${FX_PLUGIN_INSTALL_DIR})
if(TARGET gstvyricollage)
  # The system's own plug-in folder (pkg-config's pluginsdir), so that
  # gst-inspect-1.0 finds the element with no GST_PLUGIN_PATH; the package
  # installs under /usr, so the folder is taken relative to it.
  string(REGEX REPLACE "^/usr/" "" gst_plugins_dir "${FX_GST_PLUGINS_DIR}")
  install(TARGETS gstvyricollage LIBRARY DESTINATION "${gst_plugins_dir}")
  install(FILES "${PROJECT_SOURCE_DIR}/gst/presets/GstVyriCollage.prs" DESTINATION share/gstreamer-1.0/presets)
  install(PROGRAMS "${PROJECT_SOURCE_DIR}/gst/examples/controller.py" DESTINATION ${FX_DOC_DIR}/examples)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-gl, gstreamer1.0-tools")
endif()

# The man page, generated from --help and --version so it never drifts from them.
find_program(FX_HELP2MAN help2man)
if(FX_HELP2MAN)
  add_custom_command(OUTPUT "${stage}/vyri-render.1.gz"
    COMMAND "${FX_HELP2MAN}" --no-info --section=1
            "--name=render clips through the Vyri Collage video effect"
            --output "${stage}/vyri-render.1" $<TARGET_FILE:vyri-render>
    COMMAND gzip -9nf "${stage}/vyri-render.1"
    DEPENDS vyri-render
    COMMENT "Generating the vyri-render man page" VERBATIM)
  add_custom_target(fx_man_page ALL DEPENDS "${stage}/vyri-render.1.gz")
  install(FILES "${stage}/vyri-render.1.gz" DESTINATION share/man/man1)
else()
  message(STATUS "help2man not found: the package gets no man page (scripts/package.sh installs it)")
endif()

# Debian's changelog and copyright files. The copyright file states CLI11's
# notice and licence (vyri-render contains it) as the system's CLI11 package does.
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in" "${stage}/changelog" @ONLY)
set(cli11_copyright_file /usr/share/doc/libcli11-dev/copyright)
if(NOT EXISTS "${cli11_copyright_file}")
  message(FATAL_ERROR "${cli11_copyright_file} is missing: install libcli11-dev (scripts/setup.sh)")
endif()
file(READ "${cli11_copyright_file}" cli11)
string(REGEX MATCH "Files: \\*\nCopyright: ([^\n]*)" _ "${cli11}")
set(FX_CLI11_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nLicense: BSD-3-clause\n(( [^\n]*\n)+)" _ "${cli11}")
string(REGEX REPLACE "\n$" "" FX_CLI11_LICENSE "${CMAKE_MATCH_1}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in" "${stage}/copyright" @ONLY)
add_custom_command(OUTPUT "${stage}/changelog.gz"
  COMMAND gzip -9nkf "${stage}/changelog"
  DEPENDS "${stage}/changelog" VERBATIM)
add_custom_target(fx_package_docs ALL DEPENDS "${stage}/changelog.gz")
# The README for users of the package: the repository's README is for those
# who build it.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/README.md" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
              "${stage}/copyright" "${stage}/changelog.gz"
        DESTINATION ${FX_DOC_DIR})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${FX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the binaries link, not a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "paper-collage video effect for FFGL hosts, with a renderer")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vyri Collage is a real-time GPU video effect for FFGL 2 hosts: it turns the
picture into a paper collage, a grey, paper-textured print of the input on a
torn sheet over coloured paper, with person keying, a lit 3D studio look,
motion reveal and flying debris.

This package holds the plug-in library, in /usr/lib/vyri-collage for hosts
to be pointed at; vyri-render, which renders pictures, picture sequences
and videos through the effect without a display; and the GStreamer element
vyricollage, which runs the effect live in any GStreamer pipeline (webcams,
streams, files), with its looks as presets.]=])
include(CPack)
