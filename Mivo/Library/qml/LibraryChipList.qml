// The type chips of the Library page in a horizontal row; a chip reaches the page's model
// through the view.
import QtQuick
import Mivo.Library

ListView {
    property LibraryPageModel page
    orientation: ListView.Horizontal
    spacing: 22
    boundsBehavior: Flickable.StopAtBounds
}
