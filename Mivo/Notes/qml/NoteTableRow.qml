// One row of the notes table: symbol, title with pin and preview; up to two tag chips; the
// number of links; the relative update date. Click or Return opens it; a chip opens its tag.
import QtQuick
import Mivo.Design

Rectangle {
    id: row
    required property string noteId
    required property string title
    required property string icon
    required property bool pinned
    required property string preview
    required property var tags
    required property string links
    required property string updated
    required property bool selected
    required property string accessibleValue
    signal activated()
    signal tagClicked(string tag)
    implicitHeight: Math.max(46, nameColumn.implicitHeight + 16)
    color: selected ? Theme.unemphasizedSelectedContentBackground : hover.hovered ? Theme.quaternaryLabel : "transparent"
    activeFocusOnTab: true
    Keys.onReturnPressed: row.activated()
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: accessibleValue
    Accessible.onPressAction: row.activated()
    HoverHandler { id: hover }
    MouseArea { id: press; anchors.fill: parent; drag.target: dragProxy; onClicked: row.activated() }
    // Dragged onto a canvas, the row becomes a card of the note there.
    Item {
        id: dragProxy
        Drag.active: press.drag.active
        Drag.dragType: Drag.Automatic
        Drag.mimeData: ({ "com.ondrel.MivoMac.canvas-drop-payload": JSON.stringify({ kind: "note", id: row.noteId }) })
        Drag.supportedActions: Qt.CopyAction
    }

    Row {
        x: 24
        width: parent.width - 48
        anchors.verticalCenter: parent.verticalCenter
        Row {
            id: name
            width: parent.width - 150 - 64 - 118
            spacing: 8
            MivoSymbol { name: row.icon; size: 12; width: 18; height: 18; color: row.selected ? Theme.label : Theme.tertiaryLabel }
            Column {
                id: nameColumn
                width: name.width - 26
                spacing: 2
                Row {
                    spacing: 4
                    width: parent.width
                    Text { text: row.title; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; width: Math.min(implicitWidth, parent.width - 12); textFormat: Text.PlainText }
                    MivoSymbol { visible: row.pinned; name: "pin.fill"; size: 8; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                }
                Text { visible: row.preview !== ""; width: parent.width; text: row.preview; font: Theme.font(10); color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
            }
        }
        Row {
            width: 150
            height: 19  // kept in place by the row also without tags
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                // Each tag with the row that reports a click on it.
                model: row.tags.map((name) => ({ name, row }))
                Rectangle {
                    id: tagChip
                    required property var modelData
                    width: chip.implicitWidth + 12; height: 19; radius: 4
                    color: Theme.controlBackground
                    Text { id: chip; anchors.centerIn: parent; text: tagChip.modelData.name; font: Theme.font(10); color: Theme.secondaryLabel; textFormat: Text.PlainText }
                    MivoToolTip { text: "Open tag " + tagChip.modelData.name; active: tagArea.containsMouse }
                    MouseArea { id: tagArea; anchors.fill: parent; hoverEnabled: true; onClicked: tagChip.modelData.row.tagClicked(tagChip.modelData.name) }
                }
            }
        }
        Text { width: 64; text: row.links; font: Theme.font(11); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText }
        Text { width: 118; text: row.updated; font: Theme.font(11); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText }
    }
    MivoHairline { edge: "bottom" }
}
