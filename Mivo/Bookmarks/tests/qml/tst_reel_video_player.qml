// A reel's video plays into the window whichever renderer draws it: the clip's colour fills the
// viewer's middle once playback runs (the painted output under the software renderer).
import QtQuick
import QtTest
import Mivo.Bookmarks

Item {
    id: root
    width: 480
    height: 320

    Component {
        id: playerComponent
        ReelVideoPlayer { anchors.fill: parent; url: Qt.resolvedUrl("data/red-clip.mp4") }
    }

    TestCase {
        name: "ReelVideoPlayer"
        when: windowShown

        function isClipColour(colour) {
            return colour.r > 0.65 && colour.g < 0.3 && colour.b < 0.35
        }

        function test_theVideoIsDrawn() {
            const viewer = createTemporaryObject(playerComponent, root)
            verify(viewer !== null)
            const painted = findChild(viewer, "paintedVideo")
            verify(painted !== null)
            if (viewer.paintsVideo)
                tryVerify(() => painted.frameSize.width === 96, 20000, "no frame reached the painted output")
            let middle = Qt.rgba(0, 0, 0, 1)
            tryVerify(() => {
                middle = grabImage(viewer).pixel(viewer.width / 2, viewer.height / 2 - 40)
                return isClipColour(middle)
            }, 20000, "the viewer's middle is not the clip's colour")
        }
    }
}
