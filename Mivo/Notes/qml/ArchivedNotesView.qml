// The archive page: header with the search field, then the loading, unavailable or empty state,
// or the table of archived notes (name, type, archived, source, restore and delete). Deleting
// asks first; a failed action shows one alert. All rules live in the ArchivedNotesModel.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Notes

Rectangle {
    id: page
    required property ArchivedNotesModel model
    signal openNote(string id)
    property string pendingDeleteId
    property string pendingDeleteTitle
    color: Theme.textBackground

    Connections {
        target: page.model
        function onNoteSelected(id) { page.openNote(id) }
        function onQueryChanged() { if (filter.text !== page.model.query) filter.text = page.model.query }
        function onActionFailed(message) { failure.text = message; failure.open() }
    }

    MivoScreenHeader {
        id: header
        width: parent.width
        title: "Archived"
        subtitle: "Recover or permanently remove old documents"
        icon: "archivebox"
        count: page.model.count
        NotesFilterField {
            id: filter
            placeholder: "Search archive"; clearLabel: "Clear search"; fieldWidth: 160
            text: page.model.query
            onTextChanged: page.model.query = text
        }
    }

    Item {
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        MivoStateRow {
            objectName: "listState"
            visible: page.model.state !== "table"
            width: Math.min(520, parent.width - 48)
            anchors.centerIn: parent
            title: page.model.state === "loading" ? "Loading archive"
                 : page.model.state === "unavailable" ? "Archive is unavailable"
                 : page.model.query === "" ? "Nothing archived" : "No matching archived notes"
            message: page.model.state === "loading" ? "Archived documents will appear here."
                   : page.model.state === "unavailable" ? "Mivo couldn\u2019t refresh archived notes. " + page.model.loadFailure
                   : page.model.query === "" ? "Archived notes stay recoverable and keep their links."
                   : "Try another title, tag, or phrase."
            icon: page.model.state === "loading" ? "arrow.clockwise"
                : page.model.state === "unavailable" ? "exclamationmark.triangle"
                : page.model.query === "" ? "archivebox" : "magnifyingglass"
            tone: page.model.state === "unavailable" ? StatusTone.Warning : StatusTone.Neutral
            BusyIndicator { visible: page.model.state === "loading"; running: visible; width: 16; height: 16; Accessible.name: "Loading archived notes" }
        }
        Column {
            visible: page.model.state === "table"
            anchors.fill: parent
            NotesTableHeader {
                width: parent.width
                columns: [["Name", -1], ["Type", 90], ["Archived", 132], ["Source", 90], ["", 78]]
                Accessible.name: "Archive table columns: name, type, archived, source"
            }
            NotesTableList {
                id: table
                objectName: "archiveTable"
                width: parent.width
                height: parent.height - 30
                clip: true
                model: page.model
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                onRemoveRequested: (noteId, title) => {
                    page.pendingDeleteId = noteId
                    page.pendingDeleteTitle = title
                    confirm.open()
                }
                delegate: ArchivedNoteRow {
                    id: archivedRow
                    width: ListView.view.width
                    onOpen: archivedRow.ListView.view.model.select(archivedRow.noteId)
                    onRestore: archivedRow.ListView.view.model.restore(archivedRow.noteId)
                    onRemove: (archivedRow.ListView.view as NotesTableList)?.removeRequested(archivedRow.noteId, archivedRow.title)
                }
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "deleteConfirmation"
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 380
        title: "Delete this archived note permanently?"
        Text {
            text: "This removes \u201C" + (page.pendingDeleteTitle || "note") + "\u201D and cannot be undone."
            width: parent.width
            color: Theme.label; textFormat: Text.PlainText; wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button { objectName: "cancelDelete"; text: "Cancel"; DialogButtonBox.buttonRole: DialogRole.Reject }
            Button { objectName: "confirmDelete"; text: "Delete Permanently"; palette.buttonText: Theme.systemRed; DialogButtonBox.buttonRole: DialogRole.Destructive
                     onClicked: { page.model.deletePermanently(page.pendingDeleteId); confirm.close() } }
        }
        onClosed: { page.pendingDeleteId = ""; page.pendingDeleteTitle = "" }
    }
    Dialog {
        id: failure
        property alias text: failureText.text
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 380
        title: "Archive action failed"
        standardButtons: Dialog.Ok
        Text { id: failureText; width: parent.width; color: Theme.label; textFormat: Text.PlainText; wrapMode: Text.WordWrap }
    }
}
