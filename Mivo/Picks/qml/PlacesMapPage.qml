// The places map page: header with the count, status and refresh; then loading, unavailable,
// empty, or the saved-places list beside the map (markers, zoom and fit controls) and the
// inspector of the selected place, whose related save opens in a sheet over the map.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Picks

MivoSurface {
    id: page
    color: Theme.textBackground
    readonly property var camera: Places.camera
    // The selected place and its save, as plain values.
    readonly property var pin: Places.selectedPin
    readonly property var linked: Places.linkedBookmark

    Component.onCompleted: Places.load()
    // The camera moves unless the user asks for reduced motion.
    Binding { target: Places.camera; property: "animated"; value: !Theme.reduceMotion }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 54
            color: Theme.textBackground
            MivoHairline { edge: "bottom" }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16; anchors.rightMargin: 16
                spacing: 8
                Text { text: "Map"; font: Theme.font(17, Font.DemiBold); color: Theme.label }
                Text {
                    objectName: "placeCount"
                    visible: Places.count > 0
                    text: Places.countText(Places.count)
                    font: Theme.font(11); color: Theme.secondaryLabel
                }
                Item { Layout.fillWidth: true }
                MivoStatusIndicator {
                    objectName: "mapStatus"
                    tone: StatusTone.Warning
                    visible: text !== ""
                    text: Places.loadError !== "" && Places.count > 0 ? "Showing saved results"
                          : Places.skippedCount > 0 ? Theme.countText(Places.skippedCount) + " incomplete" : ""
                    icon: Places.loadError !== "" && Places.count > 0 ? "wifi.exclamationmark" : "exclamationmark.triangle"
                }
                Item {
                    objectName: "refreshButton"
                    width: 28; height: 28
                    enabled: !Places.isLoading
                    opacity: enabled ? 1 : 0.4
                    MivoToolTip { text: "Refresh saved places"; active: refreshArea.containsMouse }
                    Accessible.role: Accessible.Button
                    Accessible.name: "Refresh saved places"
                    MivoSymbol { anchors.centerIn: parent; name: "arrow.clockwise"; size: 11 }
                    MouseArea { id: refreshArea; anchors.fill: parent; hoverEnabled: true; onClicked: Places.load() }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            MivoStateRow {
                objectName: "stateRow"
                anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                visible: Places.count === 0
                title: Places.isLoading ? "Loading places" : Places.loadError !== "" ? "Map unavailable" : "No places saved yet"
                message: Places.isLoading ? "Finding locations in your saved bookmarks."
                         : Places.loadError !== "" ? Places.loadError
                         : "Save a café, restaurant, or destination and it will appear here."
                icon: Places.isLoading ? "location" : Places.loadError !== "" ? "wifi.exclamationmark" : "mappin.and.ellipse"
                tone: !Places.isLoading && Places.loadError !== "" ? StatusTone.Error : StatusTone.Neutral
                BusyIndicator { visible: Places.isLoading; running: visible; width: 16; height: 16 }
                Button {
                    objectName: "tryAgainButton"
                    visible: !Places.isLoading && Places.loadError !== ""
                    text: "Try Again"
                    font: Theme.font(11)
                    onClicked: Places.load()
                }
            }

            RowLayout {
                anchors.fill: parent
                visible: Places.count > 0
                spacing: 0

                // Saved places
                Rectangle {
                    Layout.preferredWidth: 230
                    Layout.minimumWidth: 200
                    Layout.maximumWidth: 280
                    Layout.fillHeight: true
                    color: Theme.textBackground
                    MivoHairline { edge: "trailing" }
                    Item {
                        id: listHeader
                        width: parent.width; height: 42
                        MivoHairline { edge: "bottom" }
                        Text { x: 12; anchors.verticalCenter: parent.verticalCenter; text: "Saved places"; font: Theme.font(13, Font.DemiBold); color: Theme.label }
                        Text {
                            anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
                            text: Theme.countText(Places.count); font: Theme.font(11); color: Theme.tertiaryLabel
                        }
                    }
                    ListView {
                        objectName: "placeList"
                        anchors.top: listHeader.bottom; anchors.bottom: parent.bottom
                        width: parent.width
                        topMargin: 4; bottomMargin: 4
                        clip: true
                        model: Places.pins
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                        delegate: PlaceRow {
                            required property var modelData
                            objectName: "placeRow:" + modelData.id
                            width: ListView.view.width
                            pin: modelData
                            isSelected: modelData.id === Places.selectedId
                            onActivated: Places.select(modelData.id)
                        }
                    }
                }

                // The map
                PlacesMapItem {
                    id: map
                    objectName: "placesMap"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumWidth: 300
                    clip: true
                    camera: Places.camera
                    tileUrlTemplate: Places.tileUrlTemplate
                    background: Theme.controlBackground
                    gridColor: Theme.separator
                    onClicked: Places.clearSelection()

                    // Pinching zooms about the centre.
                    PinchHandler {
                        target: null
                        property real lastScale: 1
                        onActiveChanged: lastScale = 1
                        onActiveScaleChanged: {
                            if (activeScale > 0) Places.zoom(lastScale / activeScale)
                            lastScale = activeScale
                        }
                    }

                    Repeater {
                        model: Places.pins
                        delegate: Item {
                            id: marker
                            required property var modelData
                            readonly property bool selected: modelData.id === Places.selectedId
                            readonly property point at: {
                                Places.camera.centreLatitude; Places.camera.latitudeSpan; Places.camera.longitudeSpan; Places.camera.viewSize;
                                return Places.camera.viewPointOf(marker.modelData.latitude, marker.modelData.longitude);
                            }
                            objectName: "marker:" + modelData.id
                            x: at.x - width / 2
                            y: at.y - pinSymbol.height / 2 - (nameTag.visible ? nameTag.height + 4 : 0)
                            z: selected ? 2 : 1
                            width: Math.max(pinSymbol.width, nameTag.visible ? nameTag.width : 0)
                            height: column.height
                            MivoToolTip { text: marker.modelData.name; active: markerArea.containsMouse }
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.name + ", " + modelData.label
                            Accessible.description: "Shows this saved place"
                            Column {
                                id: column
                                spacing: 4
                                anchors.horizontalCenter: parent.horizontalCenter
                                Rectangle {
                                    id: nameTag
                                    visible: marker.selected
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: nameText.implicitWidth + 16; height: nameText.implicitHeight + 8
                                    radius: 4
                                    color: Theme.controlBackground
                                    border.color: Theme.separator; border.width: Theme.outlineWidth
                                    Text { id: nameText; anchors.centerIn: parent; text: marker.modelData.name; font: Theme.font(11, Font.DemiBold); color: Theme.label; textFormat: Text.PlainText }
                                }
                                Rectangle {
                                    id: pinSymbol
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: marker.selected ? 30 : 24; height: width; radius: width / 2
                                    color: marker.selected ? Theme.accent : Theme.textBackground
                                    border.color: marker.selected ? Theme.accent : Theme.secondaryLabel
                                    border.width: 2
                                    // Selecting eases out over 0.15 s.
                                    Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                    Behavior on color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                    Text { anchors.centerIn: parent; text: marker.modelData.emoji; font: Theme.font(marker.selected ? 15 : 12) }
                                }
                            }
                            MouseArea { id: markerArea; anchors.fill: parent; hoverEnabled: true; onClicked: Places.select(marker.modelData.id) }
                        }
                    }

                    // Zoom and fit
                    Rectangle {
                        objectName: "mapControls"
                        anchors.right: parent.right; anchors.bottom: parent.bottom
                        anchors.margins: 16
                        width: 32; height: controls.height + 4
                        radius: 6
                        color: Theme.controlBackground
                        border.color: Theme.separator; border.width: Theme.outlineWidth
                        Column {
                            id: controls
                            anchors.centerIn: parent
                            Repeater {
                                model: [
                                    { symbol: "plus", tip: "Zoom in", factor: 0.58 },
                                    { symbol: "minus", tip: "Zoom out", factor: 1.7 },
                                    { symbol: "viewfinder", tip: "Show all saved places", factor: 0 }
                                ]
                                delegate: Item {
                                    id: control
                                    required property var modelData
                                    required property int index
                                    objectName: "mapControl:" + modelData.symbol
                                    width: 28; height: 28
                                    MivoToolTip { text: control.modelData.tip; active: controlArea.containsMouse }
                                    Accessible.role: Accessible.Button
                                    Accessible.name: modelData.tip
                                    MivoSymbol { anchors.centerIn: parent; name: control.modelData.symbol; size: 11; weight: Font.DemiBold }
                                    Rectangle { visible: control.index > 0; width: 28; height: Theme.outlineWidth; color: Theme.separator }
                                    MouseArea {
                                        id: controlArea
                                        anchors.fill: parent; hoverEnabled: true
                                        onClicked: control.modelData.factor > 0 ? Places.zoom(control.modelData.factor) : Places.fitAll()
                                    }
                                }
                            }
                        }
                    }
                }

                // Inspector
                PlaceInspector {
                    objectName: "placeInspector"
                    Layout.preferredWidth: 290
                    Layout.minimumWidth: 250
                    Layout.maximumWidth: 340
                    Layout.fillHeight: true
                    pin: page.pin
                    bookmark: page.linked
                    onOpenDetails: (bookmarkId) => page.openSave(bookmarkId, page.linked.title || "")
                    onOpenDirections: (pinId) => Places.openDirections(pinId)
                    MivoHairline { edge: "leading" }
                }
            }
        }
    }

    // The related save over the map; one sheet per save, closed only by its close button.
    property string sheetBookmarkId: ""
    property string sheetTitle: ""
    function openSave(bookmarkId, title) {
        sheetBookmarkId = bookmarkId
        sheetTitle = title
        detailPopup.open()
    }
    Popup {
        id: detailPopup
        objectName: "saveDetailPopup"
        modal: true
        focus: true
        anchors.centerIn: parent
        padding: 0
        width: Math.max(640, Math.min(760, page.width - 40))
        height: Math.max(560, Math.min(720, page.height - 40))
        closePolicy: Popup.CloseOnEscape
        onClosed: page.sheetBookmarkId = ""
        Loader {
            id: sheetLoader
            anchors.fill: parent
            active: detailPopup.visible && page.sheetBookmarkId !== ""
            sourceComponent: MapBookmarkDetailSheet { service: Places.detailSource }
        }
        Binding { target: sheetLoader.item; property: "bookmarkId"; value: page.sheetBookmarkId; when: sheetLoader.item !== null }
        Binding { target: sheetLoader.item; property: "title"; value: page.sheetTitle; when: sheetLoader.item !== null }
        Connections {
            target: sheetLoader.item
            ignoreUnknownSignals: true
            function onClosed() { detailPopup.close() }
        }
    }
}
