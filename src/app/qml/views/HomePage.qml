import QtQuick
import Quorvel

// The home screen: the frame with the five tabs.
DesktopScaffold {
    objectName: "homePage"
}
