// The table of the canvas list: its rows open their canvas through `ListView.view`.
import QtQuick
import Mivo.Canvas

ListView {
    property CanvasListModel canvases: null
}
