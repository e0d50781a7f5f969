// The Explore screen: one card per category of the loaded saves, narrowed by the filter field;
// a card opens that category's page in a sheet.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Library

Rectangle {
    id: explore
    color: Theme.textBackground
    readonly property alias model: explorer

    ExploreModel {
        id: explorer
        service: ResourceLibrary
    }
    function select(type, count) {
        detail.model.reset()
        detail.categoryType = type
        detail.categoryCount = count
        detail.page = "items"
        detail.model.load()
        sheet.open()
    }

    MivoScreenHeader {
        id: header
        width: parent.width
        title: "Explore"
        subtitle: "Browse saves by category"
        icon: "square.grid.2x2"
        count: explorer.allCount
        Rectangle {
            width: 8 + 11 + 8 + 150 + 8; height: 28; radius: 6
            color: Theme.controlBackground; border.color: Theme.separator; border.width: Theme.outlineWidth
            Row {
                anchors.fill: parent; anchors.leftMargin: 8; anchors.rightMargin: 8; spacing: 8
                MivoSymbol { name: "magnifyingglass"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                TextField {
                    objectName: "filterField"
                    width: 150; anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "Filter categories"
                    font: Theme.font(12)
                    background: null
                    text: explorer.searchText
                    onTextEdited: explorer.searchText = text
                }
            }
        }
    }

    ScrollView {
        anchors.top: header.bottom; anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: availableWidth
        Column {
            width: explore.width
            padding: 24; spacing: 16

            Item {
                visible: explorer.state === "loaded"
                width: parent.width - 48; height: 18
                MivoSectionLabel { title: "Browse by category" }
                Text { objectName: "countText"; anchors.right: parent.right; text: explorer.countText; font: Theme.font(11); color: Theme.secondaryLabel }
            }
            ExploreGrid {
                objectName: "categoryGrid"
                visible: explorer.state === "loaded"
                width: parent.width - 48 + 12
                height: implicitHeight
                model: explorer.categories
                delegate: ExploreCategoryCard {}
                onPicked: (type, count) => explore.select(type, count)
            }
            MivoStateRow {
                objectName: "noMatches"
                visible: explorer.state === "loaded" && explorer.filteredCount === 0
                width: parent.width - 48
                title: "No matching categories"; message: "Try a broader category name."; icon: "magnifyingglass"; tone: StatusTone.Neutral
            }
            Text { visible: explorer.state === "loading"; text: "Browse by Category"; font: Theme.font(15, Font.Medium); color: Theme.label }
            Flow {
                visible: explorer.state === "loading"
                width: parent.width - 48; spacing: 12
                Repeater {
                    model: 6
                    Rectangle { width: 210; height: 82; radius: 8; color: Theme.textBackground; border.color: Theme.separator; border.width: Theme.outlineWidth }
                }
            }
            MivoStateRow {
                objectName: "noCategories"
                visible: explorer.state === "empty" || explorer.state === "unavailable"
                width: parent.width - 48
                title: explorer.emptyTitle
                message: explorer.emptyMessage
                icon: explorer.emptySymbol
                tone: explorer.state === "unavailable" ? StatusTone.Warning : StatusTone.Neutral
            }
        }
    }

    Popup {
        id: sheet
        objectName: "categorySheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true; focus: true; padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { radius: 12; color: Theme.textBackground; border.color: Theme.separator; border.width: Theme.outlineWidth; clip: true }
        CategoryDetailView {
            id: detail
            onDismiss: sheet.close()
        }
    }
}
