// The floating bar over a selection: its count, and with more than one node the six alignments
// and the two distributions; always the delete button.
import QtQuick
import Mivo.Design
import Mivo.Canvas

Rectangle {
    id: bar
    required property CanvasEditorModel editor
    readonly property bool several: editor.selection.selectionCount > 1
    readonly property var aligns: [
        { icon: "align.horizontal.left", help: "Align left" },
        { icon: "align.horizontal.center", help: "Align center" },
        { icon: "align.horizontal.right", help: "Align right" },
        { icon: "align.vertical.top", help: "Align top" },
        { icon: "align.vertical.center", help: "Align middle" },
        { icon: "align.vertical.bottom", help: "Align bottom" }
    ]
    objectName: "selectionBar"
    visible: editor.selection.selectionCount > 0
    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: 4
    color: Theme.reduceTransparency ? Theme.textBackground : Theme.withAlpha(Theme.textBackground, 0.96)
    border.color: Theme.separator
    border.width: Theme.outlineWidth

    component Divider: Rectangle { width: Theme.outlineWidth; height: 18; color: Theme.separator }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Row {
            spacing: 3
            rightPadding: 6
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: "checkmark.circle"; size: 11; color: Theme.tertiaryLabel }
            Text { text: Theme.countText(bar.editor.selection.selectionCount) + " selected"; font: Theme.font(11); color: Theme.tertiaryLabel }
        }
        Repeater {
            model: bar.several ? bar.aligns.map((a, index) => ({ icon: a.icon, help: a.help, index, host: bar })) : []
            delegate: Row {
                id: alignItem
                required property var modelData
                readonly property int index: modelData.index
                spacing: 4
                anchors.verticalCenter: parent?.verticalCenter
                CanvasIconButton {
                    side: 26; symbolSize: 12; symbolWeight: Font.Normal; symbolColor: Theme.label
                    icon: alignItem.modelData.icon; help: alignItem.modelData.help
                    onActivated: alignItem.modelData.host.editor.alignSelection(alignItem.index)
                }
                Divider { visible: alignItem.index === 2 || alignItem.index === 5; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        CanvasIconButton {
            visible: bar.several
            side: 26; symbolSize: 12; symbolWeight: Font.Normal; symbolColor: Theme.label
            icon: "rectangle.split.3x1"; help: "Distribute horizontally"
            onActivated: bar.editor.distributeSelection(0)
        }
        CanvasIconButton {
            visible: bar.several
            side: 26; symbolSize: 12; symbolWeight: Font.Normal; symbolColor: Theme.label
            icon: "rectangle.split.1x2"; help: "Distribute vertically"
            onActivated: bar.editor.distributeSelection(1)
        }
        Divider { visible: bar.several; anchors.verticalCenter: parent.verticalCenter }
        CanvasIconButton {
            objectName: "deleteSelectionButton"
            side: 26; symbolSize: 12; symbolWeight: Font.Normal; symbolColor: Theme.systemRed
            hoverFill: Theme.withAlpha(Theme.systemRed, 0.12)
            icon: "trash"; help: "Delete selection"
            onActivated: bar.editor.deleteSelection()
        }
    }
}
