// The one-time card of self-hosted mode that leads to pairing the phone in Settings. Its height does
// not follow the window's width (the message keeps two lines' room), so the strip the page keeps
// for it stays as it was first laid out.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    width: Math.min(520, parent.width - 32)
    height: content.implicitHeight + 28
    radius: 10
    color: Theme.controlBackground
    border.color: Theme.separator; border.width: Theme.outlineWidth
    Row {
        id: content
        x: 14; y: 14; width: parent.width - 28
        spacing: 12
        MivoSymbol { name: "iphone.and.arrow.forward"; size: 14; color: Theme.accent }
        Column {
            width: parent.width - 14 - 12 - 12 - open.width - 12 - close.width - 12
            spacing: 3
            Text { text: "Pair your iPhone"; font: Theme.font(12, Font.DemiBold); color: Theme.label }
            Text {
                width: parent.width; wrapMode: Text.WordWrap
                // Two lines' room at least, never less than its own two lines take.
                height: Math.max(implicitHeight, Math.ceil(lines.height * 2))
                maximumLineCount: 2
                elide: Text.ElideRight
                FontMetrics { id: lines; font: Theme.caption }
                text: "This computer is now your server. Show a QR code in Settings and scan it with Mivo on iPhone."
                font: Theme.caption; color: Theme.secondaryLabel
            }
        }
        Button { id: open; text: "Open Settings"; onClicked: MainWindow.openPairingSettings() }
        MivoSymbol {
            id: close
            name: "xmark"; size: 10; color: Theme.tertiaryLabel
            Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Close"
            MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: MainWindow.dismissPairingNudge() }
        }
    }
}
