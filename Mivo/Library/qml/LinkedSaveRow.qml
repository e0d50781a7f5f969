// One save of a category's Bookmarks page: its title and source.
import QtQuick
import Mivo.Design
import Mivo.Library

Item {
    id: row
    required property var modelData
    width: ListView.view ? ListView.view.width : 0
    height: 44
    Accessible.role: Accessible.Button
    Accessible.name: row.modelData.title
    Column {
        x: 16; anchors.verticalCenter: parent.verticalCenter; spacing: 2
        Text { text: row.modelData.title; font: Theme.font(13, Font.Medium); color: Theme.label; textFormat: Text.PlainText }
        Text { text: row.modelData.source; font: Theme.font(11); color: Theme.tertiaryLabel; textFormat: Text.PlainText }
    }
    MivoHairline { edge: "bottom" }
    MouseArea { anchors.fill: parent; onClicked: (row.ListView.view as LinkedSaveList)?.picked(row.modelData.id) }
}
