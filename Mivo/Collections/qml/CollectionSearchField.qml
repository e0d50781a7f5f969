// The standard search box of collection and library pages: magnifying glass, a borderless field
// and, while there is text, a clear button; 210 by 28 pt on the control background with a
// 0.5 pt separator outline and 6 pt corners.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

Rectangle {
    id: field
    property alias text: input.text
    property string placeholder
    implicitWidth: 210
    implicitHeight: 28
    radius: 6
    color: Theme.controlBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    Row {
        x: 9; width: parent.width - 18; spacing: 7
        anchors.verticalCenter: parent.verticalCenter
        MivoSymbol { id: glass; name: "magnifyingglass"; size: 11; weight: Font.Normal; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
        TextField {
            id: input
            objectName: "searchInput"
            width: parent.width - glass.width - (clear.visible ? clear.width + 7 : 0) - 7
            placeholderText: field.placeholder
            font: Theme.font(13)
            color: Theme.label
            placeholderTextColor: Theme.tertiaryLabel
            background: null
            padding: 0
            anchors.verticalCenter: parent.verticalCenter
        }
        MivoSymbol {
            id: clear
            objectName: "clearSearch"
            visible: input.text !== ""
            name: "xmark.circle.fill"; size: 11; color: Theme.tertiaryLabel
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: "Clear search"
            MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: input.text = "" }
        }
    }
}
