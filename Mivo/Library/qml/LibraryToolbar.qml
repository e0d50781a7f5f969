// The toolbar row: the "Table" and "Gallery" tabs, the search box, the filter button and the sort menu.
import QtQuick
import Mivo.Design
import QtQuick.Controls.Basic

Row {
    id: toolbar
    required property var browser
    property alias searchField: searchField
    spacing: 8

    component ViewModeTab: Item {
        id: tab
        required property string title
        required property string mode
        required property var browser
        readonly property bool current: browser.presentation.viewMode === mode
        implicitWidth: label.implicitWidth + 16
        implicitHeight: 28
        Accessible.role: Accessible.PageTab
        Accessible.name: title
        Accessible.selected: current
        Text {
            id: label
            anchors.centerIn: parent
            text: tab.title
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: tab.current ? Font.DemiBold : Font.Medium
            color: tab.current ? Theme.label : Theme.secondaryLabel
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1.5; color: tab.current ? Theme.label : "transparent" }
        MouseArea { anchors.fill: parent; onClicked: tab.browser.presentation.viewMode = tab.mode }
    }

    ViewModeTab { id: tableTab; objectName: "tableTab"; title: qsTr("Table"); mode: "list"; browser: toolbar.browser }
    ViewModeTab { id: galleryTab; objectName: "galleryTab"; title: qsTr("Gallery"); mode: "grid"; browser: toolbar.browser }
    Item { width: Math.max(12, toolbar.width - x - searchBox.width - filterButton.width - sortButton.width - 3 * toolbar.spacing); height: 1 }

    Rectangle {
        id: searchBox
        objectName: "searchBox"
        // Narrows before the filter and sort buttons would leave the toolbar.
        width: Math.max(120, Math.min(280, toolbar.width - tableTab.width - galleryTab.width - 12
                                            - filterButton.width - sortButton.width - 5 * toolbar.spacing))
        height: 28
        radius: 5
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
        Row {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 9
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 12.5; color: Theme.tertiaryLabel }
            TextField {
                id: searchField
                objectName: "searchField"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - (clearButton.visible ? clearButton.width + 9 : 0)
                placeholderText: qsTr("Search saves...")
                placeholderTextColor: Theme.tertiaryLabel
                text: toolbar.browser.query.searchText
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.label
                padding: 0
                background: null
                onTextEdited: toolbar.browser.query.searchText = text
                onActiveFocusChanged: toolbar.browser.presentation.isBookmarkSearchFocused = activeFocus
            }
            MivoSymbol {
                id: clearButton
                anchors.verticalCenter: parent.verticalCenter
                visible: toolbar.browser.query.searchText.length > 0
                name: "xmark.circle.fill"
                size: 13
                color: Theme.tertiaryLabel
                Accessible.ignored: false
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Clear search")
                MouseArea { anchors.fill: parent; onClicked: toolbar.browser.query.clearSearch() }
            }
        }
    }

    Rectangle {
        id: filterButton
        objectName: "filterButton"
        width: filterLabel.implicitWidth + 20
        height: 28
        radius: 5
        color: "transparent"
        border.width: 1
        border.color: Theme.separator
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Filter saves")
        Accessible.description: toolbar.browser.query.filterAccessibilityValue
        Row {
            id: filterLabel
            anchors.centerIn: parent
            spacing: 6
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "line.3.horizontal.decrease"; size: 11; color: Theme.label }
            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Filter"); font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: toolbar.browser.query.filterCount > 0
                text: Theme.countText(toolbar.browser.query.filterCount)
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Theme.label
            }
        }
        MouseArea { anchors.fill: parent; onClicked: toolbar.browser.presentation.toggleFilterPanel() }
    }

    Rectangle {
        id: sortButton
        objectName: "sortButton"
        width: sortLabel.implicitWidth + 20
        height: 28
        radius: 5
        color: "transparent"
        border.width: 1
        border.color: Theme.separator
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: qsTr("Sort saves")
        Row {
            id: sortLabel
            anchors.centerIn: parent
            spacing: 6
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: "arrow.up.arrow.down"; size: 10.5; color: Theme.label }
            Text { anchors.verticalCenter: parent.verticalCenter; text: toolbar.browser.query.sortName; textFormat: Text.PlainText; font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.label }
        }
        MouseArea { anchors.fill: parent; onClicked: sortMenu.popup(sortButton, 0, sortButton.height + 4) }
        Menu {
            id: sortMenu
            title: qsTr("Sort")
            Repeater {
                // Each order with the query that sorts by it.
                model: toolbar.browser.query.sortOptions.map((option) => ({ option, query: toolbar.browser.query }))
                MenuItem {
                    id: sortItem
                    required property var modelData
                    text: modelData.option.name
                    checkable: true
                    checked: modelData.query.sortName === modelData.option.name
                    onTriggered: sortItem.modelData.query.sortName = sortItem.modelData.option.name
                }
            }
        }
    }
}
