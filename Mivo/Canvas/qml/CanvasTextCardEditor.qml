// The text card editor: a popup under the card with the text area, "Cancel" and "Save"
// (Command-Return). A click outside keeps the typed text, as "Save" does.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Canvas

Popup {
    id: popup
    required property CanvasEditorModel editor
    property bool closingByButton: false
    objectName: "textCardEditor"
    focus: true
    width: 320
    padding: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: 8; color: Theme.textBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
    onOpened: { area.text = editor.editing.editingTextDraft; area.forceActiveFocus() }
    onClosed: {
        if (!closingByButton && editor.editing.editingKind === "text") editor.saveTextEdit()
        closingByButton = false
    }
    function save() { closingByButton = true; editor.editing.editingTextDraft = area.text; editor.saveTextEdit(); close() }
    function cancel() { closingByButton = true; editor.editing.cancelTextEdit(); close() }

    Column {
        width: parent.width
        spacing: 8
        Row {
            width: parent.width
            spacing: 6
            MivoSymbol { name: "text.alignleft"; size: 11; color: Theme.accent }
            Text { text: "Text card"; font: Theme.font(11, Font.DemiBold); color: Theme.label }
            Item { width: parent.width - 170; height: 1 }
            Text { text: "Ctrl+Enter to save"; font: Theme.font(9, Font.Normal, true); color: Theme.tertiaryLabel }
        }
        Rectangle {
            width: parent.width; height: Math.max(100, area.implicitHeight + 16)
            radius: 6
            color: Theme.unemphasizedSelectedTextBackground
            border.color: Theme.separator; border.width: Theme.outlineWidth
            TextArea {
                id: area
                objectName: "textCardArea"
                anchors.fill: parent
                anchors.margins: 4
                font: Theme.font(12)
                wrapMode: TextEdit.Wrap
                background: null
                LongTextPainter {}
                onTextChanged: if (activeFocus) popup.editor.editing.editingTextDraft = text
                Keys.onPressed: (event) => {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                        popup.save()
                        event.accepted = true
                    }
                }
            }
        }
        Row {
            width: parent.width
            Button { objectName: "textCardCancel"; text: "Cancel"; flat: true; font: Theme.font(12); onClicked: popup.cancel() }
            Item { width: parent.width - 140; height: 1 }
            Button { objectName: "textCardSave"; text: "Save"; highlighted: true; font: Theme.font(12); onClicked: popup.save() }
        }
    }
}
