// The workspace: the painted plane with its pointer, pinch and keys, the drop target for notes
// and saves, the focus ring, the tool palette, the selection bar, card thumbnails and the fields
// that edit a label, a connection's label or a text card in place.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Canvas

Item {
    id: workspace
    required property CanvasEditorModel editor
    readonly property alias plane: plane
    readonly property alias textEditor: textEditor
    clip: true
    Accessible.role: Accessible.Canvas
    Accessible.name: "Canvas workspace"
    Accessible.description: editor.overlay.accessibilitySummary

    // Edit ▸ Undo and Redo (and their keys, which the menu bar owns) while the focus is in the
    // workspace and no field edits in place (a field takes them itself).
    function undo() { if (!workspace.editingInPlace()) workspace.editor.undo() }
    function redo() { if (!workspace.editingInPlace()) workspace.editor.redo() }
    function editingInPlace() { return workspace.editor.editing.editingKind !== "" || workspace.editor.editing.editingConnectionId !== "" }

    CanvasPlaneItem {
        id: plane
        objectName: "canvasPlane"
        anchors.fill: parent
        model: workspace.editor
        focus: true
        Keys.onPressed: (event) => {
            if (workspace.editingInPlace()) return
            let handled = false
            if (event.matches(StandardKey.Undo)) { workspace.editor.undo(); handled = true }
            else if (event.matches(StandardKey.Redo)) { workspace.editor.redo(); handled = true }
            else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) handled = workspace.editor.handleDeleteKey()
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) handled = workspace.editor.handleReturnKey()
            else if (event.key === Qt.Key_Left) handled = workspace.editor.handleArrowKey(-1, 0)
            else if (event.key === Qt.Key_Right) handled = workspace.editor.handleArrowKey(1, 0)
            else if (event.key === Qt.Key_Up) handled = workspace.editor.handleArrowKey(0, -1)
            else if (event.key === Qt.Key_Down) handled = workspace.editor.handleArrowKey(0, 1)
            event.accepted = handled
        }
        onContextMenuRequested: (nodeId, x, y) => {
            cardMenu.nodeId = nodeId
            cardMenu.popup(plane, x, y)
        }
        PinchHandler {
            target: null
            onActiveScaleChanged: workspace.editor.viewport.pinchChanged(activeScale)
            onActiveChanged: if (!active) workspace.editor.viewport.pinchEnded()
        }
        Connections {
            target: workspace.editor
            function onFocusPlane() { plane.forceActiveFocus() }
        }
    }

    // The nodes as assistive technology reads them, over the painted plane: pressing one opens it
    // (a drawing is selected), toggling selects it; each has the actions "Select" and "Remove from
    // canvas".
    Repeater {
        model: Array.from(workspace.editor.overlay.accessibleNodes, (node) => Object.assign({ host: workspace }, node))
        delegate: Item {
            id: nodeItem
            required property var modelData
            readonly property CanvasEditorModel editor: modelData.host.editor
            x: editor.viewport.originPoint.x + modelData.x * editor.viewport.zoom
            y: editor.viewport.originPoint.y + modelData.y * editor.viewport.zoom
            width: modelData.width * editor.viewport.zoom
            height: modelData.height * editor.viewport.zoom
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            Accessible.description: modelData.value
            Accessible.onPressAction: {
                if (nodeItem.modelData.opens) nodeItem.editor.activateNode(nodeItem.modelData.id)
                else nodeItem.editor.selection.select(nodeItem.modelData.id, false)
            }
            Accessible.onToggleAction: nodeItem.editor.selection.select(nodeItem.modelData.id, false)
            // The node's named actions, offered to assistive technology as its two buttons.
            Item {
                objectName: "nodeSelectAction"
                Accessible.role: Accessible.Button
                Accessible.name: "Select"
                Accessible.onPressAction: nodeItem.editor.selection.select(nodeItem.modelData.id, false)
            }
            Item {
                objectName: "nodeRemoveAction"
                Accessible.role: Accessible.Button
                Accessible.name: "Remove from canvas"
                Accessible.onPressAction: nodeItem.editor.removeNode(nodeItem.modelData.id)
            }
            // A card's connect handle: connecting is a drag, so assistive technology only hears it.
            Item {
                objectName: "nodeConnectHandle"
                visible: nodeItem.modelData.card
                Accessible.role: Accessible.Button
                Accessible.name: "Drag to another card to connect"
            }
        }
    }

    // Each connection's chip as assistive technology reads it: its label part and its remove part.
    Repeater {
        model: Array.from(workspace.editor.overlay.accessibleConnections, (chip) => Object.assign({ host: workspace }, chip))
        delegate: Item {
            id: chipItem
            required property var modelData
            readonly property CanvasEditorModel editor: modelData.host.editor
            x: editor.viewport.originPoint.x + modelData.x * editor.viewport.zoom
            y: editor.viewport.originPoint.y + modelData.y * editor.viewport.zoom
            Item {
                objectName: "chipLabelAction"
                x: chipItem.modelData.label.x; y: chipItem.modelData.label.y
                width: chipItem.modelData.label.width; height: chipItem.modelData.label.height
                Accessible.role: Accessible.Button
                Accessible.name: chipItem.modelData.labelHelp
                Accessible.onPressAction: chipItem.editor.editing.beginChipEdit(chipItem.modelData.id)
            }
            Item {
                objectName: "chipRemoveAction"
                x: chipItem.modelData.remove.x; y: chipItem.modelData.remove.y
                width: chipItem.modelData.remove.width; height: chipItem.modelData.remove.height
                Accessible.role: Accessible.Button
                Accessible.name: "Remove connection"
                Accessible.onPressAction: chipItem.editor.removeConnection(chipItem.modelData.id)
            }
        }
    }

    // The tooltip of the painted control under the pointer (a chip's parts, a card's remove button
    // and connect handle).
    Item {
        objectName: "hoverTip"
        x: workspace.editor.overlay.hoverTipRect.x; y: workspace.editor.overlay.hoverTipRect.y
        width: workspace.editor.overlay.hoverTipRect.width; height: workspace.editor.overlay.hoverTipRect.height
        MivoToolTip { text: workspace.editor.overlay.hoverTipText; active: text !== "" }
    }

    // Thumbnails of saved cards, over the placeholder the plane paints.
    Repeater {
        model: workspace.editor.overlay.thumbnails
        delegate: V2BookmarkVariantImage {
            required property var modelData
            x: modelData.x; y: modelData.y
            width: 18; height: 18
            visible: modelData.visible
            radius: 4
            mediaObjectId: modelData.mediaObjectId
            fallbackURL: modelData.url
        }
    }

    DropArea {
        anchors.fill: parent
        keys: ["com.ondrel.MivoMac.canvas-drop-payload"]
        onDropped: (drop) => {
            const payload = drop.getDataAsString("com.ondrel.MivoMac.canvas-drop-payload")
            if (workspace.editor.dropPayload(payload, drop.x, drop.y)) drop.acceptProposedAction()
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 4
        color: "transparent"
        border.width: plane.activeFocus ? 1.5 : 0
        border.color: Theme.accent
    }

    CanvasToolPalette { x: 8; y: 8; editor: workspace.editor }
    CanvasSelectionBar { anchors.horizontalCenter: parent.horizontalCenter; y: 8; editor: workspace.editor }

    // A label being edited: its text field in place.
    TextField {
        id: labelField
        objectName: "labelField"
        visible: workspace.editor.editing.editingKind === "label"
        x: workspace.editor.editing.editingRect.x + workspace.editor.editing.editingRect.width / 2 - width / 2
        y: workspace.editor.editing.editingRect.y + workspace.editor.editing.editingRect.height / 2 - height / 2
        width: Math.max(80, implicitWidth)
        placeholderText: "label"
        font: Theme.font(16 * workspace.editor.viewport.zoom, Font.Medium)
        onVisibleChanged: if (visible) { text = workspace.editor.editing.editingTextDraft; forceActiveFocus(); selectAll() }
        onTextEdited: workspace.editor.editing.editingTextDraft = text
        onAccepted: { workspace.editor.commitLabelEdit(); plane.forceActiveFocus() }
        background: Rectangle { radius: 4; color: Theme.textBackground; border.color: Theme.accent; border.width: 1.5 }
    }

    // A connection label being edited.
    TextField {
        id: chipField
        objectName: "chipField"
        visible: workspace.editor.editing.editingConnectionId !== ""
        x: workspace.editor.editing.chipEditRect.x
        y: workspace.editor.editing.chipEditRect.y
        width: 110
        placeholderText: "label"
        font: Theme.font(10)
        onVisibleChanged: if (visible) { text = workspace.editor.editing.chipDraft; forceActiveFocus() }
        onTextEdited: workspace.editor.editing.chipDraft = text
        onAccepted: { workspace.editor.commitChipEdit(); plane.forceActiveFocus() }
        Keys.onEscapePressed: { workspace.editor.editing.cancelChipEdit(); plane.forceActiveFocus() }
        background: Rectangle { radius: 4; color: Theme.textBackground; border.color: Theme.accent; border.width: 1.5 }
    }

    Item {
        id: textAnchor
        x: workspace.editor.editing.editingRect.x
        y: workspace.editor.editing.editingRect.y + workspace.editor.editing.editingRect.height
        width: workspace.editor.editing.editingRect.width
        CanvasTextCardEditor {
            id: textEditor
            editor: workspace.editor
            y: 6
            x: (textAnchor.width - width) / 2
        }
    }
    Connections {
        target: workspace.editor.editing
        function onEditingKindChanged() {
            if (workspace.editor.editing.editingKind === "text" && !textEditor.opened) textEditor.open()
            else if (workspace.editor.editing.editingKind !== "text" && textEditor.opened) textEditor.close()
        }
    }

    Menu {
        id: cardMenu
        property string nodeId
        MenuItem { text: "Open"; onTriggered: workspace.editor.activateNode(cardMenu.nodeId) }
        MenuItem {
            text: "Edit text…"
            visible: workspace.editor.isTextCard(cardMenu.nodeId)
            height: visible ? implicitHeight : 0
            onTriggered: workspace.editor.activateNode(cardMenu.nodeId)
        }
        MenuSeparator {}
        MenuItem { text: "Disconnect from all"; onTriggered: workspace.editor.disconnectAll(cardMenu.nodeId) }
        MenuItem { text: "Remove from canvas"; onTriggered: workspace.editor.removeNode(cardMenu.nodeId) }
    }
}
