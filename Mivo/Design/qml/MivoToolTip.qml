// The application's one tooltip, declared inside the control it explains (its parent). The
// control tells it its own hover in `active`: the control's `hovered` (a Control also sets
// `hoverEnabled: true`, which the platform's hover effects leave off on some systems), its
// MouseArea's `containsMouse`, or a HoverHandler the control declares itself. The tip watches no
// pointer of its own, so it takes no hover from the control and owns nothing living in it. `text`
// opens after the usual delay while `active`, stays while it holds, and closes while `blocked`
// (the control's own menu is open) or while a modal layer is up (ModalLayers). ToolTipLayout
// places it beside `edge` of the control, else on another side or slid along it, inside the
// window and clear of the control, of the items in `avoid` (its menu, its list of rows), of every
// other text the window shows and of the page titles (TipClearance.keepClear). Long texts wrap at
// `maximumWidth` (usually `usualMaximumWidth`). The text is laid out and the place chosen before the box opens, and again
// whenever the text changes. Main thread.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

ToolTip {
    id: tip
    required property bool active
    property bool blocked: false
    property int edge: Qt.BottomEdge
    property var avoid: []
    readonly property real usualMaximumWidth: 280
    property real maximumWidth: usualMaximumWidth
    // The pointer on the box itself has left the control (the box is placed clear of it): the box
    // goes at once, and the control under it (a neighbour it covered) takes the pointer.
    property bool pointerOnTheBox: false
    // A modal layer (the command bar, a sheet) came up while the control was hovered: the tip stays
    // closed until the pointer has left the control, also once the layer is gone.
    property bool underModal: false
    readonly property bool wanted: active && !blocked && !pointerOnTheBox && !underModal && !ModalLayers.up && text !== "" && parent !== null && parent.visible
    property point spot

    objectName: "mivoToolTip"
    x: spot.x
    y: spot.y
    width: Math.min(implicitWidth, maximumWidth)
    delay: 0
    timeout: -1
    margins: 0
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // Gone the moment the pointer leaves: an open popup takes the presses over it, and a fading
    // tip would take the click meant for the control beside its own.
    exit: null
    // Laid out once the tip is wanted (before it opens), not for every control at its making.
    contentItem: Text {
        objectName: "toolTipText"
        text: tip.wanted || tip.visible ? tip.text : ""
        font: Theme.font(11)
        color: Theme.label
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: 5
        color: Theme.controlBackground
        border.color: Theme.separator
        border.width: Theme.outlineWidth
        HoverHandler { onHoveredChanged: tip.pointerOnTheBox = hovered }
    }
    Timer {
        id: wait
        interval: 600  // the usual delay
        onTriggered: {
            tip.place()
            tip.open()
        }
    }
    onWantedChanged: {
        if (wanted) {
            wait.restart()
        } else {
            wait.stop()
            close()
        }
    }
    Component.onCompleted: if (wanted) wait.restart()
    onActiveChanged: if (!active) underModal = false
    Connections {
        target: ModalLayers
        function onUpChanged() { if (ModalLayers.up && tip.active) tip.underModal = true }
    }
    onImplicitWidthChanged: if (visible) place()
    onImplicitHeightChanged: if (visible) place()

    function place() {
        const owner = tip.parent
        if (owner) tip.spot = ToolTipLayout.place(owner, tip.width, tip.height, tip.edge, tip.avoid)
    }
}
