// The voice command panel's face: the sphere or the result badge, the headline and second
// line, the Cancel and Run buttons of a confirmation, and the saved items an answer came from.
// Everything it shows is the controller's.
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
            anchors.fill: parent
            anchors.margins: -4
            radius: 30
            color: "transparent"
            border.width: 8
            border.color: Theme.withAlpha(Theme.voiceGlow, view.listening ? 0.35 / 3 : 0)
        }
        MivoGlassPanel {
            anchors.fill: parent
            radius: 26
        }
        // The listening border: the panel gradient at 0.8.
        Rectangle {
            anchors.fill: parent
            radius: 26
            color: "transparent"
            border.width: 1.5
            border.color: Theme.withAlpha(Theme.voiceGradient[1], view.listening ? 0.8 : 0)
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
                    SettledBadge {
                        objectName: "voiceBadge"
                        anchors.centerIn: parent
                        visible: view.phase === "finished"
                        isError: VoiceCommands.isError
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        objectName: "voiceHeadline"
                        Layout.fillWidth: true
                        text: VoiceCommands.headline
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.font(13, Font.DemiBold)
                        color: VoiceCommands.isError ? Theme.systemRed : Theme.label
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
    Shortcut {
        sequence: "Escape"
        enabled: view.phase === "confirming"
        onActivated: VoiceCommands.cancelConfirmation()
    }
}
