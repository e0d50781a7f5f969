// The Picks page: header with the count and "New Pick"; then loading, unavailable, empty, or the
// list of picks beside the selected pick's detail (a line says when the list could not be
// refreshed). The divider between the list and the detail can be dragged. The create-pick sheet
// opens over the page; a pick's save opens in the window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Data
import Mivo.Picks

MivoSurface {
    id: page
    color: Theme.textBackground
    property real listWidth: 260

    function showCreate() { createPopup.open() }

    Component.onCompleted: Picks.appear()
    Connections {
        target: Picks.detail
        function onOpenBookmark(id) { WindowNavigation.openSave(id) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight + 28
            color: Theme.textBackground
            MivoHairline { edge: "bottom" }
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 20; anchors.rightMargin: 20
                spacing: 12
                Column {
                    spacing: 2
                    Text { text: "Picks"; font: Theme.font(22, Font.Bold); color: Theme.label }
                    Text { objectName: "picksCount"; text: Picks.countText; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "newPickButton"
                    text: "New Pick"
                    font: Theme.font(11)
                    leftPadding: 26
                    onClicked: page.showCreate()
                    MivoSymbol { x: 10; anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 10; color: Theme.label }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "picksLoading"
                anchors.centerIn: parent
                visible: Picks.form === "loading"
                spacing: 10
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible; width: 16; height: 16 }
                Text { text: "Loading picks…"; font: Theme.font(12); color: Theme.tertiaryLabel }
            }

            MivoStateRow {
                objectName: "picksStateRow"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                width: Math.min(parent.width, 560)
                visible: Picks.form === "unavailable" || Picks.form === "empty"
                title: Picks.form === "unavailable" ? "Picks unavailable" : "No picks yet"
                message: Picks.form === "unavailable" ? Picks.loadError : "Create a hand-curated collection of your favourite saves."
                icon: Picks.form === "unavailable" ? "wifi.exclamationmark" : "bookmark"
                tone: Picks.form === "unavailable" ? StatusTone.Error : StatusTone.Neutral
                Button {
                    objectName: "picksStateButton"
                    text: Picks.form === "unavailable" ? "Try Again" : "New Pick"
                    font: Theme.font(11)
                    onClicked: Picks.form === "unavailable" ? Picks.load() : page.showCreate()
                }
            }

            RowLayout {
                anchors.fill: parent
                visible: Picks.form === "list"
                spacing: 0

                Rectangle {
                    Layout.preferredWidth: page.listWidth
                    Layout.fillHeight: true
                    color: Theme.controlBackground
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 0
                        Rectangle {
                            objectName: "picksStaleLine"
                            visible: Picks.staleText !== ""
                            Layout.fillWidth: true
                            Layout.preferredHeight: staleText.implicitHeight + 12
                            color: Theme.withAlpha(Theme.systemOrange, 0.12)
                            MivoSymbol { id: staleIcon; x: 10; y: 7; name: "wifi.exclamationmark"; size: 10; color: Theme.systemOrange }
                            Text {
                                id: staleText
                                anchors.left: staleIcon.right; anchors.leftMargin: 6
                                anchors.right: parent.right; anchors.rightMargin: 10
                                y: 6
                                text: Picks.staleText; font: Theme.font(10); color: Theme.secondaryLabel; wrapMode: Text.Wrap
                            }
                        }
                        ListView {
                            id: pickList
                            objectName: "pickList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            spacing: 2
                            bottomMargin: 12
                            model: Picks.model
                            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                            header: Item {
                                width: ListView.view.width; height: 12 + sectionLabel.implicitHeight + 4
                                Text {
                                    id: sectionLabel
                                    x: 20; y: 12
                                    text: "ALL PICKS"; font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 0.6; color: Theme.tertiaryLabel
                                }
                            }
                            delegate: PickCard {
                                id: cardDelegate
                                required property var model
                                readonly property string pickId: model.pickId
                                objectName: "pickCard:" + pickId
                                x: 8; width: ListView.view.width - 16
                                emoji: model.emoji
                                title: model.title
                                pickDescription: model.pickDescription
                                countLabel: model.countLabel
                                isSealed: model.isSealed
                                accessibilityLabel: model.accessibilityLabel
                                isSelected: Picks.selectedPickId === pickId
                                onClicked: Picks.select(pickId)
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: cardMenu.popup()
                                }
                                Menu {
                                    id: cardMenu
                                    MenuItem { text: "Open Pick"; onTriggered: Picks.select(cardDelegate.pickId) }
                                }
                            }
                        }
                    }
                }

                // The divider between the list and the detail; drag to resize the list.
                Rectangle {
                    objectName: "picksDivider"
                    z: 2
                    Layout.preferredWidth: Theme.outlineWidth
                    Layout.fillHeight: true
                    color: Theme.outline
                    MouseArea {
                        objectName: "picksDividerHandle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 8; height: parent.height
                        cursorShape: Qt.SplitHCursor
                        preventStealing: true
                        // The list's width follows the pointer, measured in the page.
                        onPositionChanged: (mouse) => {
                            if (pressed)
                                page.listWidth = Math.max(220, Math.min(300, mapToItem(page, mouse.x, 0).x))
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    PickDetailPane {
                        anchors.fill: parent
                        visible: Picks.detail.hasPick
                    }
                    Rectangle {
                        objectName: "picksPlaceholder"
                        anchors.fill: parent
                        visible: !Picks.detail.hasPick
                        color: Theme.textBackground
                        Column {
                            anchors.centerIn: parent
                            spacing: 8
                            MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "bookmark"; size: 24; weight: Font.Light; color: Theme.tertiaryLabel }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Select a pick"; font: Theme.font(13, Font.Medium); color: Theme.secondaryLabel }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Its saved items and links will appear here."; font: Theme.font(11); color: Theme.tertiaryLabel }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: createPopup
        objectName: "createPickPopup"
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 0
        closePolicy: Popup.CloseOnEscape
        // A new sheet each time it opens: empty entries.
        Loader {
            id: sheetLoader
            active: createPopup.visible
            focus: true
            sourceComponent: CreatePickSheet { focus: true }
        }
        Connections {
            target: sheetLoader.item
            ignoreUnknownSignals: true
            function onClosed() { createPopup.close() }
        }
    }
}
