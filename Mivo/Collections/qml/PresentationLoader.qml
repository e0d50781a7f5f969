// Holds the overview's chosen presentation (gallery, table or board); the presentation reads its
// model from its parent, this loader, and reports `openCollection` through it.
import QtQuick
import Mivo.Collections

Loader {
    property CollectionsOverviewModel overview
    signal openCollection(string id)
}
