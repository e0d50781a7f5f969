// The places map as the user drives it: a click on a marker selects it, a row of the list moves
// the camera to its place, the zoom buttons stop at their limits, pinching zooms and the
// inspector names the selected place.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Picks

Item {
    id: root
    width: 1100
    height: 680

    PlacesMapPage { id: page; anchors.fill: parent }

    TestCase {
        name: "PlacesMap"
        when: windowShown

        function find(parent, name) {
            for (let i = 0; i < parent.children.length; ++i) {
                const child = parent.children[i]
                if (child.objectName === name) return child
                const inner = find(child, name)
                if (inner !== null) return inner
            }
            return null
        }

        function init() {
            Seed.loadPlaces()
            tryCompare(Places, "count", 3)
        }

        function test_cameraMovesAndReducedMotionJumps() {
            verify(Places.camera.animated)
            mouseClick(find(page, "placeRow:a"))
            verify(Places.camera.latitudeSpan > 0.02)  // on its way
            tryCompare(Places.camera, "latitudeSpan", 0.02)
            Places.camera.animated = false
            mouseClick(find(page, "mapControl:viewfinder"))
            verify(Places.camera.latitudeSpan > 0.05)  // there at once
            Places.camera.animated = true
        }

        function test_inspectorWithoutASave() {
            mouseClick(find(page, "placeRow:b"))
            tryCompare(find(page, "inspectorName"), "text", "Corner Coffee House")
            verify(find(page, "missingSave").visible)
            verify(!find(page, "websiteButton").visible)
            compare(find(page, "pictureBlock").height, 120)
            Places.clearSelection()
            tryVerify(() => find(page, "inspectorEmpty").visible)
            verify(!find(page, "inspectorScroll").visible)
        }

        function test_markerSelects() {
            const marker = find(page, "marker:b")
            verify(marker !== null)
            mouseClick(marker, marker.width / 2, marker.height - 8)
            compare(Places.selectedId, "b")
            tryCompare(find(page, "inspectorName"), "text", "Corner Coffee House")
        }

        function test_rowMovesCamera() {
            mouseClick(find(page, "placeRow:c"))
            compare(Places.selectedId, "c")
            tryCompare(Places.camera, "centreLatitude", 37.7694)
            tryCompare(Places.camera, "centreLongitude", -122.4862)
        }

        function test_zoomLimits() {
            const plus = find(page, "mapControl:plus")
            const minus = find(page, "mapControl:minus")
            for (let i = 0; i < 30; ++i) mouseClick(plus)
            tryCompare(Places.camera, "latitudeSpan", 0.002)
            // The pointer rested on zoom-in until its help opened (below it, over zoom-out), then
            // goes to zoom-out as a hand does: the help goes as the pointer reaches it, and the
            // button it covered takes the clicks from then on.
            const plusHelp = plus.data[0]
            tryVerify(() => plusHelp.opened)
            mouseMove(minus)
            tryVerify(() => {
                mouseClick(minus)
                return Places.camera.latitudeSpan > 0.002
            })
            for (let i = 0; i < 30; ++i) mouseClick(minus)
            tryCompare(Places.camera, "latitudeSpan", 170)
            mouseClick(find(page, "mapControl:viewfinder"))
            tryVerify(() => Places.camera.latitudeSpan < 1)
        }

        function test_pinchZooms() {
            const map = find(page, "placesMap")
            const before = Places.camera.latitudeSpan
            const touch = touchEvent(map)
            const cx = map.width / 2, cy = map.height / 2
            touch.press(0, map, cx - 20, cy).press(1, map, cx + 20, cy).commit()
            for (let step = 1; step <= 8; ++step)
                touch.move(0, map, cx - 20 - step * 15, cy).move(1, map, cx + 20 + step * 15, cy).commit()
            touch.release(0, map, cx - 140, cy).release(1, map, cx + 140, cy).commit()
            tryVerify(() => Places.camera.latitudeSpan < before * 0.5)
        }
    }
}
