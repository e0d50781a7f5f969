// The sidebar: the search button that opens the command palette, the sections (Home, Workspace,
// Collections, Pinned, Smart Collections) and the footer bar.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.MainWindow

Rectangle {
    id: sidebar
    color: Theme.sidebarBackground

    SidebarToolbarTitle { id: toolbar; x: 12; y: 9 }

    Rectangle {
        id: searchButton
        x: 10; y: toolbar.y + toolbar.height + 10
        width: parent.width - 20; height: 28
        radius: 8
        color: searchMouse.containsMouse ? Theme.withAlpha(Theme.unemphasizedSelectedTextBackground, 0.6) : "transparent"
        border.color: Theme.separator; border.width: Theme.outlineWidth
        Accessible.role: Accessible.Button
        Accessible.name: "Search"
        Row {
            anchors.fill: parent; anchors.leftMargin: 8; anchors.rightMargin: 8
            spacing: 6
            MivoSymbol { name: "magnifyingglass"; size: 12; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Search"; font: Theme.font(12.5); color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter; width: parent.width - 70 }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: shortcut.implicitWidth + 10; height: shortcut.implicitHeight + 4; radius: 4
                color: Theme.unemphasizedSelectedTextBackground
                Text { id: shortcut; anchors.centerIn: parent; text: "Ctrl+K"; font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel }
            }
        }
        MouseArea { id: searchMouse; anchors.fill: parent; hoverEnabled: true; onClicked: WindowSheets.showCommandBar = true }
        MivoToolTip { text: "Search (Ctrl+K)"; active: searchMouse.containsMouse }
    }

    ListView {
        id: list
        anchors.top: searchButton.bottom; anchors.topMargin: 6
        anchors.bottom: footer.top
        width: parent.width
        clip: true
        model: MainWindow.sidebarModel
        boundsBehavior: Flickable.StopAtBounds
        section.property: "section"
        section.delegate: Item {
            id: sectionHeader
            required property string section
            width: ListView.view.width
            height: section === "" ? 0 : (section.trim() === "" ? 10 : 30)
            Text {
                visible: sectionHeader.section.trim() !== ""
                x: 14; anchors.bottom: parent.bottom; anchors.bottomMargin: 5
                text: sectionHeader.section; font: Theme.font(11, Font.DemiBold); color: Theme.tertiaryLabel
            }
        }
        delegate: Item {
            id: entry
            required property int rowKind
            required property string icon
            required property string title
            required property string countText
            required property string itemKey
            required property real indent
            required property bool selected
            required property string detail
            required property string accessibilityValue
            width: ListView.view.width
            height: 29
            SidebarRowView {
                visible: entry.rowKind <= 1
                x: 7; width: parent.width - 14
                icon: entry.icon; title: entry.title; countText: entry.countText; indent: entry.indent
                selected: entry.selected; detail: entry.detail; accessibilityValue: entry.accessibilityValue
                onClicked: entry.rowKind === 1 ? MainWindow.openTodayNote() : MainWindow.selectFromSidebar(entry.itemKey)
            }
            Row {
                visible: entry.rowKind >= 2
                x: 14; spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator { visible: entry.rowKind === 2; width: 14; height: 14; running: visible }
                MivoSymbol { visible: entry.rowKind === 3; name: entry.icon; size: 11 }
                Text {
                    text: entry.title; font: Theme.font(12); color: Theme.secondaryLabel
                    MouseArea { anchors.fill: parent; enabled: entry.rowKind === 3; onClicked: MainWindow.retryCollections() }
                }
            }
        }
    }

    SidebarFooter { id: footer; anchors.bottom: parent.bottom; width: parent.width }
    MivoHairline { edge: "trailing" }
}
