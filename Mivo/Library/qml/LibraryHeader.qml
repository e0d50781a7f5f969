// The library header: title and count line, a lasting note when the library is not all it should
// be, the toolbar, and the active-filter chips.
import QtQuick
import Mivo.Design

Rectangle {
    id: header
    required property var browser
    property alias toolbar: toolbar
    color: Theme.textBackground
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 22
        y: 20
        width: parent.width - 44
        spacing: 12

        Column {
            width: parent.width
            spacing: 4
            Text {
                objectName: "libraryTitle"
                text: header.browser.listing.libraryTitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.label
            }
            Row {
                spacing: 6
                Text {
                    objectName: "savedCount"
                    text: header.browser.listing.savedCountText
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.secondaryLabel
                }
                Item {
                    visible: header.browser.listing.isLoading
                    width: 10; height: 10
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Indicator
                    Accessible.name: qsTr("Refreshing saves")
                    Rectangle {
                        anchors.fill: parent; radius: 5; color: "transparent"
                        border.width: 1.5; border.color: Theme.tertiaryLabel
                        Rectangle { width: 4; height: 4; radius: 2; color: Theme.secondaryLabel }
                        RotationAnimation on rotation { running: header.browser.listing.isLoading; from: 0; to: 360; duration: 900; loops: Animation.Infinite }
                    }
                }
            }
            Text {
                objectName: "libraryStatusNote"
                visible: text !== ""
                width: parent.width
                text: header.browser.listing.statusNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 11
                color: Theme.label
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        LibraryToolbar {
            id: toolbar
            width: parent.width
            browser: header.browser
        }

        Flickable {
            objectName: "filterChipsBar"
            visible: header.browser.query.hasActiveSearchOrFilters
            width: parent.width
            height: 30
            contentWidth: chips.implicitWidth
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            Row {
                id: chips
                y: 1
                spacing: 7
                Repeater {
                    // Each filter with the query that draws and removes it.
                    model: header.browser.query.selectedFilterCategories.map((name) => ({ name, query: header.browser.query }))
                    FilterChip {
                        id: categoryChip
                        required property var modelData
                        name: modelData.name
                        dotColor: Theme.chipDotColor(modelData.query.categoryChipColorRole(modelData.name))
                        onRemoveRequested: categoryChip.modelData.query.removeCategoryFilter(categoryChip.modelData.name)
                    }
                }
                Repeater {
                    model: header.browser.query.selectedFilterPlatforms.map((name) => ({ name, query: header.browser.query }))
                    FilterChip {
                        id: platformChip
                        required property var modelData
                        name: modelData.name
                        dotColor: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.72)
                        onRemoveRequested: platformChip.modelData.query.removePlatformFilter(platformChip.modelData.name)
                    }
                }
                Text {
                    objectName: "chipsClear"
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 2
                    text: qsTr("Clear")
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.accent
                    MouseArea { anchors.fill: parent; onClicked: header.browser.query.clearFilters() }
                }
            }
        }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: Theme.outlineWidth; color: Theme.separator }
    Behavior on implicitHeight { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
}
