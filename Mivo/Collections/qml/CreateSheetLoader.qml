// Holds the create sheet while it is shown; the sheet reports `created` and `closed` through
// its parent, this loader.
import QtQuick

Loader {
    signal created(string collectionId)
    signal closed()
}
