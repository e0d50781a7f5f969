// A menu as wide as its widest row (at least 200), in the theme's colours. While the pointer
// rests on a disabled ShellMenuItem, its reason shows as a tooltip.
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Shell

Menu {
    id: menu
    // The disabled row under the pointer that says why it is disabled.
    property ShellMenuItem explained: null

    function explain(item: Item) {
        const row = item as ShellMenuItem
        menu.explained = row && !row.enabled && row.reason !== "" ? row : null
    }

    width: {
        let widest = 200
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item) widest = Math.max(widest, item.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }
    topPadding: 4
    bottomPadding: 4
    leftPadding: 4
    rightPadding: 4
    onClosed: menu.explained = null

    background: Rectangle {
        implicitWidth: 200
        radius: 6
        color: Theme.controlBackground
        border.width: 0.5
        border.color: Theme.separator
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: menu.currentIndex
        ScrollIndicator.vertical: ScrollIndicator {}
        HoverHandler {
            onPointChanged: {
                const list = parent as ListView
                if (list) menu.explain(list.itemAt(point.position.x + list.contentX, point.position.y + list.contentY))
            }
            onHoveredChanged: if (!hovered) menu.explain(null)
        }
    }

    ToolTip {
        objectName: "menuReason"
        parent: menu.explained
        // Beside the row, clear of the rows around it.
        x: menu.explained ? menu.explained.width + menu.rightPadding + 4 : 0
        y: 0
        visible: menu.explained !== null
        delay: 400
        text: menu.explained ? menu.explained.reason : ""
    }
}
