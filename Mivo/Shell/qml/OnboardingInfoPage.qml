import QtQuick
import Mivo.Design
import QtQuick.Layouts

// One information page: its illustration band, title, subtitle and feature card.
Item {
    id: infoPage
    property var page: ({ title: "", subtitle: "", features: [] })
    property int pageIndex: 0
    readonly property real contentHeight: 218 + 24 + textBlock.implicitHeight + 24 + card.implicitHeight

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // One part of the free height above the content, two below.
        Item { Layout.preferredHeight: Math.max(0, (infoPage.height - infoPage.contentHeight) / 3) }

        Item {
            Layout.fillWidth: true
            implicitHeight: 218
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 48
                anchors.rightMargin: 48
                radius: 24
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.unemphasizedSelectedContentBackground.r, Theme.unemphasizedSelectedContentBackground.g, Theme.unemphasizedSelectedContentBackground.b, 0.55) }
                    GradientStop { position: 1; color: Theme.textBackground }
                }
            }
            Loader {
                anchors.centerIn: parent
                sourceComponent: infoPage.pageIndex === 0 ? welcome : infoPage.pageIndex === 1 ? save
                               : infoPage.pageIndex === 2 ? command : menuBar
            }
        }

        ColumnLayout {
            id: textBlock
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            Layout.leftMargin: 48
            Layout.rightMargin: 48
            spacing: 12
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: infoPage.page.title
                color: Theme.label
                font.pixelSize: 24
                font.weight: Font.DemiBold
                font.letterSpacing: -0.25
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 400
                text: infoPage.page.subtitle
                color: Theme.secondaryLabel
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.2
                font.pixelSize: 14
            }
        }

        Rectangle {
            id: card
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            Layout.preferredWidth: Math.min(420, infoPage.width - 96)
            implicitHeight: features.implicitHeight
            radius: 8
            color: Theme.controlBackground
            border.width: Theme.outlineWidth
            border.color: Theme.separator
            Column {
                id: features
                width: parent.width
                Repeater {
                    model: infoPage.page.features
                    Item {
                        id: feature
                        required property var modelData
                        required property int index
                        width: parent?.width ?? 0
                        height: 42
                        Rectangle {
                            visible: feature.index > 0
                            x: 40
                            width: parent.width - 40
                            height: Theme.outlineWidth
                            color: Theme.separator
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 12
                            spacing: 12
                            MivoSymbol { width: 24; name: feature.modelData.icon; size: 12; weight: Font.Bold; color: Theme.accent }
                            Text { text: feature.modelData.text; color: Theme.label; font.pixelSize: 13 }
                        }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }
    }

    Component { id: welcome; OnboardingStageWelcome {} }
    Component { id: save; OnboardingStageSave {} }
    Component { id: command; OnboardingStageCommand {} }
    Component { id: menuBar; OnboardingStageMenuBar {} }
}
