// A grey placeholder block with the shimmer: as wide as offered up to `maxWidth` (none when
// negative), exactly `blockHeight` high.
import QtQuick
import Mivo.Design

Rectangle {
    property real blockHeight: 10
    property real maxWidth: -1
    property real availableWidth: parent ? parent.width : 0
    radius: 3
    height: blockHeight
    width: maxWidth < 0 ? availableWidth : Math.min(maxWidth, availableWidth)
    // Visible on list and window backgrounds alike.
    color: Theme.withAlpha(Theme.unemphasizedSelectedTextBackground, 0.7)
    Shimmer {}
}
