// One toast banner: the style's symbol and tint, the message (wrapping), and a dismiss button;
// at most 380 wide on a glass panel of radius 8. Announced when it appears.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

MivoGlassPanel {
    id: banner
    property int style: 3
    property string message
    property string symbolName
    property string accessibilityLabel
    signal cancelTapped()
    readonly property var tints: [Theme.systemRed, Theme.systemOrange, Theme.systemGreen, Theme.systemBlue]
    radius: 8
    implicitWidth: Math.min(380, row.implicitWidth + 24)
    implicitHeight: row.height + 16

    Row {
        id: row
        x: 12; y: 8
        width: banner.width - 24
        spacing: 12
        Row {
            spacing: 8
            width: row.width - 12 - dismiss.width
            Accessible.role: Accessible.AlertMessage
            Accessible.name: banner.accessibilityLabel
            MivoSymbol { name: banner.symbolName; size: 13; weight: Font.DemiBold; width: 18; color: banner.tints[banner.style] ?? Theme.systemBlue }
            Text {
                width: parent.width - 26
                text: banner.message
                font: Theme.body; color: Theme.label
                wrapMode: Text.Wrap; textFormat: Text.PlainText
                Accessible.ignored: true
            }
        }
        ToolButton {
            id: dismiss
            width: 24; height: 24
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: "Dismiss notification"; ToolTip.visible: hovered
            Accessible.name: "Dismiss notification"
            background: Item {}
            contentItem: MivoSymbol { name: "xmark"; size: 11; weight: Font.DemiBold; color: Theme.tertiaryLabel }
            onClicked: banner.cancelTapped()
        }
    }
}
