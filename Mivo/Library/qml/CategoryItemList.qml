// The rows of a category's items; its rows reach the items model through the view and say
// which row the user opened.
import QtQuick
import Mivo.Library

ListView {
    property CategoryItemsModel items
    signal openRow(int index)
}
