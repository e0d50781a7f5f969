// One music service in the services sheet: its symbol, name and status, and its actions
// (Default or Use, Disconnect; or Connect; or none, with "not available", where the service is not).
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.External

Rectangle {
    id: root
    required property string provider
    required property string title
    required property string symbol
    required property string pitch
    required property MacMusicCoordinator music
    readonly property bool linked: provider === "spotify" ? music.spotifyLinked : music.appleMusicLinked
    readonly property bool available: provider === "spotify" || music.appleMusicAvailable
    width: parent ? parent.width : 420
    height: 66
    radius: 16
    color: Theme.withAlpha(Theme.quaternaryLabel, 0.55)

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14
        Rectangle {
            width: 38; height: 38; radius: 10
            color: Theme.quaternaryLabel
            MivoSymbol { anchors.centerIn: parent; name: root.symbol; size: 20; color: Theme.label }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text { text: root.title; textFormat: Text.PlainText; font: Theme.font(13, Font.DemiBold); color: Theme.label }
            Text {
                objectName: root.provider + "-status"
                text: root.linked ? qsTr("Connected") : root.available ? root.pitch : qsTr("Not available on this computer")
                textFormat: Text.PlainText; font: Theme.font(11); color: Theme.secondaryLabel
            }
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            visible: root.linked && root.music.selectedProvider === root.provider
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Default"); font: Theme.font(11, Font.Bold); color: Theme.accent
        }
        Button {
            objectName: root.provider + "-use"
            visible: root.linked && root.music.selectedProvider !== root.provider
            text: qsTr("Use")
            onClicked: root.music.selectedProvider = root.provider
        }
        Button {
            objectName: root.provider + "-disconnect"
            visible: root.linked
            text: qsTr("Disconnect")
            onClicked: root.music.disconnectProvider(root.provider)
        }
        MivoSoftButton {
            objectName: root.provider + "-connect"
            visible: !root.linked && root.available
            enabled: root.music.connectingProvider === ""
            text: qsTr("Connect")
            onClicked: root.music.connectProvider(root.provider)
        }
    }
}
