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
        anchors.fill: parent
        onClicked: (event) => {
            const modifiers = ((event.modifiers & Qt.ControlModifier) ? 1 : 0) | ((event.modifiers & Qt.ShiftModifier) ? 2 : 0)
            card.browser.selection.handleBookmarkClick(card.entry.row, modifiers)
        }
    }
}
