# Install rules and the Debian packages.
#   nimbral       quillbox and nimbral-vault, the desktop entry, icons and AppStream metainfo
#   nimbral-sync  the service with its systemd unit, system user and settings file
# The app's own QML modules are compiled into quillbox; only Qt's modules come from the system.
include(GNUInstallDirs)

set(NIMBRAL_APP_ID io.nimbral.Nimbral)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS quillbox nimbral-vault RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(TARGETS nimbral-sync RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sync)

if(UNIX AND NOT APPLE)
    install(FILES ${packaging_dir}/${NIMBRAL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
    configure_file(${packaging_dir}/${NIMBRAL_APP_ID}.metainfo.xml
        ${CMAKE_CURRENT_BINARY_DIR}/${NIMBRAL_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${NIMBRAL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
    foreach(size 16 24 32 48 64 128 256 512)
        install(FILES
            ${PROJECT_SOURCE_DIR}/assets/brand/hicolor/${size}x${size}/${NIMBRAL_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT app)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/assets/brand/nimbral_mark.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${NIMBRAL_APP_ID}.svg COMPONENT app)

    # The service: unit, system user, settings file (a conffile: upgrades keep local changes).
    install(FILES ${packaging_dir}/nimbral-sync.service
        DESTINATION lib/systemd/system COMPONENT sync)
    install(FILES ${packaging_dir}/nimbral-sync.sysusers
        DESTINATION lib/sysusers.d RENAME nimbral-sync.conf COMPONENT sync)
    install(FILES ${packaging_dir}/nimbral-sync.env
        DESTINATION /etc/nimbral-sync PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
        COMPONENT sync)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/server.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/../nimbral-sync COMPONENT sync)
endif()

set(CPACK_PACKAGE_NAME nimbral)
set(CPACK_PACKAGE_VENDOR "The Nimbral developers")
set(CPACK_PACKAGE_CONTACT "The Nimbral developers <dev@nimbral.io>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Encrypted vault for passwords, notes and files")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app sync)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_APP_PACKAGE_NAME nimbral)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_APP_DESCRIPTION "Encrypted vault for passwords, notes and files
 Nimbral keeps passwords, notes and files in a vault encrypted on this device,
 shown like a messenger. Includes the rescue tool nimbral-vault.")
# Loaded at run time, so the library scan cannot see them: Qt's QML modules, the SVG icon
# plug-in, libsodium (opened by name) and a Secret Service client backend.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS
    "libsodium23, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtquick-dialogs, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qt-labs-platform, qml6-module-qt-labs-folderlistmodel, libqt6svg6")
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-noto-color-emoji")

set(CPACK_DEBIAN_SYNC_PACKAGE_NAME nimbral-sync)
set(CPACK_DEBIAN_SYNC_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SYNC_DESCRIPTION "Sync service for Nimbral vaults and chats
 nimbral-sync stores encrypted vault versions for a user's devices and relays
 end-to-end encrypted chat messages. It never sees a decrypted vault.")
set(CPACK_DEBIAN_SYNC_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_SYNC_PACKAGE_SUGGESTS "libqt6sql6-psql, postgresql")
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_EXTRA
    ${packaging_dir}/debian/postinst ${packaging_dir}/debian/prerm
    ${packaging_dir}/debian/postrm ${packaging_dir}/debian/conffiles)
set(CPACK_DEBIAN_SYNC_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
