// A section's heading: the title and an optional subtitle.
import QtQuick
import Mivo.Design

Column {
    property string title
    property string subtitle
    spacing: 4
    Text { text: parent.title; font: Theme.font(17, Font.DemiBold); color: Theme.label; textFormat: Text.PlainText }
    Text { visible: parent.subtitle !== ""; text: parent.subtitle; font: Theme.font(12); color: Theme.secondaryLabel; textFormat: Text.PlainText }
}
