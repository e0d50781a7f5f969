// The filter panel: category and platform chips in wrapping rows, "Done", and "Clear filters"
// while anything is chosen. It keeps no state; chips toggle the browser's filter sets.
import QtQuick
import Mivo.Design
import Mivo.Library

Rectangle {
    id: popover
    required property var categories
    required property var platforms
    required property bool anySelected
    signal categoryToggled(string name)
    signal platformToggled(string name)
    signal clearRequested()
    signal doneRequested()

    width: 352
    height: body.implicitHeight + 26
    radius: 10
    color: Theme.textBackground
    border.width: 1
    border.color: Theme.separator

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
        color: selected ? Theme.label : Theme.textBackground
        border.width: 1
        border.color: selected ? Theme.label : Theme.separator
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
                MivoSymbol { anchors.centerIn: parent; visible: chip.selected; name: "checkmark"; size: 10; weight: Font.Bold; color: Theme.overlayForeground }
                Rectangle {
                    // The platform's logo image.
                    anchors.fill: parent
                    visible: !chip.selected && chip.hasLogo
                    radius: 2.5
                    color: chip.entry.brandColor !== undefined ? chip.entry.brandColor : Theme.label
                    Text { anchors.centerIn: parent; text: chip.entry.name.charAt(0); color: Theme.overlayForeground; font.pixelSize: 8; font.bold: true; font.family: Theme.fontFamily }
                }
                MivoSymbol {
                    anchors.centerIn: parent
                    visible: !chip.selected && !chip.hasLogo
                    name: chip.entry.symbol
                    size: 10.5
                    weight: Font.Bold
                    color: chip.platformSection && chip.entry.brandColor !== undefined ? chip.entry.brandColor : Theme.label
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.entry.name
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.weight: Font.Medium
                color: chip.selected ? Theme.overlayForeground : Theme.label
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
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.tertiaryLabel
        }
        BookmarkFilterFlowLayout {
            width: parent.width
            height: implicitHeight
            spacing: 5
            rowSpacing: 6
            Repeater {
                // Each entry with its section, which reports the toggle.
                model: section.entries.map((entry) => ({ entry, section }))
                Chip {
                    id: entryChip
                    required property var modelData
                    entry: modelData.entry
                    platformSection: modelData.section.platformSection
                    onToggled: entryChip.modelData.section.toggled(entryChip.modelData.entry.name)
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
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.label
            }
            Rectangle {
                objectName: "filterDone"
                anchors.right: parent.right
                width: doneLabel.implicitWidth + 20
                height: 26
                radius: 6
                color: Theme.unemphasizedSelectedContentBackground
                border.width: 1
                border.color: Theme.separator
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Done")
                Text { id: doneLabel; anchors.centerIn: parent; text: qsTr("Done"); font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label }
                MouseArea { anchors.fill: parent; onClicked: popover.doneRequested() }
            }
        }
        Column {
            width: parent.width
            spacing: 13
            Text {
                text: qsTr("Choose what to show")
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.secondaryLabel
            }
            Section { title: qsTr("Categories"); entries: popover.categories; platformSection: false; onToggled: (name) => popover.categoryToggled(name) }
            Section { title: qsTr("Platform"); entries: popover.platforms; platformSection: true; onToggled: (name) => popover.platformToggled(name) }
            Text {
                objectName: "popoverClearFilters"
                visible: popover.anySelected
                text: qsTr("Clear filters")
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Theme.accent
                MouseArea { anchors.fill: parent; onClicked: popover.clearRequested() }
            }
        }
    }
}
