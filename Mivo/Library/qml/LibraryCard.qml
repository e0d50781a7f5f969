// One save as a card of the gallery strip: the bookmark card; a click selects it (Control acts
// as Command, Shift extends a range).
import QtQuick
import Mivo.Bookmarks

BookmarkCard {
    id: card
    required property var entry
    required property var browser

    save: entry.cardData
    isSelected: entry.isSelected
    Accessible.description: (entry.isNote ? qsTr("Opens note") : qsTr("Opens bookmark details"))
                            + ", " + (save.accessibilityValue || "") + (isSelected ? ", Selected" : "")

    MouseArea {
        id: press
        anchors.fill: parent
        drag.target: dragProxy
        onClicked: (event) => {
            const modifiers = ((event.modifiers & Qt.ControlModifier) ? 1 : 0) | ((event.modifiers & Qt.ShiftModifier) ? 2 : 0)
            card.browser.selection.handleBookmarkClick(card.entry.row, modifiers)
        }
    }
    // Dragged onto a canvas, the card becomes a card of the save there.
    Item {
        id: dragProxy
        Drag.active: press.drag.active
        Drag.dragType: Drag.Automatic
        Drag.mimeData: ({ "com.ondrel.MivoMac.canvas-drop-payload": JSON.stringify({ kind: "bookmark", id: card.entry.saveId }) })
        Drag.supportedActions: Qt.CopyAction
    }
}
