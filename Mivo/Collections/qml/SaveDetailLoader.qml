// Holds the detail page of a member's save; the page reads its service and save from its parent,
// this loader, and reports `relatedSelected` through it.
import QtQuick

Loader {
    property QtObject service
    property string bookmarkId
    signal relatedSelected(string id)
}
