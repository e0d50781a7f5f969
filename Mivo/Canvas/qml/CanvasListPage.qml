// The canvases page of the window: the canvas list over the shared canvas store; a row or a new
// canvas opens that canvas.
import QtQuick
import Mivo.Canvas

CanvasListView {
    anchors.fill: parent
    model: CanvasListModel { service: CanvasService }
}
