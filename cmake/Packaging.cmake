# The Debian package: `cpack -G DEB` in a Release build makes
# quavette_VERSION_ARCH.deb from what `cmake --install` puts in place.
# Depends comes from dpkg-shlibdeps for the libraries the programs link
# (FFmpeg, Qt 6), plus what they load or read at run time without linking
# it: SDL2 and FluidSynth (loaded when first used, at the versions
# dpkg-shlibdeps gave when they were linked), Qt's SVG plugins (the icons)
# and the MIDI soundfont.
set(CPACK_PACKAGE_NAME quavette)
set(CPACK_PACKAGE_VENDOR "Brindlewick")
set(CPACK_PACKAGE_CONTACT "Brindlewick <quavette@brindlewick.example>")
# Each package's description starts with its own synopsis line: CPack puts
# the summary before both unless it is CPack's own default, which it is here.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_DESCRIPTION
    "convert sound files to Palm OS sound databases\n"
    "Quavette Converter turns a sound or music file into a Palm OS sound database\n"
    "(.prc), with a dialog (quavette-converter) and a command line (quavette) that\n"
    "also converts many files at once and lists and copies Palm databases. It reads\n"
    "what FFmpeg reads, classic Mac OS sound resources and Standard MIDI Files.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brindlewick.example/")
find_program(QUAVETTE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUAVETTE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libsdl2-2.0-0 (>= 2.0.12), libfluidsynth3 (>= 2.0.5), timgm6mb-soundfont, libqt6svg6")
else()
  # Without dpkg-dev: Debian 12's names for the libraries the programs link
  # or load.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libavcodec59, libavformat59, libavutil57, libswresample4, libsdl2-2.0-0, libfluidsynth3, libebur128-1, "
      "libqt6core6, libqt6gui6, libqt6widgets6, libc6, libstdc++6, libgcc-s1, "
      "timgm6mb-soundfont, libqt6svg6")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
endif()

# Two packages, one a component of the installation: quavette (the
# programs, and everything installed without a component) and libpalmdb-dev
# (the Palm database library for other programs).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quavette palmdb)
set(CPACK_DEBIAN_QUAVETTE_PACKAGE_NAME quavette)
set(CPACK_DEBIAN_PALMDB_PACKAGE_NAME libpalmdb-dev)
set(CPACK_DEBIAN_PALMDB_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PALMDB_PACKAGE_DEPENDS "libstdc++-12-dev")
set(CPACK_COMPONENT_QUAVETTE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_COMPONENT_PALMDB_DESCRIPTION
    "Palm OS database library for C++\n"
    "A static C++23 library that creates, edits, loads, writes and lists Palm OS\n"
    "databases (.pdb, .prc, .pqa): records and resources, the header, the app info\n"
    "and sort info blocks. It comes with a CMake package (find_package(PalmDB),\n"
    "target PalmDB::palmdb) and a pkg-config file (palmdb).")
string(JOIN "" CPACK_COMPONENT_PALMDB_DESCRIPTION ${CPACK_COMPONENT_PALMDB_DESCRIPTION})
include(CPack)
