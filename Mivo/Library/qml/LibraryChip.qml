// One type chip of the Library page: plural title and count, underlined in the accent colour
// while selected; pressing it chooses that type ("All": every type).
import QtQuick
import Mivo.Design
import Mivo.Library

Item {
    id: chip
    required property var modelData
    readonly property LibraryPageModel page: (ListView.view as LibraryChipList)?.page ?? null
    width: chipRow.width
    height: ListView.view ? ListView.view.height : 34
    Accessible.role: Accessible.Button
    Accessible.name: chip.modelData.title + ", " + Theme.countText(chip.modelData.count) + " items"
    Row {
        id: chipRow
        anchors.verticalCenter: parent.verticalCenter; spacing: 5
        Text { text: chip.modelData.title; font: Theme.font(12, chip.modelData.selected ? Font.DemiBold : Font.Normal); color: chip.modelData.selected ? Theme.accent : Theme.secondaryLabel }
        Text { anchors.verticalCenter: parent.verticalCenter; text: Theme.countText(chip.modelData.count); font: Theme.font(9, Font.Medium); color: Theme.tertiaryLabel }
    }
    Rectangle { visible: chip.modelData.selected; anchors.bottom: parent.bottom; width: parent.width; height: 1.5; color: Theme.accent }
    MouseArea { anchors.fill: parent; onClicked: chip.page?.selectType(chip.modelData.type) }
}
