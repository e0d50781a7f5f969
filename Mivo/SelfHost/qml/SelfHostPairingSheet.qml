// The "Pair iPhone" sheet: a pairing code as text and QR image with its countdown, the addresses
// a phone can use, or why pairing is not possible yet. Rules live in SelfHostPairing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.SelfHost

MivoSurface {
    id: sheet
    signal done()

    implicitWidth: 380
    implicitHeight: column.implicitHeight + 48
    color: Theme.textBackground

    Component.onCompleted: SelfHostPairing.shown()
    Component.onDestruction: SelfHostPairing.closed()

    component MessagePanel: ColumnLayout {
        property alias text: message.text
        property string symbol: "\u25A6"
        spacing: 8
        Layout.preferredHeight: 180
        Layout.fillWidth: true
        Item { Layout.fillHeight: true }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: parent.symbol
            font.pixelSize: 34
            color: Theme.separator
        }
        Label {
            id: message
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.secondaryLabel
        }
        Item { Layout.fillHeight: true }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Pair iPhone"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }

        MessagePanel {
            visible: SelfHostPairing.panel === "message" || SelfHostPairing.panel === "error"
            text: SelfHostPairing.message
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: SelfHostPairing.panel === "error"
            text: "Try again"
            onClicked: SelfHostPairing.requestCode()
        }

        ColumnLayout {
            visible: SelfHostPairing.panel === "request"
            spacing: 10
            Layout.preferredHeight: 180
            Layout.fillWidth: true
            Item { Layout.fillHeight: true }
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Asking this computer's server for a code…"
                font.pixelSize: 12
                color: Theme.secondaryLabel
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            visible: SelfHostPairing.panel === "expired"
            spacing: 10
            Layout.fillWidth: true
            MessagePanel {
                symbol: "\u23F0"
                text: "That code expired. Codes last two minutes so a photo of this screen is worth nothing afterwards."
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: "Generate a new code"
                enabled: !SelfHostPairing.isRequestingCode
                onClicked: SelfHostPairing.requestCode()
            }
        }

        ColumnLayout {
            visible: SelfHostPairing.panel === "code"
            spacing: 14
            Layout.fillWidth: true

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "In Mivo on your iPhone, choose Connect to my Mac — scan this code, or type it in."
                font.pixelSize: 12
                color: Theme.secondaryLabel
            }
            Rectangle {
                visible: SelfHostPairing.qrSource !== ""
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 284
                implicitHeight: 284
                radius: 10
                color: Theme.codeBackground
                border.width: Theme.outlineWidth
                border.color: Theme.separator
                Image {
                    anchors.centerIn: parent
                    width: 260
                    height: 260
                    smooth: false
                    cache: false
                    sourceSize.width: 260; sourceSize.height: 260
                    source: SelfHostPairing.qrSource
                }
            }
            TextEdit {
                Layout.alignment: Qt.AlignHCenter
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: SelfHostPairing.code
                font.pixelSize: 26
                font.weight: Font.DemiBold
                font.family: "monospace"
                color: Theme.label
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Label {
                    text: SelfHostPairing.countdownText
                    font.pixelSize: 11
                    color: SelfHostPairing.countdownUrgent ? Theme.systemOrange : Theme.secondaryLabel
                }
                Button {
                    text: "Regenerate"
                    enabled: !SelfHostPairing.isRequestingCode
                    onClicked: SelfHostPairing.requestCode()
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 3
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: SelfHostPairing.macName
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                Repeater {
                    model: SelfHostPairing.hostLines
                    delegate: TextEdit {
                        id: hostLine
                        required property var modelData
                        Layout.alignment: Qt.AlignHCenter
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        text: hostLine.modelData.label + " · " + hostLine.modelData.host
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: Theme.secondaryLabel
                    }
                }
            }
            Label {
                visible: SelfHostPairing.showsRelayLine
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Away from home, this iPhone reaches your computer through Mivo Relay — encrypted end to end; the relay only forwards ciphertext."
                font.pixelSize: 11
                color: Theme.secondaryLabel
            }
        }

        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Done"
            highlighted: true
            onClicked: sheet.done()
        }
    }
}
