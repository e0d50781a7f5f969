// The film, book and song rows of a save's detail page: artwork, name and kind, and a play button
// on songs: a section of a save's detail page, which hands in the save's resources; hidden when
// none is a film, show, book or song.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Bookmarks
import Mivo.External

BookmarkDetailSection {
    id: root
    readonly property SaveMediaModel model: media
    // Whether there is anything to show; the page's slot follows it.
    shown: media.count > 0
    readonly property var rowList: media.rows
    objectName: "saveMediaRows"
    visible: shown
    width: parent ? parent.width : 600
    spacing: 8

    SaveMediaModel { id: media; resources: root.resources }

    DetailSectionHeader { title: qsTr("Films, books and music"); icon: "play.fill" }

    Repeater {
        // Each row with the model that plays it.
        model: root.rowList.map((entry, index) => ({ entry, index, owner: media }))
        delegate: Rectangle {
            id: row
            required property var modelData
            readonly property int index: modelData.index
            readonly property string name: modelData.entry.name
            readonly property string kind: modelData.entry.kind
            readonly property bool isSong: modelData.entry.isSong
            objectName: "mediaRow-" + index
            width: parent ? parent.width : 0
            height: 64
            radius: 8
            color: Theme.withAlpha(Theme.controlBackground, 0.5)
            Accessible.role: Accessible.ListItem
            Accessible.name: name + ", " + kind

            MediaArtwork {
                id: artwork
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: row.isSong ? 48 : 36
                height: 48
                url: row.modelData.entry.imageUrl
                symbol: row.modelData.entry.symbol
            }
            Column {
                anchors.left: artwork.right
                anchors.leftMargin: 12
                anchors.right: playButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text { width: parent.width; text: row.name; textFormat: Text.PlainText; font: Theme.font(13, Font.DemiBold); color: Theme.label; elide: Text.ElideRight }
                Text { width: parent.width; text: row.kind; textFormat: Text.PlainText; font: Theme.font(11); color: Theme.secondaryLabel }
            }
            AbstractButton {
                id: playButton
                objectName: "playMedia-" + row.index
                visible: row.isSong
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: row.isSong ? 30 : 0
                height: 30
                Accessible.name: qsTr("Play %1").arg(row.name)
                contentItem: Item {
                    Rectangle { anchors.fill: parent; radius: 15; color: Theme.label }
                    MivoSymbol { anchors.centerIn: parent; name: "play.fill"; size: 12; color: Theme.textBackground }
                }
                onClicked: row.modelData.owner.play(row.index)
            }
        }
    }

    Text {
        objectName: "mediaPlayError"
        visible: media.playError !== ""
        width: parent.width
        text: media.playError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.font(11)
        color: Theme.systemRed
    }
}
