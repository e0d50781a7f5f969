// A note and its side panes as columns with dividers between them; each column's width comes
// from the controller's shares.
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Item {
    id: split
    // Recomputed when a pane comes or goes, not only when the split is resized.
    readonly property var widths: MainWindow.panes.length >= 0 ? MainWindow.paneColumnWidths(width) : []
    readonly property real available: Math.max(0, width - 6 * MainWindow.panes.length)
    Row {
        anchors.fill: parent
        PaneColumn {
            width: split.widths[0] ?? split.width; height: split.height
            title: MainWindow.contentTitle; symbol: "doc.text"; column: 0
        }
        Repeater {
            model: MainWindow.panes
            Row {
                required property var modelData
                required property int index
                height: split.height
                SplitResizeHandle {
                    height: parent.height
                    totalWidth: split.available
                    fraction: MainWindow.pairFraction(index)
                    onMoved: value => MainWindow.setPairFraction(index, value)
                }
                PaneColumn {
                    width: split.widths[index + 1] ?? 0; height: split.height
                    title: modelData.title; subtitle: modelData.subtitle; symbol: modelData.symbol; column: modelData.column
                    kind: modelData.kind; targetId: modelData.targetId; available: modelData.available
                }
            }
        }
    }
}
