// The saves that mention a category's items; a clicked row says `picked` with the save's id.
import QtQuick

ListView {
    signal picked(string id)
}
