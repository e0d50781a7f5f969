// The music services sheet: link or unlink Spotify and Apple Music and choose the default.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.External

Popup {
    id: sheet
    required property MacMusicCoordinator music
    modal: true
    focus: true
    width: 480
    height: 360
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 24
    background: Rectangle { color: Theme.textBackground; radius: 12; border.color: Theme.separator }

    Column {
        width: sheet.availableWidth
        spacing: 20
        Item {
            width: parent.width
            height: heading.height
            Column {
                id: heading
                spacing: 4
                Text { text: qsTr("Music Services"); font: Theme.font(17, Font.Bold); color: Theme.label }
                Text { text: qsTr("Choose where Mivo plays your saved songs."); font: Theme.font(12); color: Theme.secondaryLabel }
            }
            AbstractButton {
                objectName: "closeMusicServices"
                anchors.right: parent.right
                width: 24; height: 24
                contentItem: MivoSymbol { name: "xmark"; size: 12; color: Theme.secondaryLabel }
                onClicked: sheet.close()
            }
        }
        MusicServiceRow {
            music: sheet.music; provider: "spotify"; title: "Spotify"; symbol: "waveform.circle.fill"
            pitch: qsTr("Spotify Premium playback and library access")
        }
        MusicServiceRow {
            music: sheet.music; provider: "appleMusic"; title: "Apple Music"; symbol: "music.note"
            pitch: qsTr("Play with your Apple Music subscription")
        }
        Text {
            visible: sheet.music.errorMessage !== ""
            width: parent.width
            text: sheet.music.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(11)
            color: Theme.systemRed
        }
    }
}
