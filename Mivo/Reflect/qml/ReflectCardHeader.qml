// The header row of every Reflect card: the symbol and the upper-cased title in the tint, a rule
// taking the remaining width, and an optional trailing text.
import QtQuick
import Mivo.Design

Row {
    id: header
    property string icon
    property color tint: Theme.secondaryLabel
    property string title
    property string trailing
    spacing: 8
    height: 14
    MivoSymbol { id: symbol; name: header.icon; size: 10; weight: Font.DemiBold; color: header.tint; anchors.verticalCenter: parent.verticalCenter }
    Text {
        id: titleText
        text: header.title.toUpperCase()
        font: Theme.font(10, Font.DemiBold, true)
        color: header.tint
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        width: Math.max(0, header.width - symbol.width - titleText.width - (trailingText.visible ? trailingText.width + 8 : 0) - 16)
        height: Theme.outlineWidth
        color: Theme.separator
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: trailingText
        visible: header.trailing !== ""
        text: header.trailing.toUpperCase()
        font: Theme.font(10, Font.Normal, true)
        color: Theme.tertiaryLabel
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
    }
}
