// Plays a reel's video on black with the player's own controls; playback starts when the
// viewer opens and pauses when it goes away. `url` is an http or https link. A window drawn by
// the software renderer shows the video through a painted output.
import QtQuick
import Mivo.Design
import Mivo.Bookmarks
import QtQuick.Controls.Basic
import QtMultimedia

Rectangle {
    id: viewer
    required property url url
    signal dismissed()
    color: Theme.scrim
    readonly property bool paintsVideo: GraphicsInfo.api === GraphicsInfo.Software

    MediaPlayer {
        id: player
        source: viewer.url
        videoOutput: viewer.paintsVideo ? paintedVideo : video
        audioOutput: AudioOutput {}
        // The scrubber follows the playback position, in milliseconds.
        onDurationChanged: (duration) => scrubber.to = Math.max(1, duration)
        onPositionChanged: (position) => scrubber.value = position
    }
    VideoOutput { id: video; anchors.fill: parent; visible: !viewer.paintsVideo }
    PaintedVideoOutput {
        id: paintedVideo
        objectName: "paintedVideo"
        anchors.fill: parent
        visible: viewer.paintsVideo
    }
    BusyIndicator {
        anchors.top: parent.top
        anchors.right: parent.right
        running: player.mediaStatus === MediaPlayer.LoadingMedia || player.mediaStatus === MediaPlayer.NoMedia
        visible: running
    }

    // Standard controls: play and pause, scrubbing and volume.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        height: 36
        radius: 8
        color: Theme.withAlpha(Theme.scrim, 0.55)
        Row {
            anchors.fill: parent
            anchors.margins: 6
            spacing: 8
            AbstractButton {
                width: 24; height: 24
                contentItem: MivoSymbol { name: player.playbackState === MediaPlayer.PlayingState ? "pause.fill" : "play.fill"; size: 12; color: Theme.overlayForeground }
                Accessible.name: player.playbackState === MediaPlayer.PlayingState ? qsTr("Pause") : qsTr("Play")
                onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
            }
            Slider {
                id: scrubber
                width: parent.width - 24 - 90 - 16
                anchors.verticalCenter: parent.verticalCenter
                from: 0; to: 1
                enabled: player.seekable
                onMoved: player.setPosition(value)
                Accessible.name: qsTr("Playback position")
            }
            Slider {
                width: 90
                anchors.verticalCenter: parent.verticalCenter
                from: 0; to: 1
                value: player.audioOutput.volume
                onMoved: player.audioOutput.volume = value
                Accessible.name: qsTr("Volume")
            }
        }
    }

    ReelCloseButton {
        Accessible.name: qsTr("Close video")
        onClicked: viewer.dismissed()
    }

    Component.onCompleted: player.play()
    Component.onDestruction: player.pause()
}
