// The click and hover area of a plain (bezel-less) button over its parent, with a tooltip (none
// while `tipBlocked`, as while the button's own menu is open, whose content goes in `tipAvoid`).
import QtQuick
import Mivo.Design

MouseArea {
    id: area
    property string tip
    property bool tipBlocked: false
    property var tipAvoid: []
    anchors.fill: parent
    hoverEnabled: true
    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    MivoToolTip { text: area.tip; blocked: area.tipBlocked; avoid: area.tipAvoid; active: area.containsMouse }
}
