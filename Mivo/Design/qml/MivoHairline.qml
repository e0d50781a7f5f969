// A thin line along one edge of its parent, taking no space: separator 0.5, or grid 1 under
// increased contrast. edge: "top", "leading", "bottom" or "trailing".
import QtQuick
import Mivo.Design

Rectangle {
    property string edge: "bottom"
    readonly property bool horizontal: edge === "top" || edge === "bottom"
    color: Theme.outline
    width: horizontal ? parent.width : Theme.outlineWidth
    height: horizontal ? Theme.outlineWidth : parent.height
    x: edge === "trailing" ? parent.width - width : 0
    y: edge === "bottom" ? parent.height - height : 0
    z: 100
}
