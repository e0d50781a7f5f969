// The first-run choice of where the library lives. Writes nothing itself: the owner wires
// chooseCloud and chooseSelfHosted (SelfHostSettings.chooseBackend does the writing).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design

MivoSurface {
    id: view
    signal chooseCloud()
    signal chooseSelfHosted()
    property string hovered: ""
    property bool appeared: false

    color: Theme.textBackground
    implicitWidth: 1280
    implicitHeight: 800
    Component.onCompleted: appeared = true

    component Card: Rectangle {
        id: card
        property string mode
        property string symbol
        property color symbolColor
        property string title
        property string description
        property var bullets: []
        property string buttonTitle
        property bool prominent: false
        // The mode whose card the pointer is over; the card reports the pointer coming and going.
        property string hoveredMode
        signal chosen()
        signal hoverMoved(string hoveredMode)

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        implicitHeight: Math.max(250, content.implicitHeight + 36)
        radius: 10
        color: Theme.controlBackground
        border.width: hoveredMode === mode ? 1 : Theme.outlineWidth
        border.color: hoveredMode === mode ? Theme.grid : Theme.separator

        HoverHandler {
            onHoveredChanged: {
                if (hovered) card.hoverMoved(card.mode)
                else if (card.hoveredMode === card.mode) card.hoverMoved("")
            }
        }

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 18
            spacing: 14
            RowLayout {
                spacing: 9
                MivoSymbol { name: card.symbol; size: 14; color: card.symbolColor }
                Label { text: card.title; font.pixelSize: 15; font.weight: Font.DemiBold }
            }
            Label {
                text: card.description
                font.pixelSize: 12
                color: Theme.secondaryLabel
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            ColumnLayout {
                spacing: 7
                Repeater {
                    model: card.bullets
                    delegate: RowLayout {
                        id: bullet
                        required property string modelData
                        spacing: 7
                        Layout.fillWidth: true
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 5
                            width: 4; height: 4; radius: 2
                            color: Theme.tertiaryLabel
                        }
                        Label {
                            text: bullet.modelData
                            font.pixelSize: 11
                            // The tertiary label colour reads at under 2:1 on the card.
                            color: Theme.secondaryLabel
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
            Button {
                Layout.alignment: Qt.AlignHCenter
                text: card.buttonTitle
                highlighted: card.prominent
                onClicked: card.chosen()
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(720, parent.width - 64)
        spacing: 26
        opacity: view.appeared ? 1 : 0
        transform: Translate { y: view.appeared ? 0 : 6 }
        Behavior on opacity { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 48; height: 48; radius: 8
                color: Theme.accent
                Label { anchors.centerIn: parent; text: "M"; color: Theme.onAccent; font.pixelSize: 24; font.bold: true }
            }
            ColumnLayout {
                spacing: 5
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Where should Mivo keep your library?"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: "Your account is set up. This is about where your saves live — you can change it later in Settings."
                    font.pixelSize: 13
                    color: Theme.secondaryLabel
                    wrapMode: Text.Wrap
                    Layout.maximumWidth: 720
                }
            }
        }

        RowLayout {
            spacing: 16
            Layout.fillWidth: true
            Card {
                mode: "cloud"
                hoveredMode: view.hovered
                onHoverMoved: (mode) => view.hovered = mode
                symbol: "cloud"
                symbolColor: Theme.accent
                title: "Mivo Cloud"
                description: "Your library lives on Mivo's servers."
                bullets: ["Every save is on iPhone, desktop, and the web within seconds.",
                          "Discover, shared links, and external lookups work.",
                          "Needs the internet to read or save anything."]
                buttonTitle: "Use Mivo Cloud"
                prominent: true
                onChosen: view.chooseCloud()
            }
            Card {
                mode: "selfHosted"
                hoveredMode: view.hovered
                onHoverMoved: (mode) => view.hovered = mode
                symbol: "desktopcomputer"
                symbolColor: Theme.secondaryLabel
                title: "Self-hosted"
                description: "Your library lives on this computer's disk."
                bullets: ["A paired iPhone reads it directly over your network — nothing routes through Mivo.",
                          "No Discover, no web app, no external lookups; processing runs on this computer.",
                          "Free: there's no server of ours to pay for."]
                buttonTitle: "Host it on this computer"
                onChosen: view.chooseSelfHosted()
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 560
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondaryLabel
            text: "Either way you're signed in to the same Mivo account. Self-hosting is beta: this computer becomes the only copy of your library, so set up Backup in Settings once you're in, and keep it awake when your iPhone needs it. Moving a library between the two lives in Settings and never happens on its own."
        }
    }
}
