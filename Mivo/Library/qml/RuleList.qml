// The rule rows of the smart-collection sheet; its rows reach the editor through the view.
import QtQuick
import Mivo.Library

ListView {
    property SmartCollectionEditor editor
    interactive: false
    implicitHeight: contentHeight
}
