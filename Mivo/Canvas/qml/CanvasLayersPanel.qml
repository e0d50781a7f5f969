// The layers panel: every node of the canvas in list order, filtered by a search, selected by a
// click (Shift-click extends); "Add item" and "New text layer".
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Canvas

Rectangle {
    id: panel
    required property CanvasEditorModel editor
    signal addItem()
    signal focusPlane()
    color: Theme.controlBackground
    Accessible.role: Accessible.Grouping
    Accessible.name: "Canvas layers"

    function dotColor(dot: string): color {
        if (dot === "accent") return Theme.accent
        if (dot === "blue") return Theme.systemBlue
        if (dot === "tertiary") return Theme.tertiaryLabel
        return Theme.color(dot)
    }

    Column {
        id: top
        width: parent.width
        Item {
            width: parent.width; height: 38
            Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: "Layers"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
            CanvasIconButton { anchors.right: parent.right; anchors.rightMargin: 4; anchors.verticalCenter: parent.verticalCenter; icon: "plus"; help: "Add item"; onActivated: panel.addItem() }
        }
        Item {
            width: parent.width; height: 32
            Rectangle {
                x: 8; width: parent.width - 16; height: 28
                radius: 4
                color: Theme.controlBackground
                border.color: Theme.separator; border.width: Theme.outlineWidth
                Row {
                    x: 4; spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    MivoSymbol { name: "magnifyingglass"; size: 10; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        objectName: "layerSearch"
                        width: panel.width - 16 - 30
                        placeholderText: "Search layers"
                        font: Theme.font(11)
                        background: null
                        text: panel.editor.panels.layerQuery
                        onTextEdited: panel.editor.panels.layerQuery = text
                    }
                }
            }
        }
        MivoHairline { edge: "bottom" }
    }
    ListView {
        id: list
        anchors { top: top.bottom; bottom: footer.top; left: parent.left; right: parent.right; margins: 4 }
        clip: true
        spacing: 1
        model: Array.from(panel.editor.panels.layers, (layer) => Object.assign({ host: panel }, layer))
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            id: layerRow
            required property var modelData
            readonly property color dot: modelData.host.dotColor(modelData.dot)
            width: ListView.view.width; height: 28
            radius: 4
            color: modelData.selected ? Theme.unemphasizedSelectedContentBackground : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: modelData.title
            Accessible.description: modelData.selected ? "Selected" : ""
            Row {
                x: 4; spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                Rectangle { width: 5; height: 5; radius: 2.5; color: layerRow.dot; anchors.verticalCenter: parent.verticalCenter }
                MivoSymbol { width: 14; name: layerRow.modelData.symbol; size: 10; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                Text { width: layerRow.width - 40; text: layerRow.modelData.title; font: Theme.font(11); color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
            }
            TapHandler {
                onTapped: (point) => {
                    layerRow.modelData.host.editor.selection.selectLayer(layerRow.modelData.id, (point.modifiers & Qt.ShiftModifier) !== 0)
                    layerRow.modelData.host.focusPlane()
                }
            }
        }
    }
    Column {
        visible: list.count === 0
        anchors.centerIn: list
        spacing: 4
        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: panel.editor.nodeCount === 0 ? "square.on.square.dashed" : "magnifyingglass"; size: 16; color: Theme.tertiaryLabel }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: panel.editor.nodeCount === 0 ? "No layers yet" : "No matching layers"; font: Theme.font(11); color: Theme.secondaryLabel }
    }
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width; height: 34
        MivoHairline { edge: "top" }
        Row {
            x: 8; spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: "plus"; size: 11; color: Theme.secondaryLabel }
            Text { text: "New text layer"; font: Theme.font(11); color: Theme.secondaryLabel }
        }
        TapHandler { onTapped: panel.editor.addTextCard() }
        Accessible.role: Accessible.Button
        Accessible.name: "New text layer"
    }
}
