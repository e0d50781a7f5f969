// A hover area over its parent that shows `text` as a tooltip.
import QtQuick
import QtQuick.Controls.Basic

Item {
    property string text
    anchors.fill: parent
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && text !== ""
    ToolTip.text: text
    ToolTip.delay: 600
}
