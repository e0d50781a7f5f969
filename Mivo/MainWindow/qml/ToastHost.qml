// Shows the toast manager's current toast at the top centre of its parent, 16 pt from the top;
// slides from the top and fades (a 0.12 s fade only under reduced motion).
import QtQuick
import Mivo.Design

Item {
    id: host
    required property var manager
    anchors.fill: parent

    ToastView {
        id: banner
        anchors.horizontalCenter: parent.horizontalCenter
        maxWidth: Math.min(380, host.width - 32)
        y: host.manager.hasToast ? 16 : (Theme.reduceMotion ? 16 : -height)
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
