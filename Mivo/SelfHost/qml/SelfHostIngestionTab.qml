// The Ingestion tab: the tools that pull video, captions and transcripts behind saved links, and
// the sign-ins they use.
import QtQuick
import Mivo.Design

SettingsGroup {
    title: "Ingestion"
    SettingsNote { objectName: "unavailableNote"; text: "Ingestion tools are not available yet." }
}
