// A mini progress indicator for a line of text.
import QtQuick
import QtQuick.Controls

BusyIndicator {
    width: 12; height: 12
    running: visible
}
