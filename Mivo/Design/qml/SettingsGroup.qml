// A titled group of settings rows: a small bold caption above a rounded box that stacks the
// rows (its children) with no spacing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

ColumnLayout {
    property alias title: caption.text
    default property alias rows: groupRows.data
    Layout.fillWidth: true
    spacing: 7
    Label {
        id: caption
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.label
        textFormat: Text.PlainText
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: groupRows.implicitHeight
        radius: 7
        color: Theme.textBackground
        clip: true
        ColumnLayout { id: groupRows; width: parent.width; spacing: 0 }
        // The outline lies over the rows, so the last row's hairline meets the border.
        Rectangle {
            anchors.fill: parent
            radius: 7
            color: "transparent"
            border.width: Theme.outlineWidth
            border.color: Theme.separator
        }
    }
}
