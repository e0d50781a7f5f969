// The sidebar column's toolbar item: the sidebar toggle and the product name.
import QtQuick
import Mivo.Design

Row {
    spacing: 10
    SidebarToggleButton {}
    Text { text: "Mivo"; font: Theme.font(14, Font.DemiBold); color: Theme.label; anchors.verticalCenter: parent.verticalCenter }
}
