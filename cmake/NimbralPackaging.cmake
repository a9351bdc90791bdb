# SPDX-FileCopyrightText: 2027 The Nimbral developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Install rules. debian/ splits what they install into the two Debian packages:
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
    # The service's own documentation folder (the project's, share/doc/Nimbral, stays unmade).
    install(FILES ${PROJECT_SOURCE_DIR}/docs/server.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nimbral-sync COMPONENT sync)
endif()
