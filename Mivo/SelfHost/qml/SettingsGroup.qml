// A titled group of settings rows on a rounded panel; the rows are its children.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

ColumnLayout {
    property alias title: groupTitle.text
    default property alias rows: groupRows.data
    Layout.fillWidth: true
    spacing: 8
    Label { id: groupTitle; font.pixelSize: 13; font.weight: Font.DemiBold }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: groupRows.implicitHeight + 24
        radius: 8
        color: Theme.controlBackground
        border.width: 0.5
        border.color: Theme.separator
        ColumnLayout { id: groupRows; anchors.fill: parent; anchors.margins: 12; spacing: 12 }
    }
}
