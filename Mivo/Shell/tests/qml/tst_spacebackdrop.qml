import QtQuick
import QtTest
import Mivo.Shell

// The sign-in backdrop in a window of its own: painted once shown, and painted again when the
// window builds its scene graph anew (a window that let its graphics go while hidden).
TestCase {
    name: "SpaceBackdrop"
    when: windowShown

    Component {
        id: backdropWindow
        Window {
            width: 400; height: 300; visible: true
            property alias backdrop: backdrop
            SpaceBackdrop { id: backdrop; anchors.fill: parent }
        }
    }
    SignalSpy { id: paintedSpy; signalName: "painted" }

    function test_paints_again_when_the_scene_graph_returns() {
        const win = createTemporaryObject(backdropWindow, null);
        verify(win);
        const glows = findChild(win.backdrop, "backdropGlows");
        verify(glows);
        paintedSpy.target = glows;
        tryVerify(() => paintedSpy.count >= 1, 5000);
        paintedSpy.clear();
        win.sceneGraphInitialized();
        tryVerify(() => paintedSpy.count >= 1, 5000);
    }
}
