// The search field of the canvas pages: magnifying glass, plain text field, clear button while
// text is typed; on the control background with a hairline outline.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

Rectangle {
    id: field
    property alias text: input.text
    property string placeholder
    implicitWidth: 260
    implicitHeight: 30
    radius: 4
    clip: true
    color: Theme.controlBackground
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    // Keys a sheet drives from the field.
    signal upPressed()
    signal downPressed()
    signal returnPressed()
    signal escapePressed()
    function focusField() { input.forceActiveFocus() }
    Row {
        x: 8; spacing: 4
        width: parent.width - 16
        anchors.verticalCenter: parent.verticalCenter
        MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; Accessible.ignored: true; anchors.verticalCenter: parent.verticalCenter }
        TextField {
            id: input
            objectName: "searchInput"
            width: parent.width - 34
            placeholderText: field.placeholder
            font: Theme.font(12)
            color: Theme.label
            placeholderTextColor: Theme.tertiaryLabel
            background: null
            padding: 0
            anchors.verticalCenter: parent.verticalCenter
            Keys.onUpPressed: field.upPressed()
            Keys.onDownPressed: field.downPressed()
            Keys.onReturnPressed: field.returnPressed()
            Keys.onEnterPressed: field.returnPressed()
            Keys.onEscapePressed: field.escapePressed()
        }
        MivoSymbol {
            visible: input.text !== ""
            name: "xmark.circle.fill"; size: 11; color: Theme.tertiaryLabel
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "Clear search"
            MouseArea { anchors.fill: parent; onClicked: input.text = "" }
        }
    }
}
