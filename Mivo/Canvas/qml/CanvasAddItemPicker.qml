// The "Add to canvas" sheet: search field and scopes over the notes and saves in memory, up to
// 200 results, driven by the arrow keys, Return and Escape or the mouse. A pick hands the item's
// id and kind to `picked` and closes the sheet.
import QtQuick
import QtQuick.Controls.Basic
import Mivo.Design
import Mivo.Canvas

Popup {
    id: sheet
    property CanvasService service: null
    signal picked(string refId, string kind)
    readonly property CanvasPickerModel model: picker
    width: 520
    height: 520
    modal: true
    focus: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(0, (parent.height - height) / 2) : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Theme.textBackground; radius: 8; border.color: Theme.separator; border.width: Theme.outlineWidth }
    onAboutToShow: { search.text = ""; picker.restart() }
    onOpened: search.focusField()

    CanvasPickerModel {
        id: picker
        service: sheet.service
        onPicked: (refId, kind) => { sheet.picked(refId, kind); sheet.close() }
    }

    FocusScope {
        anchors.fill: parent
        focus: true
        Keys.priority: Keys.BeforeItem
        Keys.onUpPressed: picker.moveUp()
        Keys.onDownPressed: picker.moveDown()
        Keys.onReturnPressed: picker.pickSelected()
        Keys.onEnterPressed: picker.pickSelected()
        Keys.onEscapePressed: sheet.close()
        Column {
            anchors.fill: parent
            Item {
                width: parent.width; height: 56
                Column {
                    x: 16; spacing: 2
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: "Add to canvas"; font: Theme.font(15, Font.Medium); color: Theme.label }
                    Text { text: "Search your workspace for a note or save"; font: Theme.font(11); color: Theme.secondaryLabel }
                }
                Row {
                    anchors.right: parent.right; anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    BusyIndicator { visible: picker.isLoading; running: visible; width: 14; height: 14; Accessible.name: "Loading library" }
                    MivoSymbol {
                        name: "xmark"; size: 11; color: Theme.secondaryLabel
                        Accessible.role: Accessible.Button; Accessible.name: "Close"
                        MivoToolTip { text: "Close"; active: closeArea.containsMouse }
                        MouseArea { id: closeArea; anchors.fill: parent; hoverEnabled: true; onClicked: sheet.close() }
                    }
                }
                MivoHairline {}
            }
            Item {
                width: parent.width; height: searchColumn.implicitHeight + 16
                Column {
                    id: searchColumn
                    x: 16; y: 8; spacing: 8
                    width: parent.width - 32
                    CanvasSearchField {
                        id: search
                        width: parent.width
                        placeholder: "Search notes and bookmarks"
                        onTextChanged: picker.query = text
                        onUpPressed: picker.moveUp()
                        onDownPressed: picker.moveDown()
                        onReturnPressed: picker.pickSelected()
                        onEscapePressed: sheet.close()
                    }
                    Row {
                        width: parent.width
                        spacing: 2
                        Repeater {
                            model: [{ value: "All", owner: picker }, { value: "Notes", owner: picker }, { value: "Bookmarks", owner: picker }]
                            Rectangle {
                                id: scopeButton
                                required property var modelData
                                readonly property string scope: modelData.value
                                readonly property bool current: modelData.owner.scope === scope
                                width: scopeLabel.implicitWidth + 16; height: 26; radius: 4
                                color: current ? Theme.unemphasizedSelectedContentBackground : "transparent"
                                Accessible.role: Accessible.Button
                                Accessible.name: scope
                                Accessible.description: current ? "Selected" : ""
                                Text { id: scopeLabel; anchors.centerIn: parent; text: scopeButton.scope; font: Theme.font(11); color: scopeButton.current ? Theme.label : Theme.secondaryLabel }
                                MouseArea { anchors.fill: parent; onClicked: scopeButton.modelData.owner.scope = scopeButton.scope }
                            }
                        }
                        Item { width: parent.width - 240 - countLabel.implicitWidth; height: 1 }
                        Text { id: countLabel; text: Theme.countText(picker.count) + " results"; font: Theme.font(11); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
                MivoHairline {}
            }
            Item {
                width: parent.width
                height: sheet.height - 56 - searchColumn.implicitHeight - 16 - 34
                CanvasPickerList {
                    id: results
                    anchors.fill: parent
                    visible: picker.count > 0
                    clip: true
                    picker: picker
                    model: picker
                    currentIndex: picker.selectedIndex
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: CanvasPickerRow {
                        id: pickerRow
                        readonly property CanvasPickerList list: ListView.view as CanvasPickerList
                        width: ListView.view.width
                        isSelected: pickerRow.index === list?.picker.selectedIndex
                        onActivated: pickerRow.list?.picker.pick(pickerRow.index)
                    }
                }
                MivoStateRow {
                    objectName: "pickerEmpty"
                    visible: picker.count === 0
                    width: parent.width - 32
                    anchors.centerIn: parent
                    title: picker.emptyState === "loading" ? "Loading library"
                         : picker.emptyState === "noMatch" ? "No match" : picker.emptyTitle
                    message: picker.emptyState === "loading" ? "Notes and saves will appear here."
                           : picker.emptyState === "noMatch" ? "Try a different title or phrase."
                           : picker.emptyMessage
                    icon: picker.emptyState === "loading" ? "arrow.clockwise"
                        : picker.emptyState === "noMatch" ? "magnifyingglass" : picker.emptySymbol
                    tone: picker.emptyState === "unavailable" ? StatusTone.Warning : StatusTone.Neutral
                    BusyIndicator { visible: picker.emptyState === "loading"; running: visible; width: 16; height: 16; Accessible.ignored: true }
                    Button { visible: picker.emptyState === "noMatch"; text: "Clear Search"; flat: true; font: Theme.font(11); onClicked: search.text = "" }
                }
            }
            Item {
                width: parent.width; height: 34
                MivoHairline { edge: "top" }
                Row {
                    x: 16; spacing: 4
                    width: parent.width - 32
                    anchors.verticalCenter: parent.verticalCenter
                    MivoSymbol { name: "arrow.up.arrow.down"; size: 11; color: Theme.tertiaryLabel }
                    Text { text: "Navigate   Return to add   Esc to close"; font: Theme.font(11); color: Theme.tertiaryLabel }
                    Item { width: parent.width - 360; height: 1 }
                    Text { text: "Up to 200 results"; font: Theme.font(11); color: Theme.tertiaryLabel }
                }
            }
        }
    }
}
