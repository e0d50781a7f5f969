// One Up Next row: artwork, name and subtitle, and the waveform mark on the song playing.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

AbstractButton {
    id: row
    required property int index
    required property string name
    required property string subtitle
    required property string imageUrl
    required property bool isCurrent
    width: ListView.view ? ListView.view.width : 400
    height: 50
    objectName: "songRow-" + index
    Accessible.name: name

    contentItem: Item {
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            SongArtwork { anchors.verticalCenter: parent.verticalCenter; url: row.imageUrl; side: 36 }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                width: row.width - 36 - 40
                Text { width: parent.width; text: row.name; textFormat: Text.PlainText; font: Theme.font(12.5, Font.Medium); color: Theme.label; elide: Text.ElideRight }
                Text { width: parent.width; text: row.subtitle; textFormat: Text.PlainText; font: Theme.font(10.5); color: Theme.secondaryLabel; elide: Text.ElideRight }
            }
        }
        MivoSymbol {
            visible: row.isCurrent
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "waveform"; size: 11; color: Theme.accent
        }
        MivoHairline { edge: "bottom" }
    }
    background: Rectangle { color: row.hovered ? Theme.quaternaryLabel : "transparent" }
}
