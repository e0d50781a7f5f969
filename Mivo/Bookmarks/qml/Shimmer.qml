// The loading shimmer laid over its parent: a soft highlight band sweeping left to right every
// 1.4 s, clipped to the parent's rectangle. Nothing under reduced motion.
import QtQuick
import Mivo.Design

Item {
    id: shimmer
    property real phase  // from -1 to 1, driven below
    anchors.fill: parent
    clip: true
    visible: !Theme.reduceMotion
    Accessible.ignored: true

    // The strip covers -W..2W; the gradient spans one strip width starting at `phase` of it.
    Rectangle {
        x: -shimmer.width + shimmer.phase * shimmer.width * 3
        width: shimmer.width * 3
        height: shimmer.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.4; color: Theme.withAlpha(Theme.label, 0.04) }
            GradientStop { position: 0.5; color: Theme.withAlpha(Theme.label, 0.08) }
            GradientStop { position: 0.6; color: Theme.withAlpha(Theme.label, 0.04) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    NumberAnimation on phase {
        from: -1; to: 1
        duration: 1400
        loops: Animation.Infinite
        running: shimmer.visible
    }
}
