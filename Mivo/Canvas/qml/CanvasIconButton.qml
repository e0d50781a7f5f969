// A square icon button of the canvas editor: the header's icon buttons and the selection bar's
// alignment buttons (smaller, in the label colour). Its help is its tooltip and accessible name.
import QtQuick
import Mivo.Design

Item {
    id: button
    property string icon
    property string help
    property real side: 28
    property real symbolSize: 13
    property int symbolWeight: Font.Medium
    property color symbolColor: Theme.secondaryLabel
    property color hoverFill: Theme.quaternaryLabel
    signal activated()
    implicitWidth: side
    implicitHeight: side
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: button.activated()
    Rectangle { anchors.fill: parent; radius: 4; color: hover.hovered ? button.hoverFill : "transparent" }
    MivoSymbol { anchors.centerIn: parent; name: button.icon; size: button.symbolSize; weight: button.symbolWeight; color: button.symbolColor }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.activated() }
    MivoToolTip { text: button.help; active: hover.hovered }
}
