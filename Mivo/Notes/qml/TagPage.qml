// The page of one tag (the window's chosen tag): every note and save that carries it, a click
// opening it, and "Generate MOC" for a Map of Content note of them.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Data
import Mivo.Notes

Rectangle {
    id: page
    readonly property TagPageModel tagPage: Notes.tagPage
    color: Theme.textBackground
    Binding { target: page.tagPage; property: "tag"; value: WindowNavigation.tagName }

    Column {
        anchors.fill: parent
        MivoScreenHeader {
            id: header
            width: parent.width
            title: "#" + page.tagPage.tag
            subtitle: "Notes and saves with this tag"
            icon: "number"
            count: page.tagPage.total
            Button {
                id: generateButton
                hoverEnabled: true  // for its help, whatever the platform's hover effects
                objectName: "generateMOC"
                visible: Notes.tagPage.canGenerate || Notes.tagPage.generating
                enabled: page.tagPage.canGenerate
                text: page.tagPage.generating ? "Mapping\u2026" : "Generate MOC"
                font: Theme.font(11, Font.Medium)
                Accessible.name: page.tagPage.generating ? "Generating Map of Content" : "Generate Map of Content"
                MivoToolTip { text: "Ask Mivo to organize these into a Map of Content"; active: generateButton.hovered }
                onClicked: page.tagPage.generate()
            }
        }
        MivoStateRow {
            id: errorRow
            visible: page.tagPage.mocError !== ""
            height: visible ? implicitHeight : 0
            width: parent.width
            title: "Map of Content was not created"
            message: page.tagPage.mocError
            icon: "exclamationmark.triangle"
            tone: StatusTone.Warning
            NoteIconButton { symbol: "xmark"; label: "Dismiss error"; onClicked: page.tagPage.dismissError() }
        }
        ScrollView {
            width: parent.width
            height: page.height - header.height - errorRow.height
            contentWidth: availableWidth
            Column {
                x: 16; width: page.width - 32
                topPadding: 16; bottomPadding: 16
                spacing: 16
                TagPageSection {
                    objectName: "taggedNotes"
                    visible: page.tagPage.notes.length > 0
                    width: parent.width
                    icon: "doc.text"; title: "NOTES"; count: page.tagPage.notes.length
                    Repeater {
                        model: page.tagPage.notes
                        TagPageRow {
                            required property var modelData
                            width: parent?.width ?? 0
                            icon: modelData.icon; title: modelData.title; detail: modelData.snippet
                            trailing: Qt.formatDate(new Date(modelData.updatedAt * 1000), "MMM d, yyyy")
                            accessibleValue: modelData.accessibleValue
                            onClicked: Notes.open(modelData.id)
                        }
                    }
                }
                TagPageSection {
                    objectName: "taggedSaves"
                    visible: page.tagPage.saves.length > 0
                    width: parent.width
                    icon: "bookmark"; title: "BOOKMARKS"; count: page.tagPage.saves.length
                    Repeater {
                        model: page.tagPage.saves
                        TagPageRow {
                            required property var modelData
                            width: parent?.width ?? 0
                            icon: modelData.icon; title: modelData.title; detail: modelData.source
                            onClicked: Notes.openSave(modelData.id)
                        }
                    }
                }
                MivoStateRow {
                    objectName: "tagPageEmpty"
                    visible: page.tagPage.total === 0
                    width: parent.width
                    title: page.tagPage.emptyTitle
                    message: page.tagPage.emptyMessage
                    icon: page.tagPage.emptySymbol
                    tone: page.tagPage.emptyIsFailure ? StatusTone.Warning : StatusTone.Neutral
                }
            }
        }
    }
}
