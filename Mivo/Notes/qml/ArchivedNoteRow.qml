// One row of the archive table: the name opens the note; type, archive date and source; restore
// and a delete button that turns red while the row is hovered.
import QtQuick
import Mivo.Design

Rectangle {
    id: row
    required property string noteId
    required property string title
    required property string icon
    required property string archived
    required property string source
    signal open()
    signal restore()
    signal remove()
    implicitHeight: 42
    color: hover.hovered ? Theme.quaternaryLabel : "transparent"
    HoverHandler { id: hover }

    Row {
        x: 24
        width: parent.width - 48
        anchors.verticalCenter: parent.verticalCenter
        Item {
            width: parent.width - 90 - 132 - 90 - 78
            height: 24
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                MivoSymbol { name: row.icon; size: 12; width: 18; height: 18; color: Theme.tertiaryLabel }
                Text { text: row.title; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText
                       width: Math.min(implicitWidth, parent.parent.width - 26) }
            }
            MouseArea { anchors.fill: parent; onClicked: row.open() }
            Accessible.role: Accessible.Button
            Accessible.name: row.title
            Accessible.description: "Opens the archived note"
        }
        Text { anchors.verticalCenter: parent.verticalCenter; width: 90; text: "Note"; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
        Text { anchors.verticalCenter: parent.verticalCenter; width: 132; text: row.archived; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
        Text { anchors.verticalCenter: parent.verticalCenter; width: 90; text: row.source; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
        Row {
            width: 78
            anchors.verticalCenter: parent.verticalCenter
            layoutDirection: Qt.RightToLeft
            spacing: 4
            NoteIconButton { symbol: "trash"; tint: hover.hovered ? Theme.systemRed : Theme.tertiaryLabel
                             label: "Delete " + row.title + " permanently"; onClicked: row.remove() }
            NoteIconButton { symbol: "arrow.uturn.backward"; tint: Theme.accent; label: "Restore " + row.title; onClicked: row.restore() }
        }
    }
    MivoHairline { edge: "bottom" }
}
