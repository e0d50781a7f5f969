// The Explore grid: cards at least 210 and at most 340 points wide, as many as fit in a row,
// 12 apart (the grid is 12 points wider than its cards' row); a pressed card says `picked`.
import QtQuick

GridView {
    id: grid
    signal picked(string type, int count)
    readonly property int columns: Math.max(1, Math.floor(width / (210 + 12)))
    readonly property real cardWidth: Math.min(340, width / columns - 12)
    cellWidth: cardWidth + 12
    cellHeight: 82 + 12
    interactive: false
    implicitHeight: Math.ceil(count / columns) * cellHeight
}
