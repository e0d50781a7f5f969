// The rows of a notes table: a ListView whose rows ask, through `ListView.view`, for what their
// page does (deleting asks for a confirmation first).
import QtQuick

ListView {
    signal removeRequested(string noteId, string title)
}
