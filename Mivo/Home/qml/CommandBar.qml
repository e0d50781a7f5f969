// The command palette over the window: a dimmed backdrop and a panel hanging 48 pt below the top
// with the query row (mode symbol, field, mode chip, Clear), the list area (results in sections,
// the recent saves, loading, the empty state or the mode prompt) and the key hints. Escape, a
// click on the backdrop and every finished action close it: the panel fades out, then `done`
// asks the window to remove it, and the focus goes back to where it was.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Home

Item {
    id: bar
    property bool appear: false
    readonly property alias model: barModel
    signal done()
    anchors.fill: parent

    CommandBarViewModel {
        id: barModel
        services: Home
        onCloseRequested: bar.close()
    }

    function close() {
        field.focus = false
        bar.appear = false
        closeLater.interval = Theme.reduceMotion ? 0 : 150
        closeLater.restart()
    }
    Timer {
        id: closeLater
        onTriggered: {
            barModel.restoreFocus()
            bar.done()
        }
    }
    Timer { id: focusLater; interval: 0; onTriggered: field.forceActiveFocus() }
    Component.onCompleted: {
        barModel.show(bar.Window.activeFocusItem)
        focusLater.start()
        bar.appear = true
    }

    Rectangle {
        objectName: "commandBarBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.12)
        Accessible.ignored: true
        MouseArea { anchors.fill: parent; onClicked: bar.close() }
    }

    Rectangle {
        id: panel
        objectName: "commandBarPanel"
        y: 48
        anchors.horizontalCenter: parent.horizontalCenter
        width: 560
        height: content.height
        radius: 6
        color: Theme.controlBackground
        border.color: Theme.separator
        border.width: Theme.outlineWidth
        clip: true
        scale: bar.appear || Theme.reduceMotion ? 1 : 0.985
        opacity: bar.appear ? 1 : 0
        Behavior on scale { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Behavior on opacity { enabled: !Theme.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Accessible.role: Accessible.Grouping
        Accessible.name: "Command palette"
        // A click inside the panel stays there.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            width: parent.width

            Item {
                id: queryRow
                width: parent.width
                height: 48
                MivoSymbol {
                    id: modeIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    name: barModel.mode === "ask" ? "bubble.left.fill" : barModel.mode === "save" ? "plus.circle.fill" : "magnifyingglass"
                    size: 12; weight: Font.Medium
                    color: barModel.query !== "" || barModel.mode !== "search" ? Theme.secondaryLabel : Theme.tertiaryLabel
                    Accessible.ignored: true
                }
                TextField {
                    id: field
                    objectName: "commandBarField"
                    anchors.left: modeIcon.right; anchors.leftMargin: 8
                    anchors.right: trailingControls.left; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: barModel.mode === "ask" ? "Ask Mivo about your bookmarks..." : barModel.mode === "save" ? "Paste a URL to save..." : "Search, ask, or save..."
                    placeholderTextColor: Theme.tertiaryLabel
                    font: Theme.font(13)
                    color: Theme.label
                    background: null
                    padding: 0
                    text: barModel.query
                    onTextEdited: barModel.query = text
                    onAccepted: barModel.submit()
                    Accessible.name: "Command search"
                    Accessible.description: barModel.accessibilitySummary
                    Keys.onShortcutOverride: (event) => { event.accepted = event.key === Qt.Key_Escape }
                    Keys.onEscapePressed: bar.close()
                    Keys.onUpPressed: barModel.moveSelection(-1)
                    Keys.onDownPressed: barModel.moveSelection(1)
                }
                Row {
                    id: trailingControls
                    anchors.right: parent.right; anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    MivoChip {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: barModel.mode !== "search"
                        text: barModel.mode === "ask" ? "ASK" : "SAVE"
                        tinted: true
                    }
                    Item {
                        objectName: "commandBarClear"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: barModel.query !== "" || barModel.mode !== "search"
                        width: 16; height: 16
                        Accessible.role: Accessible.Button
                        Accessible.name: "Clear command search"
                        MivoSymbol { anchors.centerIn: parent; name: "xmark.circle.fill"; size: 14; color: Theme.tertiaryLabel }
                        MouseArea {
                            id: clearArea
                            anchors.fill: parent
                            hoverEnabled: true
                            MivoToolTip { text: "Clear search"; active: clearArea.containsMouse }
                            onClicked: { barModel.clearQuery(); field.forceActiveFocus() }
                        }
                    }
                }
                MivoHairline { edge: "bottom" }
            }

            ListView {
                id: results
                objectName: "commandBarResults"
                visible: barModel.listContent === "results"
                width: parent.width
                height: visible ? Math.min(344, contentHeight + 8) : 0
                topMargin: 4; bottomMargin: 4
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: {
                    const rows = []
                    for (const section of barModel.sections)
                        for (const item of section.items)
                            rows.push({ value: item, section: section.title + "|" + section.count + "|" + section.id, owner: barModel })
                    return rows
                }
                section.property: "section"
                section.delegate: Item {
                    id: sectionHeader
                    required property string section
                    readonly property var parts: section.split("|")
                    width: ListView.view ? ListView.view.width : 560
                    height: headerRow.implicitHeight + 10
                    Accessible.role: Accessible.Heading
                    Accessible.name: parts[0] + ", " + parts[1]
                    Row {
                        id: headerRow
                        x: 12; y: 8
                        spacing: 4
                        Text { text: sectionHeader.parts[0]; font: Theme.font(10, Font.DemiBold); color: Theme.tertiaryLabel }
                        Text { text: Theme.countText(Number(sectionHeader.parts[1])); font: Theme.font(9, Font.Medium, true); color: Theme.tertiaryLabel }
                    }
                }
                delegate: CommandBarRow {
                    id: resultRow
                    required property var modelData
                    required property int index
                    objectName: "commandBarRow_" + index
                    width: ListView.view ? ListView.view.width : 560
                    row: modelData.value
                    selected: modelData.owner.selectedIndex === index
                    onClicked: modelData.owner.activate(index)
                }
                Connections {
                    target: barModel
                    function onSelectionChanged() {
                        if (barModel.selectedIndex >= 0 && barModel.selectedIndex < results.count)
                            results.positionViewAtIndex(barModel.selectedIndex, ListView.Center)
                    }
                }
            }

            Column {
                objectName: "commandBarRecent"
                visible: barModel.listContent === "recent"
                width: parent.width
                bottomPadding: 4
                Item {
                    width: parent.width
                    height: recentHeader.implicitHeight + 14
                    Accessible.role: Accessible.Heading
                    Accessible.name: "Recent saves, " + Theme.countText(barModel.recentSaves.length)
                    Row {
                        id: recentHeader
                        x: 12; y: 12
                        spacing: 4
                        Text { text: "Recent saves"; font: Theme.font(10, Font.DemiBold); color: Theme.tertiaryLabel }
                        Text { text: Theme.countText(barModel.recentSaves.length); font: Theme.font(9, Font.Medium, true); color: Theme.tertiaryLabel }
                    }
                }
                Repeater {
                    model: {
                        const rows = []
                        for (const row of barModel.recentSaves) rows.push({ value: row, owner: barModel })
                        return rows
                    }
                    delegate: CommandBarRow {
                        required property var modelData
                        required property int index
                        objectName: "commandBarRecentRow_" + index
                        row: modelData.value
                        selected: modelData.owner.query === "" && modelData.owner.selectedIndex === index
                        onClicked: modelData.owner.openRecent(index)
                    }
                }
            }

            CommandBarNotice {
                visible: barModel.listContent === "loading"
                busy: true
                title: "Loading recent items"
                message: "You can start typing while Mivo refreshes."
            }
            CommandBarNotice {
                objectName: "commandBarEmpty"
                visible: barModel.listContent === "empty"
                icon: "command"
                title: "Search your workspace"
                message: "Find saves and notes, or type >ask and >save."
            }
            CommandBarNotice {
                objectName: "commandBarUnavailable"
                visible: barModel.listContent === "unavailable"
                icon: "exclamationmark.triangle"
                title: barModel.unavailableTitle
                message: barModel.unavailableMessage
            }
            CommandBarNotice {
                objectName: "commandBarPrompt"
                visible: barModel.listContent === "prompt"
                icon: barModel.mode === "ask" ? "bubble.left.fill" : "plus.circle.fill"
                title: barModel.mode === "ask" ? "Ask Mivo" : "Quick Save"
                message: barModel.modeHint
                showsReturn: true
            }

            Item {
                width: parent.width
                height: 38
                Accessible.role: Accessible.StaticText
                Accessible.name: "Arrow keys navigate, Return opens, Escape closes. Type greater-than ask or greater-than save to change modes."
                MivoHairline { edge: "top" }
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    CommandBarHint { key: "\u2191\u2193"; label: "Navigate" }
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 2.5; height: 2.5; radius: 1.25; color: Theme.withAlpha(Theme.tertiaryLabel, 0.4) }
                    CommandBarHint { key: "\u21A9"; label: "Open" }
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 2.5; height: 2.5; radius: 1.25; color: Theme.withAlpha(Theme.tertiaryLabel, 0.4) }
                    CommandBarHint { key: "esc"; label: "Close" }
                }
                Row {
                    anchors.right: parent.right; anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    CommandBarHint { key: ">ask"; label: "Ask" }
                    Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 2.5; height: 2.5; radius: 1.25; color: Theme.withAlpha(Theme.tertiaryLabel, 0.4) }
                    CommandBarHint { key: ">save"; label: "Save" }
                }
            }
        }
    }
}
