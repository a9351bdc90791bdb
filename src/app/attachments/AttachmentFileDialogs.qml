// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Nimbral.Attachments

// The workspace's file dialogs, opened on the presenter's requests: native where the platform has
// them, Qt's own elsewhere. Replacing an existing file is always confirmed here, the same way on
// every platform (the dialogs' own confirmation is off, so nobody is asked twice).
Item {
    id: root

    property QmlFileDialogs presenter: null
    // The file the save dialog returned while its replacement is being confirmed.
    property url replacing

    FileDialog {
        id: openDialog
        objectName: "openFileDialog"
        title: "Прикрепить файл"
        fileMode: FileDialog.OpenFile
        onAccepted: root.presenter.acceptOpen(selectedFile)
        onRejected: root.presenter.reject()
    }

    FileDialog {
        id: saveDialog
        objectName: "saveFileDialog"
        title: root.presenter ? root.presenter.saveTitle : ""
        fileMode: FileDialog.SaveFile
        // Qt 6.4 describes neither the property nor its flag to qmllint.
        options: FileDialog.DontConfirmOverwrite // qmllint disable type property
        onAccepted: {
            if (root.presenter.fileExists(selectedFile)) {
                root.replacing = selectedFile;
                replaceDialog.open();
            } else {
                root.presenter.acceptSave(selectedFile);
            }
        }
        onRejected: root.presenter.reject()
    }

    Dialog {
        id: replaceDialog
        objectName: "replaceFileDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Заменить файл?"
        width: Math.min(440, parent ? parent.width - 48 : 440)

        Label {
            width: parent.width
            wrapMode: Text.Wrap
            // The presenter goes before the window when the app closes.
            text: root.presenter ? "Файл «" + root.presenter.fileNameOf(root.replacing) +
                                   "» уже существует. Заменить его?" : ""
            textFormat: Text.PlainText
        }

        footer: DialogButtonBox {
            Button {
                text: "Отмена"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable
            }
            Button {
                objectName: "replaceFileButton"
                text: "Заменить"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable
            }
        }
        onAccepted: root.presenter.acceptSave(root.replacing)
        onRejected: root.presenter.reject()
    }

    Connections {
        target: root.presenter
        function onOpenRequested() {
            openDialog.open();
        }
        function onSaveRequested() {
            saveDialog.currentFolder = root.presenter.suggestedFolder;
            saveDialog.selectedFile = root.presenter.suggestedFile;
            saveDialog.open();
        }
    }

    // A dialog still open when the page goes resumes its flow without a file.
    Component.onDestruction: {
        if (root.presenter)
            root.presenter.reject();
    }
}
