import QtQuick
import Quorvel

// The player screen is not built yet: its place says so; back returns to the list.
PlaceholderPage {
    objectName: "playerPage"
    property string audioFileId
    property real initialPosition: -1
    title: "播放器"
}
