// The semantic colours and metrics the library views draw with, in light or dark appearance.
import QtQuick

QtObject {
    property bool dark: false
    readonly property color label: dark ? "#f5f5f7" : "#1d1d1f"
    readonly property color secondaryLabel: dark ? "#a1a1a6" : "#6e6e73"
    readonly property color tertiaryLabel: dark ? "#6e6e73" : "#a1a1a6"
    readonly property color quaternaryLabel: dark ? "#48484a" : "#c7c7cc"
    readonly property color separator: dark ? "#38383a" : "#dcdce0"
    readonly property color controlBackground: dark ? "#2c2c2e" : "#ffffff"
    readonly property color textBackground: dark ? "#1e1e1e" : "#ffffff"
    readonly property color windowBackground: dark ? "#161617" : "#f5f5f7"
    readonly property color unemphasizedSelection: dark ? "#3a3a3c" : "#e6e6eb"
    readonly property color accentBlue: dark ? "#4c8dff" : "#2f6fed"
    readonly property color systemGreen: dark ? "#30d158" : "#34c759"
    readonly property color systemRed: dark ? "#ff453a" : "#ff3b30"
    readonly property color thumbnailTop: dark ? "#2a2f3a" : "#eef1f8"
    readonly property color thumbnailBottom: dark ? "#232834" : "#dfe5f2"
    readonly property string fontFamily: "DejaVu Sans"

    function chipDotColor(role) {
        switch (role) {
        case "accent": return accentBlue
        case "green": return systemGreen
        case "textBackground": return textBackground
        default: return unemphasizedSelection
        }
    }
}
