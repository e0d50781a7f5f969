// The filter panel: category and platform chips in wrapping rows, "Done", and "Clear filters"
// while anything is chosen. It keeps no state; chips toggle the browser's filter sets.
import QtQuick
import Mivo.Library

Rectangle {
    id: popover
    required property var categories
    required property var platforms
    required property bool anySelected
    required property LibraryPalette theme
    signal categoryToggled(string name)
    signal platformToggled(string name)
    signal clearRequested()
    signal doneRequested()

    width: 352
    height: body.implicitHeight + 26
    radius: 10
    color: theme.textBackground
    border.width: 1
    border.color: theme.separator

    component Chip: Rectangle {
        id: chip
        required property var entry
        required property bool platformSection
        signal toggled()
        readonly property bool selected: entry.selected
        readonly property bool hasLogo: platformSection && entry.logo !== ""
        implicitWidth: chipRow.implicitWidth + 14
        implicitHeight: 24
        radius: 6
        color: selected ? popover.theme.label : popover.theme.textBackground
        border.width: 1
        border.color: selected ? popover.theme.label : popover.theme.separator
        Accessible.role: Accessible.CheckBox
        Accessible.name: entry.name
        Accessible.checked: selected
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 5
            Item {
                width: 11; height: 11
                anchors.verticalCenter: parent.verticalCenter
                SymbolGlyph { anchors.centerIn: parent; visible: chip.selected; symbol: "checkmark"; pointSize: 10; font.bold: true; color: "white" }
                Rectangle {
                    // The platform's logo image.
                    anchors.fill: parent
                    visible: !chip.selected && chip.hasLogo
                    radius: 2.5
                    color: chip.entry.brandColor !== undefined ? chip.entry.brandColor : popover.theme.label
                    Text { anchors.centerIn: parent; text: chip.entry.name.charAt(0); color: "white"; font.pixelSize: 8; font.bold: true; font.family: popover.theme.fontFamily }
                }
                SymbolGlyph {
                    anchors.centerIn: parent
                    visible: !chip.selected && !chip.hasLogo
                    symbol: chip.entry.symbol
                    pointSize: 10.5
                    font.bold: true
                    color: chip.platformSection && chip.entry.brandColor !== undefined ? chip.entry.brandColor : popover.theme.label
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.entry.name
                textFormat: Text.PlainText
                font.family: popover.theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: chip.selected ? "white" : popover.theme.label
            }
        }
        MouseArea { anchors.fill: parent; onClicked: chip.toggled() }
    }

    component Section: Column {
        id: section
        required property string title
        required property var entries
        required property bool platformSection
        signal toggled(string name)
        width: parent.width
        spacing: 7
        Text {
            text: section.title.toUpperCase()
            font.family: popover.theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: popover.theme.tertiaryLabel
        }
        BookmarkFilterFlowLayout {
            width: parent.width
            height: implicitHeight
            spacing: 5
            rowSpacing: 6
            Repeater {
                model: section.entries
                Chip {
                    required property var modelData
                    entry: modelData
                    platformSection: section.platformSection
                    onToggled: section.toggled(modelData.name)
                }
            }
        }
    }

    Column {
        id: body
        x: 13
        y: 13
        width: parent.width - 26
        spacing: 12
        Item {
            width: parent.width
            height: 26
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Filters")
                font.family: popover.theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: popover.theme.label
            }
            Rectangle {
                objectName: "filterDone"
                anchors.right: parent.right
                width: doneLabel.implicitWidth + 20
                height: 26
                radius: 6
                color: popover.theme.unemphasizedSelection
                border.width: 1
                border.color: popover.theme.separator
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Done")
                Text { id: doneLabel; anchors.centerIn: parent; text: qsTr("Done"); font.family: popover.theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: popover.theme.label }
                MouseArea { anchors.fill: parent; onClicked: popover.doneRequested() }
            }
        }
        Column {
            width: parent.width
            spacing: 13
            Text {
                text: qsTr("Choose what to show")
                font.family: popover.theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium
                color: popover.theme.secondaryLabel
            }
            Section { title: qsTr("Categories"); entries: popover.categories; platformSection: false; onToggled: (name) => popover.categoryToggled(name) }
            Section { title: qsTr("Platform"); entries: popover.platforms; platformSection: true; onToggled: (name) => popover.platformToggled(name) }
            Text {
                objectName: "popoverClearFilters"
                visible: popover.anySelected
                text: qsTr("Clear filters")
                font.family: popover.theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: popover.theme.accentBlue
                MouseArea { anchors.fill: parent; onClicked: popover.clearRequested() }
            }
        }
    }
}
