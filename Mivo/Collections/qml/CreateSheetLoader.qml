// Holds the create sheet while it is shown; the sheet reports `created` and `closed` through
// its parent, this loader. Escape leaves the sheet also when the focus has fallen back here (the
// Create button it was on is disabled while the request runs).
import QtQuick

Loader {
    signal created(string collectionId)
    signal closed()
    Keys.onEscapePressed: closed()
}
