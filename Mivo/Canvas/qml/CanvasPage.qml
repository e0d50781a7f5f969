// The page of one canvas (the window's sidebar item): the free-form editor of the canvas the
// window shows.
import QtQuick
import Mivo.Data
import Mivo.Canvas

CanvasEditorView {
    canvasId: WindowNavigation.canvasId
}
