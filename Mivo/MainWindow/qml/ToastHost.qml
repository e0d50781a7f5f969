// Shows the toast manager's current toast at the bottom centre of its parent, 20 pt above the
// page's own bottom controls (a composer, a selection bar) and `clearance` more (the clipboard
// prompt), so that it never covers a page's title; slides from the bottom and fades (a 0.12 s
// fade only under reduced motion).
import QtQuick
import Mivo.Data
import Mivo.Design

Item {
    id: host
    required property var manager
    property real clearance: 0
    readonly property real restingY: host.height - banner.height - 20 - WindowNavigation.bottomControlsHeight - host.clearance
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
