// The result badge of a finished voice command: a check on the panel's angular gradient, or an
// exclamation mark on red that shakes; it springs up from 0.6 unless motion is reduced.
import QtQuick
import Mivo.Design
import Mivo.Voice

Item {
    id: badge
    property bool isError: false
    implicitWidth: 24; implicitHeight: 24
    width: 24; height: 24
    scale: pop.value

    Item {
        id: disc
        anchors.fill: parent
        VoiceGradientShape {
            objectName: "voiceBadgeGradient"
            anchors.fill: parent
            visible: !badge.isError
            cornerRadius: 12
            colors: Theme.voiceGradient
        }
        Rectangle {
            anchors.fill: parent
            visible: badge.isError
            radius: 12
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(Theme.systemRed, 1.18) }
                GradientStop { position: 1; color: Theme.systemRed }
            }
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
        shake.stop()
        shift.x = 0
        pop.restartFrom(0.6)
        if (badge.isError && !Theme.reduceMotion) shake.start()
    }
    VoiceSpringValue {
        id: pop
        to: 1
        response: 0.32
        dampingFraction: badge.isError ? 0.7 : 0.5
    }
    // Four swings of 70 ms, each reversing the one before.
    SequentialAnimation {
        id: shake
        loops: 2
        NumberAnimation { target: shift; property: "x"; to: 3; duration: 70; easing.type: Easing.InOutQuad }
        NumberAnimation { target: shift; property: "x"; to: 0; duration: 70; easing.type: Easing.InOutQuad }
    }
}
