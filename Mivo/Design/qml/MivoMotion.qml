// How long the application's moves take, in milliseconds; 0 for every move while the user asks for
// reduced motion, so that the change is made at once.
pragma Singleton
import QtQuick
import Mivo.Design

QtObject {
    readonly property bool still: Theme.reduceMotion
    // The canvas editor: a zoom step, re-centring, cards moving to their arranged places, and the
    // inspector sliding in from the trailing edge.
    readonly property int canvasZoom: still ? 0 : 160
    readonly property int canvasRecenter: still ? 0 : 250
    readonly property int canvasArrange: still ? 0 : 600
    readonly property int inspectorSlide: still ? 0 : 200
    // A disclosure chevron turning as its section opens or closes.
    readonly property int disclosure: still ? 0 : 170
}
