# Install rules in an FHS layout and the Debian package.
#
#   <prefix>/lib/orvina/      the entry point (Orvina), the program
#                             (orvina-program), libApp.so, libengine.so and
#                             the recording module, found beside each other
#   <prefix>/bin/Orvina       the entry point (a link to the program)
#   <prefix>/share/...        desktop entry, icons, AppStream metainfo
#   <sysconfdir>/orvina/orvina.env   the environment file (/etc for /usr)
#   <prefix>/share/doc/orvina/examples/orvina.env   an example with every key
#
# The package: configure with -DCMAKE_INSTALL_PREFIX=/usr, build, then
# `cpack --config build/CPackConfig.cmake` (scripts/package does both).

set(ORVINA_APP_ID "org.orvina.Orvina" CACHE STRING "AppStream id of the program")
set(ORVINA_HOMEPAGE_URL "https://orvina.invalid" CACHE STRING "Project home page, named in the AppStream metainfo")
set(ORVINA_SCREENSHOT_URL "${ORVINA_HOMEPAGE_URL}/images" CACHE STRING
    "Where the screenshots of docs/images are published, for the AppStream metainfo")

set(_desktop_in ${CMAKE_SOURCE_DIR}/assets/orvina.desktop)
set(_gen ${CMAKE_BINARY_DIR}/install-files)

# The installed desktop entry starts the installed program.
file(READ ${_desktop_in} _desktop)
string(REPLACE "\nExec=Orvina " "\nExec=${CMAKE_INSTALL_FULL_BINDIR}/Orvina " _desktop "${_desktop}")
string(REPLACE "\nIcon=orvina\n" "\nIcon=orvina\nTryExec=${CMAKE_INSTALL_FULL_BINDIR}/Orvina\n" _desktop "${_desktop}")
file(GENERATE OUTPUT ${_gen}/orvina.desktop CONTENT "${_desktop}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_desktop_in})

# The date of this version's release, named in the metainfo.
set(ORVINA_RELEASE_DATE "2026-12-16")
configure_file(${CMAKE_SOURCE_DIR}/assets/orvina.metainfo.xml.in ${_gen}/${ORVINA_APP_ID}.metainfo.xml @ONLY)

file(MAKE_DIRECTORY ${_gen}/bin)
file(CREATE_LINK ../${ORVINA_INSTALL_PKGLIBDIR}/Orvina ${_gen}/bin/Orvina SYMBOLIC)

install(TARGETS Orvina orvina_program App engine orvina_aac orvina_audio
  RUNTIME DESTINATION ${ORVINA_INSTALL_PKGLIBDIR}
  LIBRARY DESTINATION ${ORVINA_INSTALL_PKGLIBDIR})
install(FILES ${_gen}/bin/Orvina DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_gen}/orvina.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_gen}/${ORVINA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/icon/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The package names no backend: a loopback default shared by every user of
# the machine is a port any of them can take (the build tree keeps its own
# .env pointing at the development backend).
# Both environment files name each other where they are installed.
set(ORVINA_SYSTEM_ENV ${ORVINA_INSTALL_FULL_SYSCONFDIR}/orvina/orvina.env)
set(ORVINA_EXAMPLE_ENV ${CMAKE_INSTALL_FULL_DATADIR}/doc/orvina/examples/orvina.env)
configure_file(${CMAKE_SOURCE_DIR}/assets/orvina.env ${_gen}/orvina.env @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/assets/orvina.env.example ${_gen}/examples/orvina.env @ONLY)
install(FILES ${_gen}/orvina.env DESTINATION ${ORVINA_INSTALL_SYSCONFDIR}/orvina)
# Every key, each with what it is for: the start of a user's own file.
install(FILES ${_gen}/examples/orvina.env DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvina/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvina)

# The Debian package. Its library dependencies come from the binaries
# (dpkg-shlibdeps); the rest are what Qt and the program load at run time:
# the xcb platform plugin, the SVG icon engine, the GStreamer audio layer,
# the accessibility bus and a D-Bus daemon for a session without a bus.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvina)
set(CPACK_PACKAGE_VENDOR "The Orvina developers")
set(CPACK_PACKAGE_CONTACT "The Orvina developers <developers@orvina.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop AI assistant for chats, screen questions and selected text")
set(CPACK_PACKAGE_DESCRIPTION "Orvina lives in the system tray and answers its global hotkeys: chats with \
language models, a quick window, spoken questions, screen-capture questions, and a selection bar that runs \
saved prompts on text selected in other programs. It needs an X11 session (or XWayland) for all of its features.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVINA_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libqt6svg6, qt6-image-formats-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, at-spi2-core, dbus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, gstreamer1.0-pulseaudio")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The environment file is the administrator's to edit: dpkg keeps their
# changes over an upgrade and removes it only on purge.
file(WRITE ${_gen}/conffiles "${ORVINA_INSTALL_FULL_SYSCONFDIR}/orvina/orvina.env\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_gen}/conffiles)
set(CPACK_STRIP_FILES ON)
include(CPack)
