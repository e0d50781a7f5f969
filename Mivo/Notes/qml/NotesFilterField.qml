// The filter field of a notes page: magnifying glass, plain text field, clear button while text
// is typed; 28 pt high on the control background with a hairline outline.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

Rectangle {
    id: field
    property alias text: input.text
    property string placeholder
    property string clearLabel
    property real fieldWidth: 140
    implicitWidth: content.implicitWidth + 16
    implicitHeight: 28
    radius: 4
    clip: true
    color: Theme.controlBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    Row {
        id: content
        x: 8; spacing: 4
        anchors.verticalCenter: parent.verticalCenter
        MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
        TextField {
            id: input
            width: field.fieldWidth
            placeholderText: field.placeholder
            font: Theme.font(12)
            color: Theme.label
            placeholderTextColor: Theme.tertiaryLabel
            background: null
            padding: 0
            anchors.verticalCenter: parent.verticalCenter
        }
        MivoSymbol {
            visible: input.text !== ""
            name: "xmark.circle.fill"; size: 11; color: Theme.tertiaryLabel
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: field.clearLabel
            MouseArea { anchors.fill: parent; anchors.margins: -4; onClicked: input.text = "" }
        }
    }
}
