# The Debian package (scripts/package). The libraries the programs link are found by
# dpkg-shlibdeps from the binaries themselves; only what the binaries do not name is
# listed here: libmpv, opened at the first playback, and the QML modules, the platform
# plug-ins and the fonts, which Qt loads by name at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "Quorvel <${QUORVEL_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVEL_WEBSITE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "English listening practice, sentence by sentence")
set(CPACK_PACKAGE_DESCRIPTION "Import audio into folders, cut it into timed bilingual sentences
from subtitle files, listen sentence by sentence and review on a spaced-repetition schedule.
For Chinese-speaking learners of English.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libmpv2, qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-dialogs, qml6-module-qtquick-shapes, qml6-module-qt-labs-folderlistmodel, qml6-module-qtqml-workerscript, qml6-module-qt-labs-platform, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland, gnome-keyring")
include(CPack)
