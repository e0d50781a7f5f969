// The divider between two pane columns: drag, double-click to reset, arrow keys and the
// accessibility adjust action change the left column's share within [0.25, 0.75].
import QtQuick
import Mivo.Design
import Mivo.MainWindow

Item {
    id: handle
    property real fraction: 0.5
    property real totalWidth: 0
    property real handleWidth: 6
    property var dragStartFraction: undefined
    signal moved(real fraction)
    width: handleWidth
    activeFocusOnTab: true
    Accessible.role: Accessible.Slider
    Accessible.name: "Pane divider"
    Accessible.description: SplitResize.accessibilityValue(fraction)
    Accessible.onIncreaseAction: moved(SplitResize.stepped(fraction, 1))
    Accessible.onDecreaseAction: moved(SplitResize.stepped(fraction, -1))

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Theme.outlineWidth; height: parent.height
        color: Theme.separator
    }
    Rectangle {
        anchors.centerIn: parent
        width: 2; height: 24; radius: 1
        color: Theme.secondaryLabel
        opacity: mouse.containsMouse || handle.activeFocus ? 1 : 0
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.max(14, handle.handleWidth); height: 36; radius: 4
        color: "transparent"
        border.width: Theme.increasedContrast ? 2 : 1
        border.color: handle.activeFocus ? Theme.label : "transparent"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.leftMargin: -(Math.max(14, handle.handleWidth) - handle.handleWidth) / 2
        anchors.rightMargin: anchors.leftMargin
        hoverEnabled: true
        property real pressX: 0
        onPressed: event => { pressX = event.x; handle.forceActiveFocus() }
        onPositionChanged: event => {
            if (!pressed) return
            if (handle.dragStartFraction === undefined) handle.dragStartFraction = handle.fraction
            handle.moved(SplitResize.dragged(handle.dragStartFraction, event.x - pressX, handle.totalWidth))
        }
        onReleased: handle.dragStartFraction = undefined
        onDoubleClicked: handle.moved(SplitResize.reset())
        MivoToolTip { text: "Drag to resize · double-click to reset"; blocked: mouse.pressed; active: mouse.containsMouse }
    }
    Keys.onLeftPressed: moved(SplitResize.stepped(fraction, -1))
    Keys.onRightPressed: moved(SplitResize.stepped(fraction, 1))
}
