// One mentioned resource as a list row: kind tile, name, kind line and a trailing arrow. `card`
// is a map of the page's mention cards; `clicked` is the host's to handle.
import QtQuick
import Mivo.Design

Item {
    id: root
    required property var card
    signal clicked()
    readonly property color tint: card.tint === "accent" ? Theme.accent : Theme.tint(card.tint)
    width: parent ? parent.width : 320
    implicitHeight: rowItem.implicitHeight + 16
    height: implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: card.name
    MivoToolTip { text: root.card.helpText; active: hover.hovered }

    HoverHandler { id: hover }
    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }

    Rectangle { anchors.fill: parent; color: hover.hovered ? Theme.quaternaryLabel : "transparent" }

    Row {
        id: rowItem
        x: 4; y: 8
        width: parent.width - 8
        spacing: 10
        Rectangle {
            id: tile
            anchors.verticalCenter: parent.verticalCenter
            width: 44; height: root.card.tileHeight
            radius: 4
            color: Theme.withAlpha(root.tint, 0.12)
            MivoSymbol { anchors.centerIn: parent; name: root.card.symbol; size: 18; weight: Font.DemiBold; color: root.tint }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - tile.width - trailing.width - 20
            spacing: 3
            Text {
                width: parent.width
                text: root.card.name
                textFormat: Text.PlainText
                font: Theme.font(12, Font.Bold)
                color: Theme.label
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Row {
                spacing: 4
                MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: root.card.symbol; size: 9; weight: Font.DemiBold; color: root.tint }
                Text { text: root.card.typeLabel; textFormat: Text.PlainText; font: Theme.font(10, Font.Medium); color: Theme.secondaryLabel }
            }
        }
        MivoSymbol { id: trailing; anchors.verticalCenter: parent.verticalCenter; name: root.card.trailingSymbol; size: 9; weight: Font.Bold; color: Theme.withAlpha(Theme.tertiaryLabel, 0.7) }
    }
    MivoHairline { edge: "bottom" }
}
