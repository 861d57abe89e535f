# A Debian package of what the install rules install (the library, its
# header, the CMake package, qvlib.pc and qvarc): run `cpack -G DEB` in a
# build folder. The library is static, so a program built against it links
# the engine's own libraries: their development packages are its
# dependencies.
set(CPACK_PACKAGE_NAME "libqvlib-dev")
set(CPACK_PACKAGE_VENDOR "QvLib")
set(CPACK_PACKAGE_CONTACT "QvLib developers <qvlib-dev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small 2D game engine with a flat, handle-based C++ API")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "QvLib draws, plays sound and music, reads input, archives and the network for 2D games. "
       "This package holds the static library, its header, its CMake package and pkg-config file, "
       "and qvarc, the tool that packs a folder into an archive the engine reads.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-dev, libpng-dev, libjpeg-dev, libfreetype-dev, libfontconfig-dev, libmpg123-dev, libvorbis-dev, \
libogg-dev, libtheora-dev, libfluidsynth-dev, libcurl4-openssl-dev | libcurl-dev, pkgconf | pkg-config")
# The Japanese default fonts and the General MIDI sound font the engine looks for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-mincho, fonts-ipafont-gothic, timgm6mb-soundfont")
# qvarc's own shared libraries (the C and C++ run-times) are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
