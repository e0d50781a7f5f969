// The selection inspector: what the one selected node is, its source or text, position, size
// and colour; for several nodes their count. Its footer deletes the selection.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Canvas

Rectangle {
    id: inspector
    required property CanvasEditorModel editor
    readonly property var info: editor.selection.inspector
    readonly property bool single: info.single === true
    readonly property var swatches: Theme.canvasStrokeColors
    color: Theme.controlBackground
    Accessible.role: Accessible.Grouping
    Accessible.name: "Selection inspector"

    component Section: Column {
        property string heading
        width: parent?.width ?? 0
        spacing: 8
        Text { text: parent.heading.toUpperCase(); font: Theme.font(9, Font.DemiBold); color: Theme.tertiaryLabel }
    }
    component ValueRow: Row {
        property string label
        property string value
        spacing: 4
        Text { width: 48; text: parent.label; font: Theme.font(11); color: Theme.secondaryLabel }
        Text { width: 150; text: parent.value; font: Theme.font(11); color: Theme.label; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; textFormat: Text.PlainText }
    }
    component NumberRow: Row {
        id: numberRow
        required property CanvasEditorModel editor
        required property var info
        property string label
        property string field
        property real step: 1
        property real minimum: -1e308
        spacing: 4
        Text { width: 48; text: numberRow.label; font: Theme.font(11); color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
        TextField {
            objectName: "field_" + numberRow.field
            width: 80; font: Theme.font(11)
            text: Math.round(numberRow.info[numberRow.field] ?? 0).toString()
            validator: DoubleValidator {}
            onEditingFinished: numberRow.editor.setSelectedNodeNumber(Number(text), numberRow.field, numberRow.minimum)
        }
        CanvasIconButton { side: 20; symbolSize: 9; icon: "minus"; help: "Decrease " + numberRow.label; onActivated: numberRow.editor.setSelectedNodeNumber((numberRow.info[numberRow.field] ?? 0) - numberRow.step, numberRow.field, numberRow.minimum) }
        CanvasIconButton { side: 20; symbolSize: 9; icon: "plus"; help: "Increase " + numberRow.label; onActivated: numberRow.editor.setSelectedNodeNumber((numberRow.info[numberRow.field] ?? 0) + numberRow.step, numberRow.field, numberRow.minimum) }
    }

    Item {
        id: header
        width: parent.width; height: 42
        Text { x: 12; anchors.verticalCenter: parent.verticalCenter; text: inspector.editor.selection.selectionCount === 1 ? "Node" : "Selection"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
        CanvasIconButton { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; icon: "xmark"; help: "Close inspector"; symbolColor: Theme.tertiaryLabel; onActivated: inspector.editor.panels.showsInspector = false }
        MivoHairline { edge: "bottom" }
    }
    Flickable {
        anchors { top: header.bottom; bottom: footer.top; left: parent.left; right: parent.right }
        clip: true
        contentHeight: body.implicitHeight + 24
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: body
            x: 12; y: 12
            width: inspector.width - 24
            spacing: 16
            Column {
                visible: !inspector.single
                width: parent.width
                spacing: 6
                Text { text: Theme.countText(inspector.editor.selection.selectionCount) + " layers selected"; font: Theme.font(12); color: Theme.secondaryLabel }
                Text { width: parent.width; text: "Use the floating alignment controls to align or distribute this selection."; font: Theme.font(11); color: Theme.tertiaryLabel; wrapMode: Text.Wrap }
            }
            Section {
                visible: inspector.single
                heading: "Content"
                ValueRow { label: "Title"; value: inspector.info.title ?? "" }
                ValueRow { label: "Type"; value: inspector.info.type ?? "" }
                Button {
                    visible: inspector.info.action === "open" || inspector.info.action === "edit"
                    text: inspector.info.action === "open" ? "Open source" : "Edit text"
                    font: Theme.font(11)
                    onClicked: inspector.editor.activateNode(inspector.info.id)
                }
            }
            Section {
                visible: inspector.single
                heading: "Position"
                NumberRow { editor: inspector.editor; info: inspector.info; label: "X"; field: "x"; step: inspector.editor.tools.snapToGrid ? 20 : 1 }
                NumberRow { editor: inspector.editor; info: inspector.info; label: "Y"; field: "y"; step: inspector.editor.tools.snapToGrid ? 20 : 1 }
            }
            Section {
                visible: inspector.single
                heading: "Size"
                NumberRow { editor: inspector.editor; info: inspector.info; label: "Width"; field: "width"; step: 10; minimum: 10 }
                NumberRow { editor: inspector.editor; info: inspector.info; label: "Height"; field: "height"; step: 10; minimum: 10 }
            }
            Section {
                visible: inspector.single && inspector.info.hasColor === true
                heading: "Color"
                Row {
                    spacing: 4
                    Repeater {
                        model: inspector.swatches.map((swatch) => ({ hex: swatch.hex, host: inspector }))
                        delegate: Rectangle {
                            id: swatch
                            required property var modelData
                            readonly property bool chosen: modelData.host.info.colorHex === modelData.hex
                            width: 16; height: 16; radius: 8
                            color: Theme.color(modelData.hex)
                            border.width: swatch.chosen ? 2 : Theme.outlineWidth
                            border.color: swatch.chosen ? Theme.label : Theme.separator
                            Accessible.role: Accessible.Button
                            Accessible.name: "Set color " + modelData.hex
                            TapHandler { onTapped: swatch.modelData.host.editor.setSelectedNodeColor(swatch.modelData.hex) }
                        }
                    }
                }
            }
        }
    }
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width; height: 40
        MivoHairline { edge: "top" }
        Row {
            x: 12; spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: "trash"; size: 11; color: Theme.systemRed }
            Text { text: "Delete " + (inspector.editor.selection.selectionCount === 1 ? "node" : "selection"); font: Theme.font(12); color: Theme.systemRed }
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Delete " + (inspector.editor.selection.selectionCount === 1 ? "node" : "selection")
        TapHandler { onTapped: inspector.editor.deleteSelection() }
    }
}
