// The header that opens every detail section: a hairline over an optional symbol and the title.
import QtQuick
import Mivo.Design

Column {
    id: header
    property string icon
    property color tint: Theme.accent
    property string title
    width: parent ? parent.width : 0
    spacing: 10
    topPadding: 2
    Rectangle { width: parent.width; height: Theme.outlineWidth; color: Theme.withAlpha(Theme.separator, 0.62) }
    Row {
        spacing: 6
        MivoSymbol { visible: header.icon !== ""; width: 14; anchors.verticalCenter: parent.verticalCenter; name: header.icon; size: 10; weight: Font.Medium; color: header.tint }
        Text {
            text: header.title
            textFormat: Text.PlainText
            font: Theme.font(12.5, Font.DemiBold)
            color: Theme.label
            Accessible.role: Accessible.Heading
            Accessible.name: header.title
        }
    }
}
