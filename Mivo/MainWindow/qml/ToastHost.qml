// Shows the toast manager's current toast at the bottom centre of its parent, in a strip the page
// does not use: `stripTop` is where the strip starts (the parent's bottom while no toast shows), and the
// page ends above it. `clearance` lifts it above the copied-link prompt. Slides from the bottom
// and fades (a 0.12 s fade only under reduced motion); a newer toast replaces the shown one in place.
import QtQuick
import Mivo.Design

Item {
    id: host
    required property var manager
    property real clearance: 0
    readonly property real restingY: host.height - banner.height - 12 - host.clearance
    // The strip's top: the page keeps clear of it while a toast shows.
    readonly property real stripTop: host.manager.hasToast ? host.restingY - 8 : host.height
    anchors.fill: parent

    ToastView {
        id: banner
        anchors.horizontalCenter: parent.horizontalCenter
        maxWidth: Math.min(380, host.width - 32)
        objectName: "toast"
        y: host.manager.hasToast || Theme.reduceMotion ? host.restingY : host.height + 8
        opacity: host.manager.hasToast ? 1 : 0
        visible: opacity > 0
        style: Math.max(0, host.manager.style)
        message: host.manager.message
        symbolName: host.manager.symbolName
        accessibilityLabel: host.manager.accessibilityLabel
        onCancelTapped: host.manager.dismiss()
        Behavior on y { enabled: !Theme.reduceMotion; SpringAnimation { spring: 4; damping: 0.4 } }
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 120 : 250; easing.type: Easing.OutQuad } }
    }
}
