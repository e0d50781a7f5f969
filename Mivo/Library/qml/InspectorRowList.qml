// The resources of the library inspector's list; a row reaches the items model through the
// view and says which resource was picked.
import QtQuick
import Mivo.Library

ListView {
    property CategoryItemsModel items
    signal picked(var resource)
}
