// The canvas list page: header with "New canvas" and the search field, then the loading, empty
// (after a failed load: unavailable, with "Try Again") or no-match state, or the table of
// canvases (name, items, updated). Rows open their canvas; all rules live in the
// CanvasListModel.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Canvas

Rectangle {
    id: page
    required property CanvasListModel model
    color: Theme.textBackground

    Column {
        id: header
        width: parent.width
        topPadding: 24; bottomPadding: 16; leftPadding: 24; rightPadding: 24
        spacing: 12
        Item {
            width: parent.width - 48
            height: titles.implicitHeight
            Column {
                id: titles
                spacing: 2
                Text { text: "Canvases"; font: Theme.font(27, Font.DemiBold); color: Theme.label }
                Text { text: "Visual workspaces for your notes and saves"; font: Theme.font(12); color: Theme.secondaryLabel }
            }
            Button {
                id: newCanvas
                objectName: "newCanvasButton"
                anchors.right: parent.right
                anchors.top: parent.top
                height: 26
                enabled: !page.model.creating
                Accessible.name: "New canvas"
                Accessible.description: page.model.creating ? "In progress" : ""
                palette.button: Theme.accent
                palette.buttonText: Theme.onAccent
                contentItem: Row {
                    spacing: 4
                    BusyIndicator { visible: page.model.creating; running: visible; width: 14; height: 14 }
                    MivoSymbol { visible: !page.model.creating; name: "plus"; size: 11; color: Theme.onAccent; anchors.verticalCenter: parent.verticalCenter }
                    Text { visible: !page.model.creating; text: "New canvas"; font: Theme.font(11, Font.Medium); color: Theme.onAccent; anchors.verticalCenter: parent.verticalCenter }
                }
                onClicked: page.model.createAndOpenCanvas()
            }
        }
        CanvasSearchField {
            id: search
            placeholder: "Search canvases"
            text: page.model.query
            onTextChanged: page.model.query = text
        }
        MivoHairline {}
    }
    Connections {
        target: page.model
        function onQueryChanged() { if (search.text !== page.model.query) search.text = page.model.query }
    }

    Item {
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        MivoStateRow {
            id: listState
            objectName: "canvasListState"
            readonly property bool empty: page.model.state === "empty" || page.model.state === "unavailable"
            visible: page.model.state !== "table"
            width: Math.min(listState.empty ? 560 : 520, parent.width - 48)
            anchors.centerIn: parent
            title: page.model.state === "loading" ? "Loading canvases"
                 : listState.empty ? page.model.emptyTitle : "No matching canvases"
            message: page.model.state === "loading" ? "Your visual workspaces will appear here."
                   : listState.empty ? page.model.emptyMessage
                   : "Try a different name."
            icon: page.model.state === "loading" ? "arrow.clockwise"
                : listState.empty ? page.model.emptySymbol : "magnifyingglass"
            tone: page.model.state === "unavailable" ? StatusTone.Warning : StatusTone.Neutral
            BusyIndicator { visible: page.model.state === "loading"; running: visible; width: 16; height: 16; Accessible.name: "Loading canvases" }
            Button {
                visible: page.model.state === "empty"
                objectName: "createCanvasButton"
                text: "Create Canvas"
                font: Theme.font(11)
                enabled: !page.model.creating
                onClicked: page.model.createAndOpenCanvas()
            }
            Button {
                visible: page.model.state === "unavailable"
                objectName: "retryCanvasesButton"
                text: "Try Again"
                font: Theme.font(11)
                onClicked: page.model.service.refresh(true)
            }
            Button {
                visible: page.model.state === "noMatch"
                text: "Clear Search"
                flat: true
                font: Theme.font(11)
                onClicked: page.model.query = ""
            }
        }
        Column {
            visible: page.model.state === "table"
            anchors.fill: parent
            Rectangle {
                width: parent.width
                height: 32
                color: Theme.controlBackground
                Accessible.ignored: true
                Row {
                    x: 24; spacing: 8
                    width: parent.width - 48
                    anchors.verticalCenter: parent.verticalCenter
                    Text { width: parent.width - 72 - 130 - 20 - 24; text: "Name"; font: Theme.font(11); color: Theme.tertiaryLabel }
                    Text { width: 72; text: "Items"; font: Theme.font(11); color: Theme.tertiaryLabel }
                    Text { width: 130; text: "Updated"; font: Theme.font(11); color: Theme.tertiaryLabel }
                    Item { width: 20; height: 1 }
                }
                MivoHairline {}
            }
            CanvasTableList {
                id: table
                width: parent.width
                height: parent.height - 32
                clip: true
                canvases: page.model
                model: page.model
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                delegate: CanvasRow {
                    id: canvasRow
                    width: ListView.view.width
                    onActivated: (canvasRow.ListView.view as CanvasTableList)?.canvases.select(canvasRow.canvasId)
                }
            }
        }
    }

    Dialog {
        id: createError
        objectName: "createErrorAlert"
        anchors.centerIn: parent
        modal: true
        focus: true
        width: 380
        title: "Couldn\u2019t create canvas"
        standardButtons: Dialog.Ok
        visible: page.model.showCreateError
        onClosed: page.model.showCreateError = false
        Text { width: parent.width; text: page.model.createError; color: Theme.label; textFormat: Text.PlainText; wrapMode: Text.WordWrap }
    }
}
