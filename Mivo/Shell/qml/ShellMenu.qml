// A menu as wide as its widest row (at least 200), in the theme's colours.
import QtQuick
import QtQuick.Controls
import Mivo.Design

Menu {
    id: menu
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

    background: Rectangle {
        implicitWidth: 200
        radius: 6
        color: Theme.controlBackground
        border.width: Theme.outlineWidth
        border.color: Theme.separator
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: menu.currentIndex
        ScrollIndicator.vertical: ScrollIndicator {}
    }
}
