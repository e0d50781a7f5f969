// Section label: 10 pt semibold, tertiary label colour, upper case, kerning 0.4; a header.
import QtQuick
import Mivo.Design

Text {
    property string title
    text: title
    font.family: Theme.fontFamily
    font.pixelSize: 10
    font.weight: Font.DemiBold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: 0.4
    color: Theme.tertiaryLabel
    Accessible.role: Accessible.Heading
    Accessible.name: title
}
