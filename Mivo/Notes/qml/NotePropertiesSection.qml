// The properties of a note's context: "Properties · <count>", one row per shown property (key,
// value field written on Return, remove button) and the entry line (key, value, "Add").
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Notes

Column {
    id: section
    objectName: "propertiesSection"
    required property NotePropertiesModel properties
    Text { text: "Properties \u00b7 " + Theme.countText(section.properties.count); font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel; bottomPadding: 4; Accessible.role: Accessible.Heading }
    Repeater {
        model: section.properties
        Item {
            id: row
            required property string propertyKey
            required property string propertyValue
            // In the section's column.
            readonly property NotePropertiesSection host: parent as NotePropertiesSection
            width: row.host?.width ?? 0
            height: 34
            Text { width: 92; anchors.verticalCenter: parent.verticalCenter; text: row.propertyKey; font: Theme.font(11, Font.Medium, true); color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
            TextField {
                x: 100; width: row.width - 100 - 24
                anchors.verticalCenter: parent.verticalCenter
                text: row.propertyValue
                placeholderText: "Value"
                font: Theme.font(11); color: Theme.label
                background: null; leftPadding: 0
                Accessible.name: row.propertyKey
                onAccepted: row.host?.properties.updateProperty(row.propertyKey, text)
            }
            NoteIconButton {
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark.circle.fill"; tint: Theme.tertiaryLabel
                label: "Remove " + row.propertyKey
                onClicked: row.host?.properties.deleteProperty(row.propertyKey)
            }
            MivoHairline { edge: "bottom" }
        }
    }
    Item {
        width: section.width; height: 34
        MivoSymbol { width: 16; name: "plus"; size: 9; weight: Font.DemiBold; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
        TextField {
            id: newKey
            x: 20; width: 84
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "key"
            font: Theme.font(11, Font.Medium, true); color: Theme.label
            background: null; leftPadding: 0
        }
        TextField {
            id: newValue
            x: 108; width: parent.width - 108 - 44
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "value"
            font: Theme.font(11); color: Theme.label
            background: null; leftPadding: 0
            onAccepted: section.add()
        }
        Button {
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
            text: "Add"
            font: Theme.font(10, Font.DemiBold)
            enabled: newKey.text !== ""
            onClicked: section.add()
        }
    }
    function add() {
        if (!section.properties.addProperty(newKey.text, newValue.text)) return
        newKey.text = ""
        newValue.text = ""
    }
}
