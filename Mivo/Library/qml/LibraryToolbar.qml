// The toolbar row: the "Table" and "Gallery" tabs, the search box, the filter button and the sort menu.
import QtQuick
import QtQuick.Controls.Basic

Row {
    id: toolbar
    required property var browser
    required property LibraryPalette theme
    property alias searchField: searchField
    spacing: 8

    component ViewModeTab: Item {
        id: tab
        required property string title
        required property string mode
        readonly property bool current: toolbar.browser.viewMode === mode
        implicitWidth: label.implicitWidth + 16
        implicitHeight: 28
        Accessible.role: Accessible.PageTab
        Accessible.name: title
        Accessible.selected: current
        Text {
            id: label
            anchors.centerIn: parent
            text: tab.title
            font.family: toolbar.theme.fontFamily
            font.pixelSize: 12
            font.weight: tab.current ? Font.DemiBold : Font.Medium
            color: tab.current ? toolbar.theme.label : toolbar.theme.secondaryLabel
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1.5; color: tab.current ? toolbar.theme.label : "transparent" }
        MouseArea { anchors.fill: parent; onClicked: toolbar.browser.viewMode = tab.mode }
    }

    ViewModeTab { objectName: "tableTab"; title: qsTr("Table"); mode: "list" }
    ViewModeTab { objectName: "galleryTab"; title: qsTr("Gallery"); mode: "grid" }
    Item { width: Math.max(12, toolbar.width - x - searchBox.width - filterButton.width - sortButton.width - 3 * toolbar.spacing); height: 1 }

    Rectangle {
        id: searchBox
        width: 280
        height: 28
        radius: 5
        color: toolbar.theme.controlBackground
        border.width: 1
        border.color: toolbar.theme.separator
        Row {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 9
            SymbolGlyph { anchors.verticalCenter: parent.verticalCenter; symbol: "magnifyingglass"; pointSize: 12.5; color: toolbar.theme.tertiaryLabel }
            TextField {
                id: searchField
                objectName: "searchField"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 22 - (clearButton.visible ? clearButton.width + 9 : 0)
                placeholderText: qsTr("Search saves...")
                placeholderTextColor: toolbar.theme.tertiaryLabel
                text: toolbar.browser.searchText
                font.family: toolbar.theme.fontFamily
                font.pixelSize: 13
                color: toolbar.theme.label
                padding: 0
                background: null
                onTextEdited: toolbar.browser.searchText = text
                onActiveFocusChanged: toolbar.browser.isBookmarkSearchFocused = activeFocus
            }
            SymbolGlyph {
                id: clearButton
                anchors.verticalCenter: parent.verticalCenter
                visible: toolbar.browser.searchText.length > 0
                symbol: "xmark.circle.fill"
                pointSize: 13
                color: toolbar.theme.tertiaryLabel
                Accessible.ignored: false
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Clear search")
                MouseArea { anchors.fill: parent; onClicked: toolbar.browser.clearSearch() }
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
        border.color: toolbar.theme.separator
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Filter saves")
        Accessible.description: toolbar.browser.filterAccessibilityValue
        Row {
            id: filterLabel
            anchors.centerIn: parent
            spacing: 6
            SymbolGlyph { anchors.verticalCenter: parent.verticalCenter; symbol: "line.3.horizontal.decrease"; pointSize: 11; color: toolbar.theme.label }
            Text { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Filter"); font.family: toolbar.theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: toolbar.theme.label }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: toolbar.browser.filterCount > 0
                text: toolbar.browser.filterCount
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: toolbar.theme.label
            }
        }
        MouseArea { anchors.fill: parent; onClicked: toolbar.browser.toggleFilterPanel() }
    }

    Rectangle {
        id: sortButton
        objectName: "sortButton"
        width: sortLabel.implicitWidth + 20
        height: 28
        radius: 5
        color: "transparent"
        border.width: 1
        border.color: toolbar.theme.separator
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: qsTr("Sort saves")
        Row {
            id: sortLabel
            anchors.centerIn: parent
            spacing: 6
            SymbolGlyph { anchors.verticalCenter: parent.verticalCenter; symbol: "arrow.up.arrow.down"; pointSize: 10.5; color: toolbar.theme.label }
            Text { anchors.verticalCenter: parent.verticalCenter; text: toolbar.browser.sortName; textFormat: Text.PlainText; font.family: toolbar.theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: toolbar.theme.label }
        }
        MouseArea { anchors.fill: parent; onClicked: sortMenu.popup(sortButton, 0, sortButton.height + 4) }
        Menu {
            id: sortMenu
            title: qsTr("Sort")
            Repeater {
                model: toolbar.browser.sortOptions
                MenuItem {
                    required property var modelData
                    text: modelData.name
                    checkable: true
                    checked: toolbar.browser.sortName === modelData.name
                    onTriggered: toolbar.browser.sortName = modelData.name
                }
            }
        }
    }
}
