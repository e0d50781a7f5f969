// The notes page: header with the filter field and "New Note", then the loading, unavailable
// or empty state, or the table of active notes (name, tags, links, updated). Rows open their
// note; tag chips open their tag. All rules live in the NotesListModel.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Notes

Rectangle {
    id: page
    required property NotesListModel model
    signal openNote(string id)
    signal openTag(string tag)
    color: Theme.textBackground

    Connections {
        target: page.model
        function onNoteSelected(id) { page.openNote(id) }
        function onQueryChanged() { if (filter.text !== page.model.query) filter.text = page.model.query }
        function onTagOpened(tag) { page.openTag(tag) }
        function onCreateFailed(message) { createError.text = message; createError.open() }
    }

    MivoScreenHeader {
        id: header
        width: parent.width
        title: "Notes"
        subtitle: page.model.subtitle
        icon: "note.text"
        count: page.model.count
        Row {
            spacing: 8
            NotesFilterField {
                id: filter
                placeholder: "Filter notes"; clearLabel: "Clear filter"
                text: page.model.query
                onTextChanged: page.model.query = text
            }
            Button {
                objectName: "newNoteButton"
                text: "New Note"
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                enabled: !page.model.creating
                Accessible.description: page.model.creating ? "Creating" : ""
                font: Theme.font(11, Font.Medium)
                palette.button: Theme.accent
                palette.buttonText: "white"
                onClicked: page.model.createNote()
            }
        }
    }

    Item {
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        MivoStateRow {
            objectName: "listState"
            visible: page.model.state !== "table"
            width: Math.min(520, parent.width - 48)
            anchors.centerIn: parent
            title: page.model.state === "loading" ? "Loading notes"
                 : page.model.state === "unavailable" ? "Notes are unavailable"
                 : page.model.query === "" ? "No notes yet" : "No matching notes"
            message: page.model.state === "loading" ? "Your documents will appear here."
                   : page.model.state === "unavailable" ? "Mivo couldn\u2019t refresh your notes. Existing local data is left untouched. " + page.model.loadFailure
                   : page.model.query === "" ? "Create a document, then type [[ to link notes and saves."
                   : "Try a different title, tag, or phrase."
            icon: page.model.state === "loading" ? "arrow.clockwise"
                : page.model.state === "unavailable" ? "exclamationmark.triangle"
                : page.model.query === "" ? "note.text.badge.plus" : "magnifyingglass"
            tone: page.model.state === "unavailable" ? StatusTone.Warning : StatusTone.Neutral
            BusyIndicator { visible: page.model.state === "loading"; running: visible; width: 16; height: 16; Accessible.name: "Loading notes" }
            Button {
                visible: page.model.state === "empty"
                text: page.model.query === "" ? "Create Note" : "Clear Filter"
                font: Theme.font(11)
                onClicked: page.model.query === "" ? page.model.createNote() : page.model.query = ""
            }
        }
        Column {
            visible: page.model.state === "table"
            anchors.fill: parent
            NotesTableHeader {
                width: parent.width
                columns: [["Name", -1], ["Tags", 150], ["Links", 64], ["Updated", 118]]
                Accessible.name: "Note table columns: name, tags, links, updated"
            }
            ListView {
                id: table
                width: parent.width
                height: parent.height - 30
                clip: true
                model: page.model
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: NoteTableRow {
                    id: noteRow
                    width: ListView.view.width
                    onActivated: noteRow.ListView.view.model.select(noteRow.noteId)
                    onTagClicked: (tag) => page.model.openTag(tag)
                }
            }
        }
    }

    Dialog {
        id: createError
        property alias text: message.text
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 380
        title: "Couldn\u2019t create note"
        standardButtons: Dialog.Ok
        Text { id: message; width: parent.width; color: Theme.label; textFormat: Text.PlainText; wrapMode: Text.WordWrap }
    }
}
