// A titled section of the home page: the title (13 pt semibold) with an optional note at the
// trailing end, then its content.
import QtQuick
import Mivo.Design

Column {
    id: section
    property string title
    property string trailingTitle
    default property alias content: body.data
    spacing: 8
    Item {
        width: section.width
        height: heading.implicitHeight
        Text { id: heading; text: section.title; font: Theme.font(13, Font.DemiBold); color: Theme.label; textFormat: Text.PlainText; Accessible.role: Accessible.Heading }
        Text {
            visible: section.trailingTitle !== ""
            anchors.right: parent.right
            anchors.verticalCenter: heading.verticalCenter
            text: section.trailingTitle; font: Theme.font(11); color: Theme.tertiaryLabel; textFormat: Text.PlainText
        }
    }
    Column { id: body; width: section.width }
}
