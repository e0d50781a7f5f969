// The click and hover area of a plain (bezel-less) button over its parent, with a tooltip.
import QtQuick
import QtQuick.Controls.Basic

MouseArea {
    id: area
    property string tip
    anchors.fill: parent
    hoverEnabled: true
    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    ToolTip.visible: containsMouse && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 600
}
