// The control at the end of a permission row: made from one of the page's components, which
// reads its row from its parent, this loader.
import QtQuick

Loader {
    property var rowData: ({})
    property int rowStatus: -1
}
