# cpack -G DEB (in the build folder, after the build): kelvorpw_VERSION_amd64.deb
# with what `cmake --install` installs, under /usr. The shared libraries'
# packages (FFmpeg's, libpng, z80ex, the C++ runtime) are found by
# dpkg-shlibdeps from the programs themselves; what the scripts run (the MSX
# player in openMSX, the card tools) is recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvorpw)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts videos into images that an MSX2 plays from an SD card")
set(CPACK_PACKAGE_DESCRIPTION
    "kelvorpw-video turns a video file into one image of timed Z80 code that writes the VRAM and sends the "
    "sound; kelvorpw-play plays such an image on a model of the machine to check it; kelvorpw is the classic "
    "converter of PNG pictures and a wave file; player.rom is the MSX cartridge that plays images from a FAT card.")
set(CPACK_PACKAGE_CONTACT "kelvorpw developers <kelvorpw@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, openmsx, cbios, dosfstools, mtools, fdisk")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
