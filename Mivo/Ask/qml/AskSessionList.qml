// The saved chats of the session picker: a row hands its index to `selected` through
// `ListView.view`.
import QtQuick

ListView {
    signal selected(int index)
}
