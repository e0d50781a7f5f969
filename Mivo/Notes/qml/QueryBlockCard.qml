// The card of one query block: "QUERY", the query on one line and its total (or a warning) above
// the result, which is a table, a list or a count; its rows open their note or save.
import QtQuick
import Mivo.Design

Rectangle {
    id: card
    required property int index
    required property string summary
    required property bool failed
    required property string message
    required property var shape
    required property var total
    required property var columns
    required property var resultRows
    signal openRow(int row)
    readonly property var rows: card.resultRows ?? []
    readonly property var heads: card.columns ?? []
    readonly property real contentWidth: card.width - 24
    // The table's columns share its width.
    readonly property real cellWidth: (card.contentWidth - 16) / Math.max(1, card.heads.length)
    function spaced(size: real, weight: int, mono: bool, spacing: real): font {
        const f = Theme.font(size, weight, mono)
        f.letterSpacing = spacing
        return f
    }
    implicitHeight: body.implicitHeight + 24
    radius: 8
    color: Theme.textBackground
    border.color: Theme.outline; border.width: Theme.outlineWidth
    Accessible.role: Accessible.Grouping
    Accessible.name: "Query " + card.summary

    Column {
        id: body
        x: 12; y: 12
        width: card.width - 24
        spacing: 8
        Row {
            width: body.width
            spacing: 6
            MivoSymbol { id: glyph; name: "sparkle.magnifyingglass"; size: 10; weight: Font.DemiBold; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
            Text { id: word; text: "QUERY"; font: card.spaced(10, Font.DemiBold, false, 0.4); color: Theme.tertiaryLabel; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "querySummary"
                width: body.width - glyph.width - word.width - end.width - 24
                text: card.summary
                font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel
                elide: Text.ElideMiddle; maximumLineCount: 1; textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                id: end
                width: Math.max(totalText.implicitWidth, warning.implicitWidth); height: totalText.implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                Text { id: totalText; objectName: "queryTotal"; visible: !card.failed; anchors.right: parent.right; text: Theme.countText(card.total ?? 0); font: Theme.font(10, Font.Normal, true); color: Theme.tertiaryLabel }
                MivoSymbol { id: warning; visible: card.failed; anchors.right: parent.right; name: "exclamationmark.triangle.fill"; size: 10; weight: Font.Normal; color: Theme.systemOrange }
            }
        }
        Text {
            objectName: "queryFailure"
            visible: card.failed
            width: body.width
            topPadding: 2
            text: card.message
            font: Theme.font(11); color: Theme.systemOrange
            wrapMode: Text.Wrap; textFormat: Text.PlainText
        }
        Row {
            visible: !card.failed && card.shape === "count"
            spacing: 8
            topPadding: 4; bottomPadding: 4
            DoviroText { id: countText; objectName: "queryCount"; text: Theme.countText(card.total ?? 0); font: Theme.font(28, Font.Bold); kerning: -0.3 }
            Text { objectName: "queryCountWord"; text: card.total === 1 ? "result" : "results"; font: Theme.font(11); color: Theme.tertiaryLabel; anchors.baseline: countText.baseline }
        }
        Text {
            objectName: "queryNoMatches"
            visible: !card.failed && card.shape !== "count" && card.rows.length === 0
            topPadding: card.shape === "table" ? 8 : 0; bottomPadding: card.shape === "table" ? 8 : 0
            text: "No matches."
            font: Theme.font(11); color: Theme.tertiaryLabel
        }
        Column {
            visible: !card.failed && card.shape === "list" && card.rows.length > 0
            width: body.width
            spacing: 1
            Repeater {
                model: card.shape === "list" ? card.rows : []
                QueryHoverRow {
                    id: listRow
                    required property var modelData
                    required property int index
                    // In the card's body.
                    readonly property QueryBlockCard host: parent?.parent?.parent as QueryBlockCard
                    width: listRow.host?.contentWidth ?? 0
                    objectName: "queryRow"
                    title: listRow.modelData.title
                    onActivated: listRow.host?.openRow(listRow.index)
                    Row {
                        spacing: 8
                        MivoSymbol { name: listRow.modelData.kind === "bookmark" ? "bookmark" : "doc.text"; size: 10; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                        Text { width: listRow.width - 40; text: listRow.modelData.title; font: Theme.font(12); color: Theme.label; elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText }
                    }
                }
            }
        }
        Column {
            id: table
            visible: !card.failed && card.shape === "table" && card.rows.length > 0
            width: body.width
            Row {
                x: 4
                topPadding: 4; bottomPadding: 4
                Repeater {
                    model: card.shape === "table" ? card.heads : []
                    Text {
                        id: head
                        required property string modelData
                        // In the card's table.
                        readonly property QueryBlockCard host: parent?.parent?.parent?.parent as QueryBlockCard
                        width: head.host?.cellWidth ?? 0
                        text: head.modelData
                        font: head.host?.spaced(9, Font.DemiBold, true, 0.3) ?? Theme.font(9)
                        color: Theme.tertiaryLabel; elide: Text.ElideRight; textFormat: Text.PlainText
                    }
                }
            }
            Rectangle { width: table.width; height: Theme.outlineWidth; color: Theme.separator }
            Repeater {
                model: card.shape === "table" ? card.rows : []
                Column {
                    id: tableRow
                    required property var modelData
                    required property int index
                    // In the card's body.
                    readonly property QueryBlockCard host: parent?.parent?.parent as QueryBlockCard
                    width: tableRow.host?.contentWidth ?? 0
                    QueryHoverRow {
                        objectName: "queryRow"
                        width: tableRow.width
                        title: tableRow.modelData.title
                        kind: tableRow.modelData.kind
                        cellWidth: tableRow.host?.cellWidth ?? 0
                        onActivated: tableRow.host?.openRow(tableRow.index)
                        Row {
                            Repeater {
                                model: tableRow.modelData.cells
                                Row {
                                    id: cell
                                    required property string modelData
                                    required property int index
                                    // In the row's content.
                                    readonly property QueryHoverRow hover: parent?.parent?.parent as QueryHoverRow
                                    width: cell.hover?.cellWidth ?? 0
                                    spacing: 4
                                    MivoSymbol { visible: cell.index === 0; name: cell.hover?.kind === "bookmark" ? "bookmark" : "doc.text"; size: 10; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        width: cell.width - (cell.index === 0 ? 18 : 4)
                                        text: cell.modelData
                                        font: Theme.font(11)
                                        color: cell.index === 0 ? Theme.label : Theme.secondaryLabel
                                        elide: Text.ElideRight; maximumLineCount: 1; textFormat: Text.PlainText
                                    }
                                }
                            }
                        }
                    }
                    Rectangle { width: tableRow.width; height: Theme.outlineWidth; color: Theme.separator }
                }
            }
        }
    }
}
