# Debian packages of the install components (cmake/install.cmake), built by
# `cpack -G DEB` (scripts/package.sh): quorvel-cli_VERSION_ARCH.deb and, with
# the desktop program, quorvel_VERSION_ARCH.deb. Their library dependencies
# come from dpkg-shlibdeps.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Varnholt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel Zevu developers <quorvel-zevu@varnholt.invalid>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.varnholt.com/quorvel-zevu/")

set(CPACK_COMPONENTS_ALL quorvel-cli)
set(CPACK_DEBIAN_QUORVEL-CLI_PACKAGE_NAME quorvel-cli)
set(CPACK_DEBIAN_QUORVEL-CLI_PACKAGE_SUGGESTS "quorvel (= ${PROJECT_VERSION}), udisks2, gddrescue")
set(CPACK_COMPONENT_QUORVEL-CLI_DESCRIPTION
    "find and recover deleted files on NTFS and FAT volumes (command line)
quorvel-cli finds deleted files on NTFS and FAT12/16/32 volumes (disks,
partitions, memory cards and disk images), rates each one's chance of
coming back, lists them as text or JSON lines, and recovers the chosen
ones into another directory. Volumes are only ever opened for reading.
It scans for deleted files, scans every cluster of a reformatted volume,
and rescues pictures from memory cards.")

if(TARGET quorvel)
  list(APPEND CPACK_COMPONENTS_ALL quorvel)
  set(CPACK_DEBIAN_QUORVEL_PACKAGE_NAME quorvel)
  set(CPACK_DEBIAN_QUORVEL_PACKAGE_RECOMMENDS "udisks2")
  set(CPACK_DEBIAN_QUORVEL_PACKAGE_SUGGESTS "quorvel-cli (= ${PROJECT_VERSION}), gddrescue")
  set(CPACK_COMPONENT_QUORVEL_DESCRIPTION
      "find and recover deleted files on NTFS and FAT volumes (desktop program)
Quorvel Zevu finds deleted files on NTFS and FAT12/16/32 volumes (disks,
partitions, memory cards and disk images), rates each one's chance of
coming back, lists what it finds as it finds it, and recovers the chosen
files into new files on another volume. Volumes are only ever opened for
reading; a removable device of the user's own is opened through udisks2
after one authorisation. Picture rescue shows thumbnails of the pictures
found on a memory card. This package also holds the sandboxed thumbnail
worker that both programs start to decode pictures.")
endif()

include(CPack)
