// A number that follows `to` like a spring: `response` is the seconds of one undamped swing,
// `dampingFraction` 1 settles without overshoot and less swings past. It moves from where it is,
// as fast as it was moving, on every frame; while motion is reduced it is at `to` at once.
// `restartFrom` sends it off again from another value.
import QtQuick
import Mivo.Design

FrameAnimation {
    id: spring
    property real to: 0
    property real value: 0
    property real velocity: 0
    property real response: 0.35
    property real dampingFraction: 1
    readonly property bool still: Theme.reduceMotion

    function settle() {
        value = to
        velocity = 0
        running = false
    }
    function restartFrom(start) {
        value = start
        velocity = 0
        if (still) settle()
        else running = true
    }

    Component.onCompleted: settle()
    onToChanged: if (still) settle(); else running = true
    onStillChanged: if (still) settle()
    onTriggered: {
        const stiffness = Math.pow(2 * Math.PI / response, 2)
        const damping = 4 * Math.PI * dampingFraction / response
        // Small steps keep the integration steady whatever the frame time.
        let left = Math.min(frameTime, 0.1)
        let x = value, v = velocity
        while (left > 0) {
            const dt = Math.min(left, 0.004)
            v += (stiffness * (to - x) - damping * v) * dt
            x += v * dt
            left -= dt
        }
        if (Math.abs(to - x) < 0.0005 && Math.abs(v) < 0.005) settle()
        else { value = x; velocity = v }
    }
}
