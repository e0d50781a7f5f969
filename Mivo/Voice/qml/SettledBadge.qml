// The result badge of a finished voice command: a check on the panel gradient, or an exclamation
// mark on red that shakes; it springs up from 0.6 unless motion is reduced.
import QtQuick
import Mivo.Design

Item {
    id: badge
    property bool isError: false
    implicitWidth: 24; implicitHeight: 24
    width: 24; height: 24

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: badge.isError ? Theme.systemRed : Theme.voiceGradient[0] }
            GradientStop { position: 0.5; color: badge.isError ? Theme.systemRed : Theme.voiceGradient[2] }
            GradientStop { position: 1; color: badge.isError ? Theme.withAlpha(Theme.systemRed, 0.8) : Theme.voiceGradient[3] }
        }
        MivoSymbol {
            anchors.centerIn: parent
            name: badge.isError ? "exclamationmark" : "checkmark"
            size: 11
            weight: Font.Bold
            color: Theme.overlayForeground
        }
        transform: Translate { id: shift; x: 0 }
    }
    onVisibleChanged: if (visible) settle()
    function settle() {
        if (Theme.reduceMotion) {
            badge.scale = 1
            return
        }
        badge.scale = 0.6
        pop.start()
        if (badge.isError) shake.start()
    }
    SpringAnimation { id: pop; target: badge; property: "scale"; to: 1; spring: 4; damping: badge.isError ? 0.3 : 0.2 }
    SequentialAnimation {
        id: shake
        loops: 2
        NumberAnimation { target: shift; property: "x"; to: 3; duration: 70; easing.type: Easing.InOutQuad }
        NumberAnimation { target: shift; property: "x"; to: 0; duration: 70; easing.type: Easing.InOutQuad }
    }
}
