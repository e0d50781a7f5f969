// The popover's last row: open the main window, open its settings, quit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Mivo.Design
import Mivo.Capture

RowLayout {
    spacing: 14
    component FooterButton: AbstractButton {
        id: footerButton
        hoverEnabled: true  // for its help, whatever the platform's hover effects
        property string symbol
        property string tip
        MivoToolTip { text: footerButton.tip; active: footerButton.hovered }
        Accessible.name: text
        contentItem: Row {
            spacing: 4
            MivoSymbol { anchors.verticalCenter: parent.verticalCenter; name: footerButton.symbol; size: 11; visible: footerButton.symbol.length > 0 }
            Text { anchors.verticalCenter: parent.verticalCenter; text: footerButton.text; font: Theme.font(11); color: footerButton.down ? Theme.label : Theme.secondaryLabel }
        }
    }
    FooterButton { objectName: "menuBarOpen"; text: "Open Mivo"; symbol: "arrow.up.forward.app"; tip: "Open the main Mivo window."; onClicked: TrayPopover.openMivo() }
    FooterButton { objectName: "menuBarSettings"; text: "Settings"; symbol: "gearshape"; tip: "Open Settings in the main Mivo window."; onClicked: TrayPopover.openSettings() }
    Item { Layout.fillWidth: true }
    FooterButton { objectName: "menuBarQuit"; text: "Quit"; tip: "Quit Mivo."; onClicked: TrayPopover.quit() }
}
