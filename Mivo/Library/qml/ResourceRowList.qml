// The rows of the Library page's resource table; a row reaches the page's model through the view.
import QtQuick
import Mivo.Library

ListView {
    property LibraryPageModel page
}
