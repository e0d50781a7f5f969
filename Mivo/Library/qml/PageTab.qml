// One tab of a page bar: its label, semibold in the accent colour with an underline while
// selected; `clicked` when pressed.
import QtQuick
import Mivo.Design

Item {
    id: tab
    property string label
    property bool selected: false
    signal clicked()
    width: tabText.implicitWidth
    Accessible.role: Accessible.PageTab
    Accessible.name: tab.label
    Text { id: tabText; anchors.centerIn: parent; text: tab.label; font: Theme.font(12, tab.selected ? Font.DemiBold : Font.Normal); color: tab.selected ? Theme.accent : Theme.secondaryLabel }
    Rectangle { visible: tab.selected; anchors.bottom: parent.bottom; width: parent.width; height: 1.5; color: Theme.accent }
    MouseArea { anchors.fill: parent; onClicked: tab.clicked() }
}
