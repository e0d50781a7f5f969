// One note or save of the tag page: symbol, title, a second line and a trailing date; the whole
// row takes the click.
import QtQuick
import Mivo.Design

Item {
    id: row
    property string icon
    property string title
    property string detail
    property string trailing
    property string accessibleValue
    signal clicked()
    height: texts.implicitHeight + 16
    Accessible.role: Accessible.Button
    Accessible.name: row.title
    Accessible.description: row.accessibleValue
    Accessible.onPressAction: row.clicked()
    Rectangle { anchors.fill: parent; color: hover.hovered ? Theme.quaternaryLabel : "transparent" }
    MivoSymbol { x: 16; y: 9; width: 18; height: 18; name: row.icon; size: 12; color: Theme.accent }
    Column {
        id: texts
        x: 44; y: 8
        width: row.width - 44 - 16 - date.width - 10
        spacing: 2
        Text { width: parent.width; text: row.title; font: Theme.font(13, Font.Medium); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
        Text { visible: row.detail !== ""; width: parent.width; text: row.detail; font: Theme.font(11); color: Theme.secondaryLabel
               maximumLineCount: 2; wrapMode: Text.WordWrap; elide: Text.ElideRight; textFormat: Text.PlainText }
    }
    Text { id: date; anchors.right: parent.right; anchors.rightMargin: 16; y: 10; text: row.trailing; font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel }
    MivoHairline { edge: "bottom" }
    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; onClicked: row.clicked() }
}
