// A tooltip beside its parent row, to the right, so that it never covers the rows below.
import QtQuick
import QtQuick.Controls

ToolTip {
    property bool shown
    x: parent ? parent.width + 8 : 0
    y: parent ? (parent.height - height) / 2 : 0
    delay: 600
    visible: shown && text !== ""
}
