import QtQuick
import Mivo.Design
import Mivo.Shell
import QtQuick.Layouts

// A failure message under the sign-in choices or in the QR panel, on the sign-in screen's dark
// backdrop in both appearances: light text on a red-tinted dark panel with a red edge.
Rectangle {
    id: row
    property string message
    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: Theme.withAlpha(Theme.scrim, 0.45)
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.withAlpha(Theme.systemRed, 0.22)
        border.width: Theme.outlineWidth
        border.color: Theme.withAlpha(Theme.systemRed, 0.5)
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        MivoSymbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: "exclamationmark.triangle.fill"
            size: 12
            color: Theme.systemRed
        }
        Text {
            Layout.fillWidth: true
            text: ShellServices.shapedError(row.message)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.overlayForeground
        }
    }
}
