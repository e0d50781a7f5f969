// The Now Playing page: the saved songs with the one shown large, the transport row, the last
// error, Up Next, and the saves the song came from, which open in the window. Playback belongs to
// the music coordinator.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Data
import Mivo.External

Rectangle {
    id: page
    readonly property MacMusicCoordinator music: External.music
    readonly property NowPlayingModel songs: External.nowPlaying
    readonly property var linkedSaveList: songs.linkedSaves
    color: Theme.textBackground
    Component.onCompleted: page.songs.appear()
    Connections {
        target: page.songs
        function onOpenBookmark(id: string) { WindowNavigation.openSave(id) }
    }

    Item {
        id: header
        width: parent.width
        height: 60
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Now Playing"); font: Theme.font(21, Font.DemiBold); color: Theme.label
        }
        Button {
            objectName: "musicServicesButton"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Music Services")
            icon.width: 0
            onClicked: services.open()
        }
        MivoHairline { edge: "bottom" }
    }

    Flickable {
        id: main
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: panel.left
        anchors.bottom: parent.bottom
        contentHeight: column.height + 56
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 28; y: 28
            width: Math.min(720, main.width - 56)
            spacing: 26

            Item {
                objectName: "savedMusicLoading"
                visible: !page.songs.hasSelection && page.songs.isLoading
                width: parent.width
                height: 320
                Accessible.role: Accessible.StaticText
                Accessible.name: loadingText.text
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                    Text { id: loadingText; anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Loading saved music\u2026"); font: Theme.font(12); color: Theme.secondaryLabel }
                }
            }
            MivoStateRow {
                objectName: "savedMusicEmpty"
                visible: !page.songs.hasSelection && !page.songs.isLoading
                width: parent.width
                title: page.songs.emptyTitle
                message: page.songs.emptyMessage
                icon: page.songs.emptyIsFailure ? "exclamationmark.triangle" : "music.note"
                tone: page.songs.emptyIsFailure ? StatusTone.Warning : StatusTone.Neutral
            }

            Row {
                visible: page.songs.hasSelection
                spacing: 24
                SongArtwork { objectName: "heroArtwork"; url: page.songs.heroImage; side: 176 }
                Column {
                    anchors.bottom: parent.bottom
                    spacing: 8
                    width: column.width - 200
                    Text { text: qsTr("SAVED AUDIO"); font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.1; color: Theme.tertiaryLabel }
                    Text { objectName: "heroName"; width: parent.width; text: page.songs.heroName; textFormat: Text.PlainText; font: Theme.font(27, Font.DemiBold); color: Theme.label; wrapMode: Text.Wrap; maximumLineCount: 3; elide: Text.ElideRight }
                    Text { text: page.songs.heroSubtitle; textFormat: Text.PlainText; font: Theme.font(13); color: Theme.secondaryLabel }
                    Text { text: page.songs.linkedSavesText; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }

            Column {
                visible: page.songs.hasSelection
                width: parent.width
                spacing: 13
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 24
                    AbstractButton {
                        objectName: "previousSong"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28; height: 28
                        contentItem: MivoSymbol { name: "backward.fill"; size: 14; color: Theme.label }
                        onClicked: page.songs.step(-1)
                    }
                    AbstractButton {
                        objectName: "playPause"
                        width: 36; height: 36
                        contentItem: Item {
                            Rectangle { anchors.fill: parent; radius: 18; color: Theme.label }
                            MivoSymbol { anchors.centerIn: parent; name: page.music.isPlaying ? "pause.fill" : "play.fill"; size: 16; color: Theme.textBackground }
                        }
                        onClicked: page.music.toggle()
                    }
                    AbstractButton {
                        objectName: "nextSong"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28; height: 28
                        contentItem: MivoSymbol { name: "forward.fill"; size: 14; color: Theme.label }
                        onClicked: page.songs.step(1)
                    }
                }
                Rectangle {
                    width: parent.width; height: 3; radius: 1.5
                    color: Theme.controlBackground
                    Rectangle { width: Math.max(8, parent.width * 0.34); height: 3; radius: 1.5; color: Theme.label }
                }
            }

            Text {
                objectName: "musicError"
                visible: page.music.errorMessage !== ""
                width: parent.width
                text: page.music.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.font(11)
                color: Theme.systemRed
            }

            Column {
                visible: page.songs.hasSelection
                width: parent.width
                Text { text: qsTr("Up Next"); font: Theme.font(14, Font.DemiBold); color: Theme.label; bottomPadding: 10 }
                ListView {
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    model: page.songs
                    delegate: SongRow {
                        onClicked: ((ListView.view as ListView).model as NowPlayingModel).select(index)
                    }
                }
            }
        }
    }

    Rectangle {
        id: panel
        anchors.top: header.bottom
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 290
        color: Theme.withAlpha(Theme.controlBackground, 0.35)
        MivoHairline { edge: "leading" }
        Column {
            width: parent.width
            Item {
                width: parent.width; height: 44
                Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Linked saves"); font: Theme.font(12, Font.DemiBold); color: Theme.label }
                MivoHairline { edge: "bottom" }
            }
            Text {
                visible: page.songs.linkedSaves.length === 0
                width: parent.width
                padding: 16
                wrapMode: Text.Wrap
                text: qsTr("No linked saves were returned for this song.")
                font: Theme.font(11.5); color: Theme.secondaryLabel
            }
            Repeater {
                // Each linked save with the model that opens it.
                model: page.linkedSaveList.map((save) => ({ save, owner: page.songs }))
                AbstractButton {
                    id: saveRow
                    required property var modelData
                    width: parent ? parent.width : 290
                    leftPadding: 16; rightPadding: 16; topPadding: 11; bottomPadding: 11
                    contentItem: Column {
                        spacing: 4
                        Text { width: parent.width; text: saveRow.modelData.save.title; textFormat: Text.PlainText; font: Theme.font(12.5, Font.Medium); color: Theme.label; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight }
                        Text { width: parent.width; text: saveRow.modelData.save.source; textFormat: Text.PlainText; font: Theme.font(10.5); color: Theme.secondaryLabel; elide: Text.ElideRight }
                    }
                    background: Item { MivoHairline { edge: "bottom" } }
                    onClicked: saveRow.modelData.owner.openLinkedSave(saveRow.modelData.save.id)
                }
            }
        }
    }

    MusicServicesSheet { id: services; objectName: "musicServicesSheet"; music: page.music }
}
