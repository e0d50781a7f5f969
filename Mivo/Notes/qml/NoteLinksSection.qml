// The links of a note's context: "Links · <count>", then one chip per resolved link (its symbol
// in its tone and its title; a note's or a save's opens on click) up to the view model's bound
// and the number of the others, or the hint.
import QtQuick
import Mivo.Design
import Mivo.Notes

Column {
    id: section
    objectName: "linksSection"
    required property NoteEditorViewModel model
    spacing: 8
    Text { text: "Links \u00b7 " + Theme.countText(section.model.linkCount); font: Theme.font(11, Font.DemiBold); color: Theme.secondaryLabel; Accessible.role: Accessible.Heading }
    Text {
        visible: section.model.linkCount === 0
        width: section.width
        text: "Type `@` for a saved item, or `[[` for any note link."
        textFormat: Text.MarkdownText
        font: Theme.font(11); color: Theme.tertiaryLabel; wrapMode: Text.Wrap
    }
    Flow {
        width: section.width
        spacing: 6
        Repeater {
            model: section.model.shownLinks
            Rectangle {
                id: chip
                required property var modelData
                // In the section's flow.
                readonly property NoteLinksSection host: parent?.parent as NoteLinksSection
                width: chipRow.implicitWidth + 16; height: chipRow.implicitHeight + 8
                radius: 4
                color: Theme.unemphasizedSelectedTextBackground
                border.color: Theme.separator; border.width: Theme.outlineWidth
                Accessible.role: Accessible.Button
                Accessible.name: "Open " + chip.modelData.title
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 5
                    MivoSymbol { name: chip.modelData.symbol; size: 10; weight: Font.Medium; color: Theme.toneColor(chip.modelData.tone); anchors.verticalCenter: parent.verticalCenter }
                    Text { text: chip.modelData.title; font: Theme.font(11, Font.Medium); color: Theme.label; textFormat: Text.PlainText }
                }
                MivoToolTip { text: "Open " + chip.modelData.title; active: chipArea.containsMouse }
                MouseArea { id: chipArea; anchors.fill: parent; hoverEnabled: true; onClicked: chip.host?.model.openResolvedLink(chip.modelData.id) }
            }
        }
        Text {
            objectName: "moreLinks"
            visible: section.model.linkCount > section.model.shownLinks.length
            height: 22
            verticalAlignment: Text.AlignVCenter
            text: "and " + Theme.countText(section.model.linkCount - section.model.shownLinks.length) + " more"
            font: Theme.font(11); color: Theme.tertiaryLabel
        }
    }
}
