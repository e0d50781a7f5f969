// The divider under a placeholder row: a faint 1 pt line inset 56 pt on the leading side.
import QtQuick
import Mivo.Design

Item {
    width: parent ? parent.width : 0
    height: 1
    Rectangle { x: 56; width: parent.width - 56; height: 1; color: Theme.withAlpha(Theme.label, 0.04) }
}
