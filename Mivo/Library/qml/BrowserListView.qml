// A list of the library browser: a ListView that carries the browser its header and delegates
// read through `ListView.view`.
import QtQuick
import Mivo.Library

ListView {
    required property LibraryBrowser browser
}
