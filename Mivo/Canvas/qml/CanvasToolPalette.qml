// The floating tool palette: the six tools, the colour and width for new drawings (while a
// drawing tool is active), undo, redo and snap-to-grid.
import QtQuick
import Mivo.Design
import Mivo.Canvas

Rectangle {
    id: toolPalette
    required property CanvasEditorModel editor
    readonly property var tools: [
        { icon: "cursorarrow", help: "Select" },
        { icon: "pencil.and.scribble", help: "Pen" },
        { icon: "rectangle", help: "Rectangle" },
        { icon: "circle", help: "Ellipse" },
        { icon: "line.diagonal", help: "Line" },
        { icon: "text.cursor", help: "Text" }
    ]
    readonly property var colors: Theme.canvasStrokeColors
    readonly property var widths: [1.5, 2.5, 5]
    function widthName(w: real): string { return w < 2 ? "Thin" : (w < 4 ? "Medium" : "Thick") }
    implicitWidth: column.implicitWidth + 6
    implicitHeight: column.implicitHeight + 6
    radius: 4
    color: Theme.reduceTransparency ? Theme.textBackground : Theme.withAlpha(Theme.textBackground, 0.96)
    border.color: Theme.separator
    border.width: Theme.outlineWidth
    objectName: "toolPalette"

    component Separator: Item {
        implicitWidth: 22; implicitHeight: 6.5
        Rectangle { anchors.centerIn: parent; width: 22; height: Theme.outlineWidth; color: Theme.separator }
    }

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 4
        Repeater {
            model: toolPalette.tools.map((tool, index) => ({ icon: tool.icon, help: tool.help, index, host: toolPalette }))
            delegate: CanvasToolButton {
                required property var modelData
                objectName: "tool_" + modelData.help
                icon: modelData.icon
                help: modelData.help
                isActive: modelData.host.editor.tools.activeTool === modelData.index
                onActivated: modelData.host.editor.tools.selectTool(modelData.index)
            }
        }
        Separator { visible: toolPalette.editor.tools.activeTool !== CanvasEditorTools.Select }
        Repeater {
            model: toolPalette.editor.tools.activeTool !== CanvasEditorTools.Select
                   ? toolPalette.colors.map((c) => ({ hex: c.hex, name: c.name, host: toolPalette })) : []
            delegate: Item {
                id: swatch
                required property var modelData
                readonly property bool chosen: modelData.host.editor.tools.toolColorHex === modelData.hex
                width: 28; height: 19
                Accessible.role: Accessible.Button
                Accessible.name: "Use " + modelData.name
                Accessible.description: chosen ? "Selected" : ""
                Rectangle {
                    anchors.centerIn: parent
                    width: 16; height: 16; radius: 8
                    color: Theme.color(swatch.modelData.hex)
                    border.width: swatch.chosen ? 2 : Theme.outlineWidth
                    border.color: swatch.chosen ? Theme.label : Theme.separator
                }
                MivoToolTip { text: swatch.modelData.name; active: swatchHover.hovered }
                HoverHandler { id: swatchHover }
                TapHandler { onTapped: swatch.modelData.host.editor.tools.toolColorHex = swatch.modelData.hex }
            }
        }
        Repeater {
            model: toolPalette.editor.tools.activeTool !== CanvasEditorTools.Select
                   ? toolPalette.widths.map((w) => ({ w, name: toolPalette.widthName(w), host: toolPalette })) : []
            delegate: Item {
                id: widthButton
                required property var modelData
                readonly property real w: modelData.w
                readonly property bool chosen: modelData.host.editor.tools.toolStrokeWidth === w
                width: 28; height: 21
                Accessible.role: Accessible.Button
                Accessible.name: "Use " + modelData.name + " stroke"
                Accessible.description: chosen ? "Selected" : ""
                Rectangle {
                    anchors.centerIn: parent
                    width: 2 * widthButton.w + 8; height: width; radius: width / 2
                    color: "transparent"
                    border.width: widthButton.chosen ? 2 : 0
                    border.color: Theme.accent
                    Rectangle { anchors.centerIn: parent; width: 2 * widthButton.w + 4; height: width; radius: width / 2; color: Theme.label }
                }
                MivoToolTip { text: widthButton.modelData.name + " stroke"; active: widthHover.hovered }
                HoverHandler { id: widthHover }
                TapHandler { onTapped: widthButton.modelData.host.editor.tools.toolStrokeWidth = widthButton.w }
            }
        }
        Separator {}
        CanvasToolButton {
            objectName: "undoButton"
            icon: "arrow.uturn.backward"; help: "Undo (Ctrl+Z)"
            isDisabled: !toolPalette.editor.history.canUndo
            onActivated: toolPalette.editor.undo()
        }
        CanvasToolButton {
            objectName: "redoButton"
            icon: "arrow.uturn.forward"; help: "Redo (Ctrl+Shift+Z)"
            isDisabled: !toolPalette.editor.history.canRedo
            onActivated: toolPalette.editor.redo()
        }
        CanvasToolButton {
            icon: toolPalette.editor.tools.snapToGrid ? "square.grid.2x2.fill" : "square.grid.2x2"
            help: toolPalette.editor.tools.snapToGrid ? "Snap-to-grid: on" : "Snap-to-grid: off"
            isActive: toolPalette.editor.tools.snapToGrid
            onActivated: toolPalette.editor.tools.toggleSnapToGrid()
        }
    }
}
