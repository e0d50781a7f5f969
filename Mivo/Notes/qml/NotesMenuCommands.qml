// The notes commands of the application's menu as window shortcuts: "New Note" (Ctrl+N).
// "Import Notes from Markdown..." has no key; it runs through Notes.presentImportPanel().
import QtQuick
import Mivo.Notes

Item {
    Shortcut { sequence: "Ctrl+N"; onActivated: Notes.newNote() }
}
