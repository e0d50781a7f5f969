// The page of one canvas (the window's sidebar item): its title, "Add" (the add-item sheet) and
// "Auto-arrange", and its cards in drawing order. The free-form editor takes this place later.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Data
import Mivo.Canvas

Rectangle {
    id: page
    readonly property CanvasDocumentModel document: doc
    color: Theme.textBackground
    CanvasDocumentModel { id: doc; service: CanvasService; canvasId: WindowNavigation.canvasId }

    Column {
        id: header
        width: parent.width
        topPadding: 24; bottomPadding: 16; leftPadding: 24; rightPadding: 24
        Item {
            width: parent.width - 48; height: 34
            Text { text: doc.exists ? doc.title : "Canvas unavailable"; font: Theme.font(22, Font.DemiBold); color: Theme.label; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                BusyIndicator { visible: doc.arranging; running: visible; width: 14; height: 14 }
                // A disabled button gets no hover: the tooltip sits on the item around it.
                Item {
                    objectName: "autoArrangeHint"
                    width: autoArrange.implicitWidth; height: autoArrange.implicitHeight
                    HoverHandler { id: arrangeHover }
                    ToolTip.visible: arrangeHover.hovered
                    ToolTip.delay: 600
                    ToolTip.text: doc.count < 2 ? "Need at least 2 cards." : "Ask Mivo to thematically group these cards"
                    Button {
                        id: autoArrange
                        objectName: "autoArrangeButton"
                        text: "Auto-arrange"; font: Theme.font(11)
                        enabled: doc.exists && doc.count >= 2 && !doc.arranging
                        opacity: enabled ? 1 : 0.45
                        onClicked: doc.autoArrange()
                    }
                }
                Button { objectName: "addButton"; text: "Add"; font: Theme.font(11); enabled: doc.exists; opacity: enabled ? 1 : 0.45; onClicked: picker.open() }
            }
        }
        Text { visible: doc.message !== ""; text: doc.message; font: Theme.font(11); color: Theme.systemRed; textFormat: Text.PlainText }
        MivoHairline {}
    }
    ListView {
        id: cards
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        clip: true
        model: doc
        delegate: Rectangle {
            id: card
            required property string title
            required property string icon
            required property string kind
            width: ListView.view.width; height: 40
            color: "transparent"
            Row {
                x: 24; spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                MivoSymbol { name: card.icon; size: 12; color: Theme.secondaryLabel }
                Text { text: card.title; font: Theme.font(13); color: Theme.label; textFormat: Text.PlainText }
                Text { text: card.kind; font: Theme.font(11); color: Theme.tertiaryLabel }
            }
            MivoHairline {}
        }
    }
    MivoStateRow {
        visible: doc.exists && doc.count === 0
        width: Math.min(520, parent.width - 48)
        anchors.centerIn: cards
        title: "Empty canvas"
        message: "Add notes and saves with Add."
        icon: "rectangle.3.group"
    }
    CanvasAddItemPicker {
        id: picker
        objectName: "addItemPicker"
        service: CanvasService
        onPicked: (refId, kind) => doc.addItem(refId, kind)
    }
}
