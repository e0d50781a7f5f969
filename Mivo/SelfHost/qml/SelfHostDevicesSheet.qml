// The paired-devices sheet: the devices holding a key to this computer's library, refresh, and
// revocation after a confirmation. State lives in SelfHostDevices. While this computer's server is not
// running nothing is asked: the sheet says so, and loads once the server is up.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

MivoSurface {
    id: sheet
    signal done()
    property var pendingRevoke: null

    // Asks before revoking `device`.
    function askToRevoke(device) {
        pendingRevoke = device
        confirm.open()
    }

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 48
    color: Theme.textBackground

    readonly property bool serverDown: !SelfHostServer.running
    readonly property string problem: serverDown
        ? "The local server isn't running, so the paired devices can't be listed. Start it in Settings › Self-Hosting."
        : SelfHostDevices.devicesError

    Component.onCompleted: if (!serverDown) SelfHostDevices.loadDevicesLater()
    onServerDownChanged: if (!serverDown) SelfHostDevices.loadDevicesLater()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Label {
            text: "Paired devices"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "devicesProblem"
            visible: sheet.problem !== ""
            text: sheet.problem
            textFormat: Text.PlainText
            color: Theme.systemRed
            font.pixelSize: 11
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Rectangle {
            visible: SelfHostDevices.devices.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(280, list.contentHeight)
            color: Theme.controlBackground
            radius: 7
            border.width: Theme.outlineWidth
            border.color: Theme.separator
            clip: true

            ListView {
                id: list
                anchors.fill: parent
                // Each device with the sheet that asks before revoking it.
                model: [...SelfHostDevices.devices].map((device) => ({ device, sheet }))
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Item {
                    id: entry
                    required property var modelData
                    readonly property var device: modelData.device
                    width: ListView.view.width
                    height: Math.max(46, row.implicitHeight + 12)
                    RowLayout {
                        id: row
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 12
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label {
                                text: entry.device.displayName
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: entry.device.isRevoked ? Theme.separator : Theme.label
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: entry.device.detail
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                color: Theme.secondaryLabel
                            }
                        }
                        Label {
                            visible: entry.device.isRevoked
                            text: "Revoked"
                            font.pixelSize: 11
                            color: Theme.separator
                        }
                        BusyIndicator {
                            visible: !entry.device.isRevoked && SelfHostDevices.revokingDeviceID === entry.device.id
                            running: visible
                            implicitWidth: 18
                            implicitHeight: 18
                        }
                        Button {
                            visible: !entry.device.isRevoked && SelfHostDevices.revokingDeviceID !== entry.device.id
                            text: "Revoke"
                            palette.buttonText: Theme.systemRed
                            onClicked: entry.modelData.sheet.askToRevoke(entry.device)
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        height: Theme.outlineWidth
                        color: Theme.separator
                    }
                }
            }
        }

        Item {
            visible: SelfHostDevices.devices.length === 0
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            BusyIndicator {
                anchors.centerIn: parent
                visible: SelfHostDevices.isLoadingDevices
                running: visible
            }
            Column {
                anchors.centerIn: parent
                spacing: 8
                visible: !SelfHostDevices.isLoadingDevices && !sheet.serverDown
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\u{1F4F5}"
                    font.pixelSize: 30
                    color: Theme.separator
                }
                Label {
                    width: 320
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "No devices are paired with this computer yet. Use “Pair iPhone…” to add one."
                    font.pixelSize: 12
                    color: Theme.secondaryLabel
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                text: "Refresh"
                enabled: !SelfHostDevices.isLoadingDevices && !sheet.serverDown
                onClicked: SelfHostDevices.loadDevicesLater()
            }
            Item { Layout.fillWidth: true }
            Button {
                text: "Done"
                highlighted: true
                onClicked: sheet.done()
            }
        }
    }

    Dialog {
        id: confirm
        anchors.centerIn: parent
        modal: true
        focus: true
        title: "Revoke " + (sheet.pendingRevoke ? sheet.pendingRevoke.displayName : "this device") + "?"
        Label {
            width: 300
            wrapMode: Text.Wrap
            text: "It loses access to your library immediately. Pair it again with a new code if you change your mind."
        }
        footer: DialogButtonBox {
            Button {
                text: "Revoke"
                DialogButtonBox.buttonRole: DialogRole.Destructive
                onClicked: {
                    const device = sheet.pendingRevoke
                    sheet.pendingRevoke = null
                    confirm.close()
                    if (device) SelfHostDevices.revokeLater(device.id)
                }
            }
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogRole.Reject
            }
        }
        onRejected: sheet.pendingRevoke = null
        onClosed: sheet.pendingRevoke = null
    }
}
