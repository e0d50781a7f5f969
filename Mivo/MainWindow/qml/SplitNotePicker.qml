// The sheet that picks a note for a new side pane: filter field, keyboard selection (arrows,
// Return, Escape), results or a state row, and the footer with the count.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Popup {
    id: sheet
    readonly property var picker: WindowSheets.notePicker
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520; height: 480
    padding: 0
    modal: true
    focus: true
    readonly property bool wanted: WindowSheets.showSplitPicker
    onWantedChanged: wanted ? open() : close()
    closePolicy: Popup.CloseOnEscape
    onOpened: field.forceActiveFocus()
    onClosed: if (WindowSheets.showSplitPicker) WindowSheets.showSplitPicker = false
    Overlay.modal: Rectangle { color: Theme.withAlpha(Theme.scrim, 0.18) }
    background: Rectangle { color: Theme.textBackground; radius: 10; border.color: Theme.outline; border.width: Theme.outlineWidth }

    Connections {
        target: sheet.picker
        function onPicked(noteId) { MainWindow.addNotePane(noteId) }
    }

    Item {
        anchors.fill: parent
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Down) { sheet.picker.moveSelection(1); event.accepted = true }
            else if (event.key === Qt.Key_Up) { sheet.picker.moveSelection(-1); event.accepted = true }
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) { sheet.picker.pickSelected(); event.accepted = true }
            else if (event.key === Qt.Key_Escape) { WindowSheets.showSplitPicker = false; event.accepted = true }
        }
        Column {
            id: header
            x: 16; y: 12; width: parent.width - 32
            spacing: 12
            Row {
                width: parent.width; spacing: 8
                MivoSymbol { name: "rectangle.split.2x1"; size: 13; width: 20; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    width: parent.width - 56; spacing: 2
                    Text { text: "Open note alongside"; font: Theme.subheadline; color: Theme.label }
                    Text { text: "Choose a document for the new pane"; font: Theme.caption; color: Theme.secondaryLabel }
                }
                MivoSymbol {
                    name: "xmark"; size: 12; anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: false; Accessible.role: Accessible.Button; Accessible.name: "Close"
                    MouseArea { anchors.fill: parent; anchors.margins: -6; onClicked: WindowSheets.showSplitPicker = false }
                }
            }
            Rectangle {
                width: parent.width; height: 32; radius: 4
                color: Theme.controlBackground
                border.color: Theme.separator; border.width: Theme.outlineWidth
                Row {
                    anchors.fill: parent; anchors.leftMargin: 8; anchors.rightMargin: 8; spacing: 4
                    MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        id: field
                        width: parent.width - 40
                        anchors.verticalCenter: parent.verticalCenter
                        placeholderText: "Filter notes"
                        font: Theme.callout
                        color: Theme.label
                        background: Item {}
                        text: sheet.picker.query
                        onTextEdited: sheet.picker.query = text
                    }
                    MivoSymbol {
                        visible: sheet.picker.query !== ""
                        name: "xmark.circle.fill"; size: 11; color: Theme.tertiaryLabel
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: false; Accessible.name: "Clear filter"
                        MouseArea { anchors.fill: parent; onClicked: sheet.picker.query = "" }
                    }
                }
            }
        }
        MivoHairline { edge: "top"; y: header.y + header.height + 12; height: Theme.outlineWidth }

        Item {
            id: body
            anchors.top: header.bottom; anchors.topMargin: 12
            anchors.bottom: footer.top
            width: parent.width
            ListView {
                anchors.fill: parent
                visible: sheet.picker.state === "results"
                clip: true
                model: sheet.picker
                delegate: Rectangle {
                    id: noteRow
                    required property int index
                    required property string title
                    required property string preview
                    required property string icon
                    required property bool selected
                    width: ListView.view.width; height: Math.max(42, texts.implicitHeight + 18)
                    color: selected ? Theme.unemphasizedSelectedContentBackground : (hover.containsMouse ? Theme.quaternaryLabel : "transparent")
                    Accessible.role: Accessible.ListItem
                    Accessible.name: title
                    Accessible.description: selected ? "Selected. " + preview : preview
                    MivoSymbol { x: 16; width: 18; anchors.verticalCenter: parent.verticalCenter; name: noteRow.icon; size: 12; weight: Font.Normal }
                    Column {
                        id: texts
                        x: 42; width: parent.width - 42 - 38
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { width: parent.width; text: noteRow.title; font: Theme.body; color: Theme.label; elide: Text.ElideRight; textFormat: Text.PlainText }
                        Text { width: parent.width; visible: noteRow.preview !== ""; text: noteRow.preview; font: Theme.caption; color: Theme.secondaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText }
                    }
                    MivoSymbol {
                        anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                        name: noteRow.selected ? "checkmark" : "return"; size: 10; weight: Font.DemiBold
                        color: noteRow.selected ? Theme.label : Theme.tertiaryLabel
                        opacity: noteRow.selected || hover.containsMouse ? 1 : 0
                    }
                    MivoHairline { edge: "bottom" }
                    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: noteRow.ListView.view.model.pick(noteRow.index) }
                }
            }
            MivoStateRow {
                id: stateRow
                objectName: "notePickerState"
                visible: sheet.picker.state !== "results"
                anchors.centerIn: parent; width: parent.width
                readonly property bool filtering: sheet.picker.query !== ""
                title: sheet.picker.stateTitle
                message: sheet.picker.stateMessage
                icon: sheet.picker.stateSymbol
                tone: sheet.picker.state === "unavailable" ? StatusTone.Warning : StatusTone.Neutral
                Button { visible: stateRow.filtering && sheet.picker.state === "empty"; text: "Clear Filter"; flat: true; onClicked: sheet.picker.query = "" }
            }
        }
        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width; height: 34
            MivoHairline { edge: "top" }
            Row {
                x: 16; anchors.verticalCenter: parent.verticalCenter; spacing: 4
                Repeater {
                    model: [Theme.glyph("arrow.up.arrow.down") + " Navigate", "Return to open", "Esc to close"]
                    Text { required property string modelData; text: modelData + "   "; font: Theme.caption; color: Theme.tertiaryLabel }
                }
            }
            Text {
                anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                text: Theme.countText(sheet.picker.resultCount) + " results"; font: Theme.caption; color: Theme.tertiaryLabel
            }
        }
    }
}
