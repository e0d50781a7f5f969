// A section another area adds to a save's detail page (the film, book and song rows, the
// backlinks): the page hands it the save's id and resources, sizes it to its width and shows it
// while `shown`, at its implicit height.
import QtQuick

Column {
    property string bookmarkId
    property var resources: []
    property bool shown: true
}
