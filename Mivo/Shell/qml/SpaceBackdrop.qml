import QtQuick
import Mivo.Design
import Mivo.Shell

// The poster backdrop of the sign-in screen: night navy to the accent colour, a white and an
// accent glow at fixed offsets from the centre, and a fixed field of stars.
Item {
    id: backdrop
    property color accent: Theme.brandAccent
    readonly property var stars: ShellServices.backdropStars()
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.nightNavy }
            GradientStop { position: 1; color: backdrop.accent }
        }
    }
    Canvas {
        id: glows
        objectName: "backdropGlows"
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        // A window that lets its graphics go while hidden draws the backdrop anew when it shows.
        Connections {
            target: glows.Window.window
            function onSceneGraphInitialized() { glows.requestPaint() }
        }
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            function glow(dx, dy, diameter, blur, colour) {
                const cx = width / 2 + dx, cy = height / 2 + dy, r = diameter / 2 + blur;
                const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, r);
                g.addColorStop(0, colour);
                g.addColorStop(diameter / 2 / r, colour);
                g.addColorStop(1, "transparent");
                ctx.fillStyle = g;
                ctx.fillRect(cx - r, cy - r, 2 * r, 2 * r);
            }
            glow(-260, -240, 340, 70, Theme.withAlpha(Theme.overlayForeground, 0.09));
            glow(280, -150, 420, 85, Qt.rgba(backdrop.accent.r, backdrop.accent.g, backdrop.accent.b, 0.55));
            for (const star of backdrop.stars) {
                ctx.fillStyle = Qt.rgba(1, 1, 1, star.opacity);
                ctx.beginPath();
                ctx.ellipse(star.x * width, star.y * height, star.diameter, star.diameter);
                ctx.fill();
            }
        }
    }
}
