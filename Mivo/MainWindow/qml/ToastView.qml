// One toast banner: the style's symbol and tint, the message (wrapping), and a dismiss button;
// as wide as its message up to `maxWidth` (380), on a glass panel of radius 8.
import QtQuick
import QtQuick.Controls
import Mivo.Design

MivoGlassPanel {
    id: banner
    property int style: 3
    property string message
    property string symbolName
    property string accessibilityLabel
    property real maxWidth: 380
    signal cancelTapped()
    readonly property var tints: [Theme.systemRed, Theme.systemOrange, Theme.systemGreen, Theme.systemBlue]
    readonly property real chrome: 12 + 18 + 8 + 12 + 24 + 12
    radius: 8
    width: Math.min(maxWidth, Math.ceil(metrics.advanceWidth) + chrome + 2)
    height: Math.max(40, label.implicitHeight + 16)

    TextMetrics { id: metrics; font: Theme.body; text: banner.message }
    Item {
        anchors.fill: parent
        Accessible.role: Accessible.AlertMessage
        Accessible.name: banner.accessibilityLabel
        MivoSymbol {
            x: 12; width: 18
            anchors.verticalCenter: parent.verticalCenter
            name: banner.symbolName; size: 13; weight: Font.DemiBold
            color: banner.tints[banner.style] ?? Theme.systemBlue
        }
        Text {
            id: label
            x: 38; width: banner.width - banner.chrome
            anchors.verticalCenter: parent.verticalCenter
            text: banner.message
            font: Theme.body; color: Theme.label
            wrapMode: Text.Wrap; textFormat: Text.PlainText
            Accessible.ignored: true
        }
    }
    ToolButton {
        id: dismissButton
        hoverEnabled: true  // for its help, whatever the platform's hover effects
        x: banner.width - 12 - 24; width: 24; height: 24
        anchors.verticalCenter: parent.verticalCenter
        MivoToolTip { text: "Dismiss notification"; active: dismissButton.hovered }
        Accessible.name: "Dismiss notification"
        background: Item {}
        contentItem: MivoSymbol { name: "xmark"; size: 11; weight: Font.DemiBold; color: Theme.tertiaryLabel }
        onClicked: banner.cancelTapped()
    }
}
