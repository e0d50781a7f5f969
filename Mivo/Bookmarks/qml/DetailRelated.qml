// Related saves as a two-column grid of cards; picking one goes to the page's model.
import QtQuick

Column {
    id: root
    required property var model
    readonly property var related: model.page.related || ({})
    width: parent ? parent.width : 600
    spacing: 8

    DetailSectionHeader { title: "Related bookmarks"; icon: "arrow.triangle.branch" }
    Row {
        width: parent.width
        spacing: 6
        Repeater {
            // Each column's picks with the page that opens them.
            model: [root.related.left || [], root.related.right || []]
                   .map((picks) => picks.map((pick) => ({ pick, page: root.model })))
            Column {
                id: relatedColumn
                required property var modelData
                width: (parent.width - 6) / 2
                spacing: 6
                Repeater {
                    model: relatedColumn.modelData
                    RelatedCardButton {
                        id: relatedCard
                        required property var modelData
                        objectName: "related-" + modelData.pick.title
                        item: modelData.pick
                        onClicked: relatedCard.modelData.page.selectRelated(relatedCard.modelData.pick.id)
                    }
                }
            }
        }
    }
}
