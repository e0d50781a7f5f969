// A note and its side panes as columns with dividers between them; each column's width comes
// from the controller's shares.
import QtQuick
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
                id: paneEntry
                required property var modelData
                required property int index
                // In the split's row.
                readonly property PaneSplit split: parent?.parent as PaneSplit
                height: paneEntry.split?.height ?? 0
                SplitResizeHandle {
                    height: parent.height
                    totalWidth: paneEntry.split?.available ?? 0
                    fraction: MainWindow.pairFraction(paneEntry.index)
                    onMoved: value => MainWindow.setPairFraction(paneEntry.index, value)
                }
                PaneColumn {
                    readonly property var pane: paneEntry.modelData
                    width: paneEntry.split?.widths[paneEntry.index + 1] ?? 0; height: paneEntry.split?.height ?? 0
                    title: pane.title; subtitle: pane.subtitle; symbol: pane.symbol; column: pane.column
                    kind: pane.kind; targetId: pane.targetId; available: pane.available
                }
            }
        }
    }
}
