import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nimbral.Controls
import Nimbral.Workspace

// The body of the space "chats": the thread list and, in a wide pane (760 logical pixels and
// more), the conversation beside it. Without threads the list shows its empty state and the
// conversation its hint.
Item {
    id: pane

    required property VaultWorkspace workspace

    readonly property bool wide: width >= 760

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "chatThreadList"
            Layout.preferredWidth: pane.wide ? 320 : pane.width
            Layout.fillWidth: !pane.wide
            Layout.fillHeight: true
            spacing: 0

            Label {
                Layout.leftMargin: 20
                Layout.topMargin: 16
                Layout.bottomMargin: 8
                text: "Контакты"
                font.pixelSize: NimbralTheme.fontTitle
                font.weight: Font.DemiBold
                color: NimbralTheme.textPrimary
            }
            MessengerEmptyState {
                objectName: "chatThreadsEmptyState"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: pane.workspace.chatThreadCount === 0
                text: "Пока нет контактов. Добавьте человека для отдельного чата."
            }
        }

        Rectangle {
            visible: pane.wide
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: NimbralTheme.divider
        }

        MessengerEmptyState {
            objectName: "chatConversationHint"
            visible: pane.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: "Выберите контакт или добавьте новый чат."
        }
    }
}
