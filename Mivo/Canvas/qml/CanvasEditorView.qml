// The editor of one canvas: its header (title, item count, panels, zoom, re-center, Add, Text,
// Auto-arrange, delete), the arrange error banner, then the layers panel, the workspace and the
// inspector; "Canvas not found" while the store has no such canvas. Opening a note or a save
// goes to the window.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Data
import Mivo.Canvas

Rectangle {
    id: view
    property alias canvasId: model.canvasId
    readonly property CanvasEditorModel editor: model
    readonly property alias workspace: workspace
    color: Theme.textBackground
    CanvasEditorModel {
        id: model
        service: CanvasService
        viewport.zoomAnimationMs: MivoMotion.canvasZoom
        viewport.recenterAnimationMs: MivoMotion.canvasRecenter
        viewport.arrangeAnimationMs: MivoMotion.canvasArrange
        onOpenNote: (id) => WindowNavigation.openNote(id)
        onOpenBookmark: (id) => WindowNavigation.openSave(id)
    }

    MivoStateRow {
        visible: !model.exists
        width: Math.min(520, parent.width - 48)
        anchors.centerIn: parent
        title: "Canvas not found"
        message: "This canvas may have been deleted or moved."
        icon: "rectangle.3.group.slash"
    }

    Column {
        id: top
        visible: model.exists
        width: parent.width
        Rectangle {
            id: header
            width: parent.width; height: Math.max(48, flow.implicitHeight + 12)
            color: Theme.textBackground
            // In a narrow pane the buttons wrap below the title.
            Flow {
                id: flow
                x: 16; y: 6
                width: parent.width - 32
                spacing: 4
                Row {
                    id: titleRow
                    height: 36
                    spacing: 4
                    TextField {
                        objectName: "titleField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(320, Math.max(120, flow.width - tools.width - count.width - 12))
                        placeholderText: "Canvas title"
                        font: Theme.font(15, Font.Medium)
                        background: null
                        text: model.titleDraft
                        onTextEdited: model.titleDraft = text
                        onAccepted: model.commitTitle()
                    }
                    Text { id: count; anchors.verticalCenter: parent.verticalCenter; text: model.countText; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
                Item { width: Math.max(0, flow.width - titleRow.width - Math.min(flow.width, tools.width) - 8); height: 1 }
                // Too narrow for every button: the row scrolls sideways.
                Flickable {
                    width: Math.min(flow.width, tools.width); height: 36
                    contentWidth: tools.width
                    clip: true
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    Row {
                        id: tools
                        height: 36
                        spacing: 4
                        CanvasIconButton { icon: "sidebar.left"; help: model.panels.showsLayers ? "Hide layers" : "Show layers"; onActivated: model.panels.showsLayers = !model.panels.showsLayers }
                        Rectangle {
                            width: zoomRow.implicitWidth; height: 26
                            radius: 4
                            color: Theme.controlBackground
                            border.color: Theme.separator; border.width: Theme.outlineWidth
                            anchors.verticalCenter: parent.verticalCenter
                            Row {
                                id: zoomRow
                                CanvasIconButton { objectName: "zoomOut"; side: 26; icon: "minus"; help: "Zoom out"; onActivated: model.viewport.zoomOut() }
                                Text { objectName: "zoomReadout"; width: 46; height: 26; text: model.viewport.zoomText; font: Theme.font(10, Font.Normal, true); color: Theme.secondaryLabel; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                                CanvasIconButton { objectName: "zoomIn"; side: 26; icon: "plus"; help: "Zoom in"; onActivated: model.viewport.zoomIn() }
                            }
                        }
                        CanvasIconButton { icon: "scope"; help: "Re-center"; onActivated: model.viewport.recenter() }
                        CanvasHeaderButton { objectName: "addButton"; text: "Add"; symbol: "plus"; anchors.verticalCenter: parent.verticalCenter; onClicked: picker.open() }
                        CanvasHeaderButton {
                            objectName: "textCardButton"
                            text: "Text"; symbol: "text.bubble"; flat: true
                            help: "Add a free-form text card"
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: model.addTextCard()
                        }
                        // A disabled button gets no hover: the tooltip sits on the item around it.
                        Item {
                            objectName: "autoArrangeHint"
                            width: arrange.implicitWidth; height: arrange.implicitHeight
                            anchors.verticalCenter: parent.verticalCenter
                            MivoToolTip { text: model.nodeCount < 2 ? "Need at least 2 cards." : "Ask Mivo to thematically group these cards"; active: arrangeHover.hovered }
                            HoverHandler { id: arrangeHover }
                            CanvasHeaderButton {
                                id: arrange
                                objectName: "autoArrangeButton"
                                flat: true
                                busy: model.operations.arranging
                                symbol: "sparkles"
                                text: model.operations.arranging ? "Arranging…" : "Auto-arrange"
                                enabled: !model.operations.arranging && model.nodeCount >= 2
                                onClicked: model.autoArrange()
                            }
                        }
                        CanvasIconButton { objectName: "deleteCanvasButton"; icon: "trash"; help: "Delete canvas"; onActivated: model.requestDeleteCanvas() }
                        CanvasIconButton { objectName: "inspectorToggle"; icon: "sidebar.right"; help: model.panels.inspectorToggleHelp; onActivated: model.panels.toggleInspector() }
                    }
                }
            }
            MivoHairline { edge: "bottom" }
        }
        Rectangle {
            visible: model.operations.arrangeError !== ""
            width: parent.width; height: visible ? 32 : 0
            color: Theme.controlBackground
            Row {
                x: 16; spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                MivoSymbol { name: "exclamationmark.triangle"; size: 11; color: Theme.secondaryLabel }
                Text { text: model.operations.arrangeError; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
            }
            CanvasIconButton { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; icon: "xmark"; help: "Dismiss"; onActivated: model.operations.dismissArrangeError() }
            MivoHairline { edge: "bottom" }
        }
    }

    Row {
        visible: model.exists
        anchors { top: top.bottom; bottom: parent.bottom; left: parent.left; right: parent.right }
        CanvasLayersPanel {
            visible: model.panels.showsLayers
            width: visible ? 190 : 0; height: parent.height
            editor: model
            onAddItem: picker.open()
            onFocusPlane: workspace.plane.forceActiveFocus()
            MivoHairline { edge: "trailing" }
        }
        CanvasWorkspace {
            id: workspace
            width: parent.width - (model.panels.showsLayers ? 190 : 0) - inspectorSlot.width
            height: parent.height
            editor: model
        }
        // The inspector slides in from the trailing edge and fades in; it leaves the same way.
        Item {
            id: inspectorSlot
            objectName: "inspectorSlot"
            readonly property bool shown: model.panels.inspectorShown
            width: shown ? 230 : 0; height: parent.height
            visible: width > 0
            clip: true
            Behavior on width { NumberAnimation { duration: MivoMotion.inspectorSlide; easing.type: Easing.OutCubic } }
            CanvasInspector {
                id: inspector
                x: inspectorSlot.width - 230
                width: 230; height: parent.height
                opacity: inspectorSlot.shown ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: MivoMotion.inspectorSlide } }
                editor: model
                MivoHairline { edge: "leading" }
            }
        }
    }

    CanvasAddItemPicker {
        id: picker
        objectName: "addItemPicker"
        service: CanvasService
        onPicked: (refId, kind) => model.addPickedItem(refId, kind)
    }
    MivoConfirmationDialog {
        id: confirmDelete
        shown: model.operations.confirmingDelete
        title: "Delete this canvas?"
        message: "\"" + model.titleDraft + "\" and its cards, drawings and connections — this can't be undone."
        confirmText: "Delete"
        destructive: true
        onConfirmed: model.deleteOpenCanvas()
        onCancelled: model.operations.cancelDeleteCanvas()
    }
}
