// The close button of the full-window viewers: a white cross on a dark circle, 14 pt in from
// the top-right corner.
import QtQuick
import Mivo.Design
import QtQuick.Controls.Basic

AbstractButton {
    id: button
    objectName: "reelClose"
    anchors.top: parent.top
    anchors.right: parent.right
    anchors.margins: 14
    width: 33; height: 33
    background: Rectangle { radius: width / 2; color: Theme.withAlpha(Theme.scrim, 0.5) }
    contentItem: MivoSymbol { name: "xmark"; size: 13; weight: Font.DemiBold; color: Theme.overlayForeground }
}
