// The message list of an Ask screen: its rows reach the chat, the column width and the screen's
// bookmark opening through `ListView.view`.
import QtQuick
import Mivo.Ask

ListView {
    property AskChatViewModel chat: null
    readonly property real columnWidth: Math.min(760, width - 24)
    signal selectBookmark(string id)
}
