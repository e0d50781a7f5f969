// The referenced saves beside a home chat: a row asks through `ListView.view` to open its save.
import QtQuick

ListView {
    signal openBookmark(string id)
}
