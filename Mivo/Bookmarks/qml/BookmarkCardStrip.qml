// A strip of bookmark cards in one row: as many whole cards as fit the width, each at least
// `minimumCardWidth` wide, share it; the rest are a horizontal scroll away. The strip is as tall
// as its tallest card. `delegate` makes a card of one entry of `model` and is sized by the strip's `cardWidth`. Pictures are cut to `mediaHeightLimit` so that a tall picture
// does not push what follows the strip off the page. A tap on a card that does not take it
// itself says which entry it showed (`cardTapped`).
import QtQuick

Flickable {
    id: strip
    property var model: []
    property Component delegate
    property real minimumCardWidth: 176
    // The next card past the whole ones starts at the strip's edge or beyond while the spacing
    // is at least the margin.
    property real spacing: 14
    property real sideMargin: 14
    readonly property real mediaHeightLimit: 132
    signal cardTapped(var entry)
    readonly property int wholeCards: Math.max(1, Math.floor((width - 2 * sideMargin + spacing) / (minimumCardWidth + spacing)))
    readonly property real cardWidth: (width - 2 * sideMargin - (wholeCards - 1) * spacing) / wholeCards

    implicitHeight: cards.height
    contentWidth: cards.width + 2 * sideMargin
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: cards
        x: strip.sideMargin
        spacing: strip.spacing
        Repeater {
            id: repeater
            model: strip.model
            delegate: strip.delegate
            onItemAdded: (index, item) => {
                item.width = Qt.binding(() => strip.cardWidth)
                if (item.mediaHeightLimit !== undefined) item.mediaHeightLimit = Qt.binding(() => strip.mediaHeightLimit)
            }
        }
    }
    TapHandler {
        onTapped: (point) => {
            const at = strip.contentItem.mapToItem(cards, point.position.x, point.position.y)
            for (let i = 0; i < repeater.count; ++i) {
                const card = repeater.itemAt(i)
                if (card && at.x >= card.x && at.x < card.x + card.width && at.y >= card.y && at.y < card.y + card.height) {
                    strip.cardTapped(strip.model[i])
                    return
                }
            }
        }
    }
}
