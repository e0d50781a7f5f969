// The application's one tooltip, declared inside the control it explains: `text` opens after the
// usual delay while the pointer is over the control (or while `active` says so) and stays while it
// is there; it closes while `blocked` (the control's own menu is open). ToolTipLayout places it
// beside `edge` of the control, else on another side or slid along it, inside the window and clear
// of the control, of the items in `avoid` (its menu, its list of rows) and of the page titles
// (TipClearance.keepClear). Long texts wrap at `maximumWidth`. The text is laid out and the place
// chosen before the box opens, and again whenever the text changes.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design

ToolTip {
    id: tip
    // The pointer over the control, by a handler handed to it (which goes with the control). A
    // control whose own area takes the hover (a MouseArea) tells `active` from that area instead.
    readonly property bool hovered: hover !== null && hover.hovered
    // Whether the pointer over the control opens the tip; off where `active` comes from elsewhere
    // (a painted control under the pointer), so that the control takes no hover from items below.
    property bool followsPointer: true
    property bool active: hovered
    property bool blocked: false
    property int edge: Qt.BottomEdge
    property var avoid: []
    property real maximumWidth: 280
    readonly property bool wanted: active && !blocked && text !== "" && parent !== null && parent.visible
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
    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        font: Theme.font(11)
        color: Theme.label
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: 5
        color: Theme.controlBackground
        border.color: Theme.separator
        border.width: 0.5
    }
    readonly property Item pointerWatch: Item {
        HoverHandler { id: hover; parent: tip.parent; enabled: tip.followsPointer }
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
    onImplicitWidthChanged: if (visible) place()
    onImplicitHeightChanged: if (visible) place()

    function place() {
        const owner = tip.parent
        if (owner) tip.spot = ToolTipLayout.place(owner, tip.width, tip.height, tip.edge, tip.avoid)
    }
}
