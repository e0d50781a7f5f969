// The editor of one note: breadcrumb, title field, the facts row (last update, "Not saved") with
// the pin, archive and delete buttons, then the Markdown body as plain text. The drafts save
// themselves after a pause; leaving the editor sends what is pending. A note missing from the
// store shows "Note not found".
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Notes
import Mivo.Shell

Rectangle {
    id: view
    property string noteId
    readonly property NoteEditorViewModel model: Notes.editor()
    color: Theme.textBackground
    Binding { target: view.model; property: "noteId"; value: view.noteId }
    Component.onDestruction: { view.model.cli.reset(); view.model.flush() }
    // A note a "New Note" press opened takes the keys typed next: its title (a daily note's body),
    // unless a sheet opened meanwhile holds them.
    function takeNewNoteFocus() {
        if (!view.model.found || !view.model.hasLoaded || !Notes.takeTitleFocus(view.noteId)) return
        for (let item = Window.activeFocusItem; item; item = item.parent)
            if (item === Overlay.overlay) return
        if (view.isDaily) bodyField.forceActiveFocus()
        else titleField.forceActiveFocus()
    }
    Component.onCompleted: view.takeNewNoteFocus()
    Connections {
        target: view.model
        function onHasLoadedChanged() { view.takeNewNoteFocus() }
        function onFoundChanged() { view.takeNewNoteFocus() }
    }
    Connections {
        target: Notes
        function onTitleFocusRequested(id) { if (id === view.noteId) view.takeNewNoteFocus() }
    }

    Column {
        objectName: "noteNotFound"
        visible: !view.model.found
        anchors.centerIn: parent
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: "Note not found. This note may have been deleted or moved."
        MivoSymbol { anchors.horizontalCenter: parent.horizontalCenter; name: "doc.questionmark"; size: 24; color: Theme.tertiaryLabel }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Note not found"; font: Theme.font(15, Font.Medium); color: Theme.label }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "This note may have been deleted or moved."; font: Theme.font(11); color: Theme.tertiaryLabel }
        }
    }

    // The context panel stands beside the note from 760 points up; below, a bar opens it.
    property bool showSidePanel: true
    readonly property bool compact: view.width < 760
    readonly property bool sidePanelShown: view.model.found && view.showSidePanel && !view.compact
    readonly property bool contextBarShown: view.model.found && view.showSidePanel && view.compact
    readonly property bool isDaily: view.model.dailyNoteDate !== ""
    // The body's caret: a block over the character outside Vim's insert mode.
    readonly property bool blockCaret: ShellServices.vimMode && vimKeys.mode !== "insert"
    readonly property real blockCaretWidth: Math.max(4, bodyMetrics.averageCharacterWidth)
    // File ▸ Toggle Inspector (Ctrl+I) toggles the panel; the menu bar owns the key.
    function toggleSidePanel() {
        if (view.showSidePanel) contextPopup.close()
        view.showSidePanel = !view.showSidePanel
    }
    Connections {
        target: AppCommands
        function onToggleInspector() { view.toggleSidePanel() }
    }

    // The panel and the bar slide in from their edges as they fade in (a fade alone with reduced
    // motion) over 0.16 s, and out the same way.
    NoteContextPanel {
        id: sidePanel
        objectName: "noteContextPanel"
        readonly property bool shown: view.sidePanelShown
        visible: shown || opacity > 0
        opacity: shown ? 1 : 0
        property real slide: shown || Theme.reduceMotion ? 0 : width
        x: view.width - width + slide
        width: 280; height: view.height
        model: view.model
        onHide: view.showSidePanel = false
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Behavior on slide { enabled: !Theme.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    }
    Rectangle {
        id: contextBar
        objectName: "noteContextBar"
        readonly property bool shown: view.contextBarShown
        visible: shown || opacity > 0
        opacity: shown ? 1 : 0
        property real slide: shown || Theme.reduceMotion ? 0 : height
        y: view.height - height + slide
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Behavior on slide { enabled: !Theme.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        width: view.width; height: 34
        color: Theme.pageBackground
        MivoHairline { edge: "top" }
        Row {
            x: 16; spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            MivoSymbol { name: "sidebar.trailing"; size: 11; weight: Font.Medium; color: Theme.secondaryLabel; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Context"; font: Theme.font(12, Font.Medium); color: Theme.secondaryLabel }
            Text {
                text: Theme.countText(view.model.linkCount) + " links · " + Theme.countText(view.model.properties.count) + " properties"
                font: Theme.font(11); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea { anchors.fill: parent; onClicked: contextPopup.open(); Accessible.name: "Open note context" }
        NoteIconButton {
            anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            objectName: "hideContextBar"
            symbol: "xmark"; tint: Theme.tertiaryLabel; symbolSize: 9; symbolWeight: Font.DemiBold
            label: "Hide note context"; help: "Hide note context (Ctrl+I)"
            onClicked: { contextPopup.close(); view.showSidePanel = false }
        }
        Popup {
            id: contextPopup
            x: 16; y: -height - 4
            width: 310; height: 520
            padding: 0
            NoteContextPanel {
                anchors.fill: parent
                model: view.model
                onHide: { contextPopup.close(); view.showSidePanel = false }
            }
        }
    }

    Column {
        id: column
        visible: view.model.found
        readonly property real areaWidth: view.width - (view.sidePanelShown ? 280 : 0)
        width: Math.min(760, column.areaWidth)
        height: view.height - (view.contextBarShown ? 34 : 0)
        x: (column.areaWidth - column.width) / 2
        Column {
            id: header
            width: parent.width
            leftPadding: 24; rightPadding: 24; topPadding: 24; bottomPadding: 8
            spacing: 12
            Row {
                spacing: 4
                Text { objectName: "noteBreadcrumb"; text: view.isDaily ? "Today" : "Notes"; font: Theme.font(11); color: Theme.tertiaryLabel }
                MivoSymbol { name: "chevron.right"; size: 8; weight: Font.DemiBold; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                Text { text: view.model.displayTitle; font: Theme.font(11); color: Theme.tertiaryLabel; textFormat: Text.PlainText; elide: Text.ElideRight; width: Math.min(implicitWidth, header.width - 120) }
            }
            Row {
                spacing: 12
                width: header.width - 48
                MivoSymbol { objectName: "noteIcon"; width: 30; height: 34; name: view.model.iconName; size: 25; color: Theme.tertiaryLabel }
                // A daily note's title is the day's: "Today" over its date, not editable.
                Column {
                    objectName: "dailyNoteTitle"
                    visible: view.isDaily
                    spacing: 4
                    Accessible.role: Accessible.Heading
                    Accessible.name: "Today, " + view.model.dailyNoteDate
                    Text { text: "Today"; font: titleField.font; color: Theme.label }
                    Text { objectName: "dailyNoteDate"; text: view.model.dailyNoteDate; font: Theme.font(12); color: Theme.secondaryLabel }
                }
                TextField {
                    id: titleField
                    objectName: "noteTitleField"
                    visible: !view.isDaily
                    width: parent.width - 42
                    text: view.model.titleDraft
                    // The whole of a paste reaches the model, which keeps what a title holds and
                    // starts the body with the rest.
                    maximumLength: 2147483647
                    onTextEdited: view.model.titleDraft = text
                    // Return goes on to the body, at its start.
                    onAccepted: { bodyField.cursorPosition = 0; bodyField.forceActiveFocus() }
                    readOnly: !view.model.hasLoaded
                    placeholderText: "Untitled"
                    placeholderTextColor: Theme.tertiaryLabel
                    font: Theme.font(24, Font.DemiBold)
                    color: Theme.label
                    background: null
                    leftPadding: 0
                    Accessible.name: "Note title"
                }
            }
            Row {
                objectName: "titleCutNotice"
                visible: view.model.titleCutNotice !== ""
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: view.model.titleCutNotice
                MivoSymbol { name: "info.circle"; size: 11; color: Theme.systemOrange; anchors.verticalCenter: parent.verticalCenter }
                Text { text: view.model.titleCutNotice; font: Theme.font(11); color: Theme.secondaryLabel; textFormat: Text.PlainText }
            }
            Item {
                width: header.width - 48
                height: 26
                Row {
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    MivoSymbol { name: "clock"; size: 11; color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: view.model.updatedAt > 0 ? Qt.formatDateTime(new Date(view.model.updatedAt * 1000), "MMM d, yyyy 'at' h:mm AP") : ""
                        font: Theme.font(11); color: Theme.tertiaryLabel
                    }
                    Repeater {
                        model: view.model.tags
                        MivoChip {
                            id: tagChip
                            required property string modelData
                            text: "#" + tagChip.modelData
                            Accessible.role: Accessible.Button
                            Accessible.name: "Open tag " + tagChip.modelData
                            MivoToolTip { text: "Open #" + tagChip.modelData; active: tagArea.containsMouse }
                            MouseArea { id: tagArea; anchors.fill: parent; hoverEnabled: true; onClicked: Notes.showTag(tagChip.modelData) }
                        }
                    }
                    Row {
                        objectName: "notSavedMarker"
                        visible: view.model.saveErrorMessage !== ""
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Not saved"
                        Accessible.description: view.model.saveErrorMessage
                        MivoSymbol { name: "exclamationmark.triangle.fill"; size: 11; color: Theme.systemRed; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Not saved"; font: Theme.font(11); color: Theme.systemRed }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    NoteIconButton {
                        objectName: "pinButton"
                        symbol: view.model.pinned ? "pin.fill" : "pin"
                        tint: view.model.pinned ? Theme.accent : Theme.secondaryLabel
                        label: view.model.pinned ? "Unpin" : "Pin"
                        onClicked: view.model.togglePin()
                    }
                    NoteIconButton { objectName: "exportButton"; symbol: "square.and.arrow.up"; label: "Export as Markdown"; onClicked: view.model.exportMarkdown() }
                    NoteIconButton { objectName: "archiveButton"; symbol: "archivebox"; label: "Archive (recoverable)"; onClicked: view.model.archive() }
                    NoteIconButton { objectName: "deleteButton"; symbol: "trash"; hoverTint: Theme.systemRed; label: "Delete"; onClicked: confirm.shown = true }
                    // Brings back the context panel hidden with its own button.
                    NoteIconButton {
                        objectName: "showContextButton"
                        visible: !view.showSidePanel
                        symbol: "sidebar.trailing"
                        label: "Show note context"
                        help: "Show side panel (Ctrl+I)"
                        onClicked: view.toggleSidePanel()
                    }
                }
                MivoHairline { edge: "bottom" }
            }
            Row {
                objectName: "conflictNotice"
                visible: view.model.conflictMessage !== ""
                width: header.width - 48
                spacing: 8
                MivoSymbol { name: "exclamationmark.triangle.fill"; size: 11; color: Theme.systemOrange; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: parent.width - 150
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.model.conflictMessage
                    font: Theme.font(11); color: Theme.secondaryLabel
                    wrapMode: Text.Wrap; textFormat: Text.PlainText
                }
                NoteIconButton {
                    objectName: "openConflictCopy"
                    symbol: "arrow.up.right"
                    label: "Open your version"
                    onClicked: Notes.open(view.model.conflictCopyId)
                }
                NoteIconButton { symbol: "xmark"; label: "Dismiss"; onClicked: view.model.dismissConflict() }
            }
        }
        ScrollView {
            id: bodyScroll
            width: parent.width
            height: column.height - header.height - (cliPanel.visible ? cliPanel.height + 12 : 0)
            TextArea {
                id: bodyField
                objectName: "noteBodyEditor"
                text: view.model.bodyDraft
                onTextChanged: if (text !== view.model.bodyDraft) view.model.bodyDraft = text
                textFormat: TextEdit.PlainText
                readOnly: !view.model.hasLoaded
                wrapMode: TextEdit.Wrap
                font: Theme.font(14)
                color: Theme.label
                selectByMouse: true
                leftPadding: 24; rightPadding: 24; topPadding: 12; bottomPadding: 24
                background: null
                Accessible.name: "Note body"
                onCursorPositionChanged: view.model.cursor = cursorPosition
                // An open completion takes Up, Down and Return (its highlighted row) and Escape;
                // then Vim keys while the File menu's Vim mode is on.
                Keys.onPressed: (event) => {
                    if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
                    if (view.model.completionOpen) {
                        if (event.key === Qt.Key_Escape) return
                        if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                            view.model.completion.moveHighlight(event.key === Qt.Key_Up ? -1 : 1)
                            event.accepted = true
                            return
                        }
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            event.accepted = view.model.chooseHighlightedCompletion()
                            if (event.accepted) return
                        }
                    }
                    if (vimKeys.handle(event.text, event.key === Qt.Key_Escape)) event.accepted = true
                }
                TextAreaVimKeys { id: vimKeys; objectName: "vimKeys"; target: bodyField }
                // A line in insert mode; in Vim's normal and visual modes a block over the character.
                cursorDelegate: Rectangle {
                    objectName: "bodyCaret"
                    width: view.blockCaret ? view.blockCaretWidth : 1.5
                    color: view.blockCaret ? Theme.withAlpha(Theme.label, 0.4) : Theme.label
                }
                FontMetrics { id: bodyMetrics; font: bodyField.font }
                // A long body's visible lines, drawn in place of the text item's nodes for every line.
                LongTextPainter { objectName: "bodyLongTextPainter" }
                Keys.onEscapePressed: (event) => {
                    event.accepted = view.model.completionOpen
                    view.model.closeCompletion()
                }
                placeholderText: "Start writing\u2026 @ mention a save \u00b7 / run a CLI command"
                placeholderTextColor: Theme.tertiaryLabel
                LinkStyler {
                    objectName: "linkStyler"
                    id: styler
                    document: bodyField.textDocument
                    cursorPosition: bodyField.selectionStart
                    linkColor: Theme.accent
                    dimColor: Theme.tertiaryLabel
                }
                TapHandler {
                    onTapped: (point) => {
                        if (completionPopup.visible && completionPopup.contains(completionPopup.mapFromItem(bodyField, point.position)))
                            return
                        const target = styler.linkAt(bodyField.positionAt(point.position.x, point.position.y))
                        if (target !== "") view.model.openLink(target)
                    }
                }
                CompletionPopup {
                    id: completionPopup
                    objectName: "completionPopup"
                    visible: view.model.completionOpen
                    model: view.model
                    x: bodyField.cursorRectangle.x + 24 - bodyField.leftPadding
                    y: bodyField.cursorRectangle.y + bodyField.cursorRectangle.height + 18 - bodyField.topPadding
                    z: 10
                }
                HoverHandler {
                    id: hover
                    cursorShape: styler.linkAt(bodyField.positionAt(hover.point.position.x, hover.point.position.y)) !== ""
                                 ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }
        }
    }
    // Rises from the bottom edge as it fades in and sinks as it fades out; only fades under
    // reduced motion.
    NoteCLIComposerPanel {
        id: cliPanel
        objectName: "noteCLIComposer"
        readonly property bool shown: view.model.found && view.model.cli.shown
        visible: shown || opacity > 0
        opacity: shown ? 1 : 0
        property real slide: shown || Theme.reduceMotion ? 0 : height + 12
        composer: view.model.cli
        x: column.x + 24
        y: column.y + column.height - height - 12 + slide
        width: column.width - 48
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Behavior on slide { enabled: !Theme.reduceMotion; NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    }
    // The prompt takes the focus once the panel is on screen.
    Timer { id: focusTimer; interval: 0; onTriggered: cliPanel.focusPrompt() }
    Connections {
        target: view.model.cli
        function onFocusPromptRequested() { focusTimer.start() }
    }
    Rectangle {
        objectName: "vimIndicator"
        visible: ShellServices.vimMode
        anchors.right: column.right; anchors.rightMargin: 24
        anchors.bottom: column.bottom; anchors.bottomMargin: 12
        z: 5
        width: vimRow.implicitWidth + 16; height: 22
        radius: 4
        color: Theme.controlBackground
        border.color: Theme.separator; border.width: Theme.outlineWidth
        Accessible.role: Accessible.StaticText
        Accessible.name: "Vim mode " + vimLabel.text
        Row {
            id: vimRow
            anchors.centerIn: parent
            spacing: 4
            Rectangle {
                width: 5; height: 5; radius: 2.5
                anchors.verticalCenter: parent.verticalCenter
                color: vimKeys.mode === "normal" ? Theme.label : vimKeys.mode === "visual" ? Theme.systemOrange : Theme.systemBlue
            }
            Text { id: vimLabel; text: vimKeys.mode.toUpperCase(); font: Theme.font(9, Font.Medium, true); color: Theme.secondaryLabel }
        }
    }
    Connections {
        target: view.model
        function onOpenNote(id: string) { Notes.open(id) }
        function onOpenBookmark(id: string) { Notes.openSave(id) }
        function onCaretMoveRequested(position: int) { bodyField.cursorPosition = position }
    }

    MivoConfirmationDialog {
        id: confirm
        title: "Delete this note?"
        message: "\"" + view.model.displayTitle + "\" \u2014 this can't be undone."
        confirmText: "Delete"
        destructive: true
        onConfirmed: { confirm.shown = false; view.model.deleteNote() }
        onCancelled: confirm.shown = false
    }
}
