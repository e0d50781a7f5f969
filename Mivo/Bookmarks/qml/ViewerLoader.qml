// What a viewer sheet shows: the viewer of `url`, made while the sheet is open. The viewer reads
// its link from its parent, this loader, and reports `dismissed` through it.
import QtQuick

Loader {
    property url url
    signal dismissed()
}
