// One resource an answer mentions: a 72 by 100 poster (shimmer while loading, the type glyph when
// it fails), the name on at most two lines and the year; hovering the poster offers
// "More like this", which hands the card back to its owner.
import QtQuick
import Mivo.Design
import Mivo.Data
import Mivo.Ask

Column {
    id: card
    property var resource: ({})
    property bool isHovered: false
    signal moreLikeThis()
    width: 72
    spacing: 4

    Item {
        id: poster
        width: 72; height: 100
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: Theme.textBackground
            clip: true
            MivoAsyncImage {
                id: image
                anchors.fill: parent
                url: card.resource.posterUrl || ""
                fillMode: MivoAsyncImageItem.Fill
                radius: 6
                placeholder: Component { Rectangle { radius: 6; color: Theme.textBackground } }
            }
            Text {
                anchors.centerIn: parent
                visible: image.phase === MivoAsyncImageItem.Failure
                text: Ask.typeGlyph(card.resource.type || "")
                font: Theme.font(22)
                color: Theme.label
            }
            Rectangle {
                id: shimmer
                anchors.fill: parent
                radius: 6
                visible: image.phase !== MivoAsyncImageItem.Success && image.phase !== MivoAsyncImageItem.Failure
                color: Theme.quaternaryLabel
                opacity: 0.5
                SequentialAnimation {
                    running: shimmer.visible && !Theme.reduceMotion
                    loops: Animation.Infinite
                    NumberAnimation { target: shimmer; property: "opacity"; to: 0.2; duration: 700 }
                    NumberAnimation { target: shimmer; property: "opacity"; to: 0.5; duration: 700 }
                }
            }
        }
        HoverHandler { onHoveredChanged: card.isHovered = hovered }
        Rectangle {
            id: more
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - height - 4
            width: moreText.implicitWidth + 16; height: moreText.implicitHeight + 8
            radius: 4
            color: Theme.controlBackground
            border.color: Theme.separator
            border.width: Theme.outlineWidth
            opacity: card.isHovered ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            Text { id: moreText; anchors.centerIn: parent; text: "More like this"; font: Theme.font(10, Font.DemiBold); color: Theme.label }
            Accessible.role: Accessible.Button
            Accessible.name: "More like this"
            AskButtonArea { tip: "Find resources similar to " + (card.resource.name || ""); onClicked: card.moreLikeThis() }
        }
    }
    Text {
        width: 72
        text: card.resource.name || ""
        font: Theme.font(10, Font.Medium)
        color: Theme.secondaryLabel
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    Text {
        visible: (card.resource.year || "") !== ""
        text: card.resource.year || ""
        font: Theme.font(9, Font.Medium, true)
        color: Theme.tertiaryLabel
        textFormat: Text.PlainText
    }
}
