import QtQuick
import Quorvel

// The fixed side bar: icon, the five tabs, the contact links.
Rectangle {
    id: root
    property int selectedIndex: 0
    property string websiteUrl: ""
    property string supportEmail: ""
    signal selected(int index)
    // A contact link was clicked (web site or "mailto:"); the root opens it.
    signal linkActivated(string url)

    readonly property var entries: [
        { label: "资料库", icon: "library" },
        { label: "复习", icon: "replay" },
        { label: "统计", icon: "bar_chart" },
        { label: "同步", icon: "cloud" },
        { label: "设置", icon: "settings" }
    ]
    function hostOf(url) { return String(url).replace(/^[a-z]+:\/\//i, "").replace(/\/.*$/, "") }

    component ContactLink: Item {
        id: link
        objectName: "contact:" + icon
        property string icon
        property string text
        property string url
        property color tint
        width: contact.width
        height: 28
        // A link named by what it shows; pressing it does what a click does, and so do
        // Space and Enter once Tab has reached it.
        activeFocusOnTab: url !== ""
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.focusable: url !== ""
        Accessible.onPressAction: activate()
        Keys.onReturnPressed: activate()
        Keys.onEnterPressed: activate()
        Keys.onSpacePressed: activate()
        function activate() { if (link.url) root.linkActivated(link.url) }
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            radius: 6
            color: "transparent"
            border.width: link.activeFocus ? 2 : 0
            border.color: AppTheme.secondary
        }
        Row {
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppIcon { name: link.icon; tint: link.tint; size: 16; anchors.verticalCenter: parent.verticalCenter }
            AppText { textStyle: "caption"; text: link.text; color: link.tint; Accessible.ignored: true
                      width: contact.width - 52; elide: Text.ElideRight; wrapMode: Text.NoWrap
                      font.underline: linkMouse.containsMouse; anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea {
            id: linkMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.pointingHandCursor
            onClicked: link.activate()
        }
    }

    width: 200
    color: AppTheme.surface
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: AppTheme.border }

    Column {
        anchors.fill: parent
        anchors.rightMargin: 1
        Item {
            width: parent.width
            height: 184
            Rectangle {
                anchors.centerIn: parent
                width: 160; height: 160; radius: 16
                clip: true
                color: "transparent"
                Image {
                    objectName: "appIcon"
                    anchors.fill: parent
                    source: "qrc:/images/app_icon.png"
                    asynchronous: true   // decoded off the UI thread: the first frame does not wait
                    sourceSize.width: 320
                    sourceSize.height: 320
                    smooth: true
                }
            }
        }
        // Five entries always fit: the window is never shorter than 600.
        Column {
            id: entryColumn
            Accessible.role: Accessible.PageTabList
            Accessible.name: "主导航"
            x: 12
            width: parent.width - 24
            height: parent.height - 184 - contact.height
            spacing: 4
            // Declared one by one rather than repeated from a model: no delegate model
            // to build before the first frame.
            NavItem { objectName: "navItem0"; label: root.entries[0].label; iconName: root.entries[0].icon
                      selected: root.selectedIndex === 0; onActivated: root.selected(0) }
            NavItem { objectName: "navItem1"; label: root.entries[1].label; iconName: root.entries[1].icon
                      selected: root.selectedIndex === 1; onActivated: root.selected(1) }
            NavItem { objectName: "navItem2"; label: root.entries[2].label; iconName: root.entries[2].icon
                      selected: root.selectedIndex === 2; onActivated: root.selected(2) }
            NavItem { objectName: "navItem3"; label: root.entries[3].label; iconName: root.entries[3].icon
                      selected: root.selectedIndex === 3; onActivated: root.selected(3) }
            NavItem { objectName: "navItem4"; label: root.entries[4].label; iconName: root.entries[4].icon
                      selected: root.selectedIndex === 4; onActivated: root.selected(4) }
        }
        Column {
            id: contact
            width: parent.width
            spacing: 8
            bottomPadding: 16
            Rectangle { width: parent.width - 24; x: 12; height: 1; color: AppTheme.border }
            ContactLink { icon: "globe"; text: root.hostOf(root.websiteUrl); url: root.websiteUrl; tint: AppTheme.primary }
            ContactLink { icon: "mail"; text: root.supportEmail; url: root.supportEmail ? "mailto:" + root.supportEmail : ""
                          tint: AppTheme.textSecondary }
        }
    }
}
