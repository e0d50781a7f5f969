// A related save as a card: picture area and title with a chevron; an accent ring while the
// pointer is over it. `item` is a map of the page's related cards; only cards with an id click.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Data

Item {
    id: root
    required property var item
    signal clicked()
    width: parent ? parent.width : 200
    implicitHeight: cardBody.height
    height: implicitHeight

    Accessible.role: item.clickable ? Accessible.Button : Accessible.StaticText
    Accessible.name: item.title

    HoverHandler { id: hover; enabled: root.item.clickable }
    MouseArea { anchors.fill: parent; enabled: root.item.clickable; cursorShape: Qt.PointingHandCursor; onClicked: root.clicked() }

    Rectangle {
        id: cardBody
        width: parent.width
        height: picture.height + titleRow.height
        radius: 6
        color: Theme.textBackground
        clip: true
        Item {
            id: picture
            width: parent.width
            height: 130
            clip: true
            Rectangle {
                anchors.fill: parent
                color: Theme.textBackground
                MivoSymbol { anchors.centerIn: parent; name: "bookmark.fill"; size: 18; weight: Font.Normal; color: Theme.withAlpha(Theme.tertiaryLabel, 0.4) }
            }
            MivoAsyncImage {
                id: image
                anchors.fill: parent
                visible: String(root.item.thumbnailURL || "") !== ""
                url: root.item.thumbnailURL || ""
                placeholder: Component {
                    Rectangle {
                        color: Theme.textBackground
                        MivoSymbol { anchors.centerIn: parent; name: "bookmark.fill"; size: 18; weight: Font.Normal; color: Theme.withAlpha(Theme.tertiaryLabel, 0.4) }
                        BusyIndicator { anchors.centerIn: parent; width: 16; height: 16; running: ((parent?.parent?.parent as MivoAsyncImage)?.visible ?? false) && (parent?.parent?.parent as MivoAsyncImage)?.phase === MivoAsyncImageItem.Empty }  // in the placeholder loader
                    }
                }
            }
        }
        Row {
            id: titleRow
            y: picture.height
            x: 10
            width: parent.width - 20
            height: Math.max(title.implicitHeight, 12) + 18
            spacing: 6
            Text {
                id: title
                y: 9
                width: parent.width - chevron.width - 8
                text: root.item.title
                textFormat: Text.PlainText
                font: Theme.font(12, Font.DemiBold)
                color: Theme.label
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            MivoSymbol { id: chevron; y: 10; name: "chevron.right"; size: 9; weight: Font.Bold; color: Theme.accent }
        }
        Rectangle { anchors.fill: parent; radius: 6; color: "transparent"; border.color: Theme.separator; border.width: Theme.outlineWidth }
    }
    MivoAccentRing { active: hover.hovered; radius: 8 }
}
