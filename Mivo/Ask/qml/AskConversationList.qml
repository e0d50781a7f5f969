// The conversation of the home chat: its rows reach the column width, ask a follow-up and copy a
// response through `ListView.view`.
import QtQuick

ListView {
    readonly property real columnWidth: Math.min(780, width - 80)
    signal submitText(string text)
    signal copyRequested(string id)
}
