import QtQuick
import Mivo.Design
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Shell

// The five-page first-run introduction: four information pages and the permissions page,
// with Skip, the page dots, Back and the primary button along the bottom. Skipping or
// finishing records "hasCompletedOnboarding" and emits finished().
Rectangle {
    id: view
    signal finished()
    property bool reduceMotion: false
    readonly property alias flow: flowModel
    implicitWidth: 1280
    implicitHeight: 800
    color: Theme.textBackground

    OnboardingFlow {
        id: flowModel
        onFinished: {
            ShellServices.markOnboardingCompleted();
            view.finished();
        }
    }

    Keys.onReturnPressed: flowModel.primary()
    Keys.onEnterPressed: flowModel.primary()
    focus: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: pageArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            OnboardingPageLoader {
                id: pageLoader
                width: pageArea.width
                height: pageArea.height
                sourceComponent: flowModel.onPermissionsPage ? permissionsPage : infoPage
                page: flowModel.pages[flowModel.currentPage]
                pageIndex: flowModel.currentPage
                property int shownPage: flowModel.currentPage
                onShownPageChanged: {
                    active = false;
                    active = true;
                    if (!view.reduceMotion) slideIn.restart();
                }
                NumberAnimation {
                    id: slideIn
                    target: pageLoader.item
                    property: "x"
                    from: flowModel.advanceDirection >= 0 ? pageArea.width * 0.25 : -pageArea.width * 0.25
                    to: 0
                    duration: 380
                    easing.type: Easing.OutCubic
                }
            }
        }

        Rectangle {
            id: bottomBar
            Layout.fillWidth: true
            implicitHeight: 26 + 32
            color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g, Theme.controlBackground.b, 0.6)
            Rectangle { anchors.top: parent.top; width: parent.width; height: Theme.outlineWidth; color: Theme.separator }

            OnboardingPageIndicator {
                anchors.centerIn: parent
                pageCount: flowModel.pageCount
                currentPage: flowModel.currentPage
                accent: Theme.accent
                dotColor: Theme.tertiaryLabel
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 0
                Item {
                    Layout.preferredWidth: 120
                    Layout.fillHeight: true
                    TextLink {
                        objectName: "skipButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Skip"
                        color: Theme.tertiaryLabel
                        opacity: flowModel.onPermissionsPage ? 0 : 1
                        enabled: !flowModel.onPermissionsPage
                        onClicked: flowModel.skip()
                    }
                }
                Item { Layout.fillWidth: true }
                RowLayout {
                    Layout.preferredWidth: 180
                    spacing: 8
                    Item { Layout.fillWidth: true }
                    Button {
                        id: backButton
                        hoverEnabled: true  // for its help, whatever the platform's hover effects
                        objectName: "backButton"
                        visible: flowModel.currentPage >= 1
                        text: "Back"
                        implicitWidth: 28
                        implicitHeight: 26
                        contentItem: MivoSymbol { name: "chevron.left"; size: 15; weight: Font.DemiBold; color: Theme.label }
                        background: Rectangle {
                            radius: 6
                            color: backButton.down ? Theme.unemphasizedSelectedContentBackground : Theme.controlBackground
                            border.width: Theme.outlineWidth
                            border.color: Theme.separator
                        }
                        MivoToolTip { text: "Back"; active: backButton.hovered }
                        onClicked: flowModel.back()
                    }
                    Button {
                        id: primaryButton
                        objectName: "primaryButton"
                        text: flowModel.primaryTitle
                        implicitWidth: flowModel.onPermissionsPage ? 108 : 88
                        implicitHeight: 26
                        contentItem: Text {
                            text: primaryButton.text
                            color: Theme.overlayForeground
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle { radius: 8; color: primaryButton.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent }
                        onClicked: flowModel.primary()
                    }
                }
            }
        }
    }

    Component {
        id: infoPage
        OnboardingInfoPage {
            page: (parent as OnboardingPageLoader)?.page ?? ({ title: "", subtitle: "", features: [] })
            pageIndex: (parent as OnboardingPageLoader)?.pageIndex ?? 0
        }
    }
    Component {
        id: permissionsPage
        OnboardingPermissionsPage {}
    }
}
