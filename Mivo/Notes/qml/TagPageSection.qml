// A section of the tag page: symbol, title and count in small caps above its rows.
import QtQuick
import Mivo.Design

Column {
    id: section
    property string icon
    property string title
    property int count
    default property alias rows: rowColumn.data
    spacing: 8
    Row {
        spacing: 6
        MivoSymbol { name: section.icon; size: 10; weight: Font.DemiBold; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
        Text { text: section.title; font: Theme.font(10, Font.DemiBold); color: Theme.tertiaryLabel; Accessible.role: Accessible.Heading }
        Text { text: Theme.countText(section.count); font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel }
    }
    Column { id: rowColumn; width: section.width }
}
