// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/shell/AppQmlModules.h"

#include "app/controls/ControlStateAccessibility.h"
#include "app/controls/MaskedTextAccessibility.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlEngine>

// One per feature module: the static plug-ins register their types when the engine imports them.
Q_IMPORT_QML_PLUGIN(Nimbral_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_AttachmentsPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_SyncPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_ChatsPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_HomePlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_AccessPlugin)
Q_IMPORT_QML_PLUGIN(Nimbral_ShellPlugin)

namespace nimbral {

QUrl appMainQmlUrl() {
    return QUrl(QStringLiteral("qrc:/Nimbral/Shell/Main.qml"));
}

void addAppQmlModules(QQmlEngine& engine) {
    // The modules' qmldir files sit at qrc:/Nimbral/<Feature>.
    engine.addImportPath(QStringLiteral("qrc:/"));
    installMaskedTextAccessibility();
    installControlStateAccessibility();
}

}  // namespace nimbral
