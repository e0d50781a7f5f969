// The voice command panel's face: the sphere or the result badge, the headline and second
// line, the Cancel and Run buttons of a confirmation, and the saved items an answer came from.
// Everything it shows is the controller's. What a change of phase changes moves with one
// critically damped spring, and at once while motion is reduced.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Mivo.Design
import Mivo.Voice

Item {
    id: view
    readonly property string phase: VoiceCommands.phase
    readonly property bool listening: phase === "listening"
    // White dots on the dark glass, the label colour on the light one.
    readonly property color dotColor: Theme.dark ? Theme.overlayForeground : Theme.label
    readonly property bool showsCards: phase === "finished" && VoiceCommands.cards.length > 0

    Accessible.role: Accessible.StaticText
    Accessible.name: VoiceCommands.headline
    Accessible.description: VoiceCommands.secondLine

    Item {
        id: frame
        anchors.fill: parent
        anchors.margins: 8

        // The listening glow.
        Rectangle {
            objectName: "voiceGlow"
            anchors.fill: parent
            anchors.margins: -4
            radius: 30
            color: "transparent"
            border.width: 8
            border.color: Theme.withAlpha(Theme.voiceGlow, 0.35 / 3)
            opacity: listeningSpring.value
        }
        MivoGlassPanel {
            anchors.fill: parent
            radius: 26
        }
        // The listening border: the panel's angular gradient at 0.8.
        VoiceGradientShape {
            objectName: "voiceBorder"
            anchors.fill: parent
            cornerRadius: 26
            lineWidth: 1.5
            colors: Theme.voiceGradient
            opacity: 0.8 * listeningSpring.value
        }

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.leftMargin: 18; anchors.rightMargin: 18
            anchors.topMargin: 15; anchors.bottomMargin: 15
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Item {
                    Layout.preferredWidth: 30; Layout.preferredHeight: 30
                    Layout.alignment: Qt.AlignTop
                    DotSphere {
                        objectName: "voiceSphere"
                        anchors.fill: parent
                        visible: view.phase !== "idle" && view.phase !== "finished"
                        opacity: sphereSpring.value
                        style: VoiceCommands.sphereStyle
                        speed: VoiceCommands.sphereSpeed
                        color: view.dotColor
                        level: view.listening && !Theme.reduceMotion ? VoiceCommands.level : 0
                        reduceMotion: Theme.reduceMotion
                    }
                    MivoSymbol {
                        anchors.centerIn: parent
                        visible: view.phase === "confirming"
                        name: "hand.raised.fill"
                        size: 10
                        weight: Font.Bold
                        color: view.dotColor
                    }
                    // The badge comes in growing from nothing and fading in.
                    Item {
                        anchors.fill: parent
                        scale: Math.max(0.00001, badgeSpring.value)
                        opacity: Math.min(1, Math.max(0, badgeSpring.value))
                        SettledBadge {
                            objectName: "voiceBadge"
                            anchors.centerIn: parent
                            visible: view.phase === "finished"
                            isError: VoiceCommands.isError
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    // A headline that changes with the phase cross-fades from the last one.
                    Item {
                        id: headlineBox
                        Layout.fillWidth: true
                        implicitHeight: headline.implicitHeight
                        property string lastPhase
                        Text {
                            id: fading
                            width: parent.width
                            opacity: 1 - headlineSpring.value
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: headline.font
                            color: headline.color
                        }
                        Text {
                            id: headline
                            objectName: "voiceHeadline"
                            width: parent.width
                            text: VoiceCommands.headline
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.font(13, Font.DemiBold)
                            color: VoiceCommands.isError ? Theme.systemRed : Theme.label
                            opacity: headlineSpring.value
                            property string shown
                            Component.onCompleted: shown = headline.text
                            onTextChanged: {
                                const phaseChanged = VoiceCommands.phase !== headlineBox.lastPhase
                                headlineBox.lastPhase = VoiceCommands.phase
                                if (phaseChanged && shown.length > 0) {
                                    fading.text = shown
                                    headlineSpring.restartFrom(0)
                                }
                                shown = headline.text
                            }
                        }
                        VoiceSpringValue { id: headlineSpring; to: 1 }
                    }
                    Text {
                        objectName: "voiceSecondLine"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: VoiceCommands.secondLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 6
                        elide: Text.ElideRight
                        lineHeight: 1.15
                        font: Theme.font(12)
                        color: Theme.secondaryLabel
                    }
                }
            }

            ColumnLayout {
                objectName: "voiceCards"
                visible: view.showsCards
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 8
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.withAlpha(Theme.separator, 0.5) }
                Text {
                    text: "FROM YOUR LIBRARY"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pointSize: 10
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.6
                    color: Theme.tertiaryLabel
                }
                ListView {
                    id: cardList
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.maximumHeight: 244
                    clip: true
                    spacing: 5
                    boundsBehavior: Flickable.StopAtBounds
                    model: view.showsCards ? VoiceCommands.cards : []
                    delegate: VoiceCommandCardRow {
                        required property var modelData
                        width: ListView.view ? ListView.view.width : 0
                        card: modelData
                    }
                }
            }

            RowLayout {
                objectName: "voiceConfirmation"
                visible: view.phase === "confirming"
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "voiceCancel"
                    text: "Cancel"
                    onClicked: VoiceCommands.cancelConfirmation()
                }
                Button {
                    objectName: "voiceRun"
                    text: "Run"
                    palette.button: Theme.voiceGradient[2]
                    palette.buttonText: Theme.overlayForeground
                    onClicked: VoiceCommands.confirmPendingTask()
                }
            }
            Item { Layout.fillHeight: !view.showsCards }
        }
    }
    // What a change of phase moves: the listening border and glow, the sphere, the badge coming
    // in, the headline's cross-fade.
    VoiceSpringValue { id: listeningSpring; to: view.listening ? 1 : 0 }
    VoiceSpringValue { id: sphereSpring; to: view.phase !== "idle" && view.phase !== "finished" ? 1 : 0 }
    VoiceSpringValue { id: badgeSpring; to: view.phase === "finished" ? 1 : 0 }

    // Escape answers "no" from whichever of the application's windows has the keyboard: the
    // panel never takes it.
    Shortcut {
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        enabled: view.phase === "confirming"
        onActivated: VoiceCommands.cancelConfirmation()
    }
}
