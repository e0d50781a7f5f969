// The column header row of a notes table: 30 pt high, 24 pt at the sides, hairlines above and
// below. `columns` holds [title, width] pairs; a width of -1 takes the remaining space.
import QtQuick
import Mivo.Design

Rectangle {
    id: header
    property var columns: []
    readonly property real fixedWidth: columns.reduce((sum, c) => sum + (c[1] > 0 ? c[1] : 0), 0)
    height: 30
    color: Theme.controlBackground
    Accessible.role: Accessible.ColumnHeader
    Row {
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            // Each column's title and width; a width of -1 takes what the others leave.
            model: header.columns.map((c) => ({ title: c[0], width: c[1] > 0 ? c[1] : header.width - 48 - header.fixedWidth }))
            Text {
                required property var modelData
                width: modelData.width
                text: modelData.title
                font: Theme.font(10, Font.Medium)
                color: Theme.tertiaryLabel
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
        }
    }
    MivoHairline { edge: "top" }
    MivoHairline { edge: "bottom" }
}
