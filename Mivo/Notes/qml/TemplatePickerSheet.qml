// The "New from Template" sheet: the built-in templates, chosen with the arrow keys and Return or
// the pointer; the chosen one becomes a new note that opens in the editor. Says `done` when it
// is finished.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Notes

Rectangle {
    id: sheet
    signal done()
    readonly property TemplatePickerModel picker: Notes.templatePicker
    implicitWidth: 460
    implicitHeight: 420
    width: 460
    height: 420
    color: Theme.textBackground
    focus: true
    Component.onCompleted: { sheet.picker.reset(); sheet.forceActiveFocus() }
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape) sheet.done()
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) sheet.picker.createSelected()
        else if (event.key === Qt.Key_Down) sheet.picker.moveSelection(1)
        else if (event.key === Qt.Key_Up) sheet.picker.moveSelection(-1)
        else return
        event.accepted = true
    }
    Connections {
        target: sheet.picker
        function onPicked(noteId: string) { Notes.open(noteId); sheet.done() }
    }

    Column {
        anchors.fill: parent
        Item {
            id: header
            width: parent.width; height: 52
            Row {
                x: 16; spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                MivoSymbol { width: 20; name: "doc.badge.plus"; size: 13; weight: Font.Medium; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    spacing: 2
                    Text { text: "New from Template"; font: Theme.font(15, Font.Medium); color: Theme.label }
                    Text { text: "Choose a structure, then continue in the editor"; font: Theme.font(11); color: Theme.secondaryLabel }
                }
            }
            Row {
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                BusyIndicator {
                    visible: sheet.picker.creating; running: visible
                    width: 16; height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Creating note"
                }
                NoteIconButton { objectName: "closeTemplatePicker"; symbol: "xmark"; label: "Close"; onClicked: sheet.done() }
            }
            MivoHairline { edge: "bottom" }
        }
        ListView {
            id: list
            objectName: "templateList"
            width: parent.width
            height: sheet.height - header.height - errorRow.height - footer.height
            clip: true
            model: sheet.picker
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Rectangle {
                id: row
                required property int index
                required property string name
                required property string icon
                required property string tagline
                required property string firstTag
                // The list's model: the picker.
                readonly property TemplatePickerModel picker: row.ListView.view?.model as TemplatePickerModel
                readonly property bool selected: row.index === (row.picker?.selectedIndex ?? -1)
                width: ListView.view.width
                height: Math.max(48, texts.implicitHeight + 16)
                color: row.selected ? Theme.unemphasizedSelectedContentBackground
                                    : rowHover.hovered ? Theme.quaternaryLabel : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: row.name
                Accessible.description: row.selected ? "Selected. " + row.tagline : row.tagline
                Accessible.onPressAction: row.choose()
                function choose() {
                    if (!row.picker) return
                    row.picker.selectedIndex = row.index
                    row.picker.createSelected()
                }
                MivoSymbol { x: 16; width: 24; height: 24; name: row.icon; size: 13; weight: Font.Medium; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    id: texts
                    x: 48; spacing: 2
                    width: row.width - 48 - trailing.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    Text { width: parent.width; text: row.name; font: Theme.font(13); color: Theme.label; elide: Text.ElideRight }
                    Text { width: parent.width; text: row.tagline; font: Theme.font(11); color: Theme.secondaryLabel; elide: Text.ElideRight }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right; anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text { visible: row.firstTag !== ""; text: "#" + row.firstTag; font: Theme.font(10, Font.Medium, true); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    MivoSymbol {
                        width: 14
                        name: row.selected ? "checkmark" : "return"
                        size: 10; weight: Font.DemiBold
                        color: row.selected ? Theme.label : Theme.tertiaryLabel
                        opacity: row.selected || rowHover.hovered ? 1 : 0
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MivoHairline { edge: "bottom" }
                HoverHandler { id: rowHover }
                TapHandler { onTapped: row.choose() }
            }
            MivoStateRow {
                visible: list.count === 0
                width: list.width
                title: "No templates available"
                message: "Create a blank note from the Notes screen."
                icon: "doc.text"
            }
        }
        MivoStateRow {
            id: errorRow
            objectName: "templateError"
            visible: sheet.picker.creationError !== ""
            height: visible ? implicitHeight : 0
            width: parent.width
            title: "Template couldn\u2019t be created"
            message: sheet.picker.creationError
            icon: "exclamationmark.triangle"
            tone: StatusTone.Warning
        }
        Item {
            id: footer
            width: parent.width; height: 34
            MivoHairline { edge: "top" }
            Row {
                x: 16; spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                MivoSymbol { name: "arrow.up.arrow.down"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Navigate \u00b7 Return to create \u00b7 Esc to close"; font: Theme.font(11); color: Theme.tertiaryLabel }
            }
            Text {
                anchors.right: parent.right; anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: Theme.countText(sheet.picker.count) + " templates"
                font: Theme.font(11); color: Theme.tertiaryLabel
            }
        }
    }
}
