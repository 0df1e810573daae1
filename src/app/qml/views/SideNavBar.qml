import QtQuick
import Quorvel

// The fixed side bar: icon, the five tabs, the contact links.
Rectangle {
    id: root
    property int selectedIndex: 0
    property string websiteUrl: ""
    property string supportEmail: ""
    signal selected(int index)

    readonly property var entries: [
        { label: "资料库", icon: "library" },
        { label: "复习", icon: "replay" },
        { label: "统计", icon: "bar_chart" },
        { label: "同步", icon: "cloud" },
        { label: "设置", icon: "settings" }
    ]
    function hostOf(url) { return String(url).replace(/^[a-z]+:\/\//i, "").replace(/\/.*$/, "") }
    function openLink(url) { if (url) Qt.openUrlExternally(url) }  // nothing happens when it cannot open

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
        Flickable {
            id: entriesArea
            width: parent.width
            height: parent.height - 184 - contact.height
            contentHeight: entryColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: entryColumn
                x: 12
                width: parent.width - 24
                spacing: 4
                Repeater {
                    model: root.entries
                    NavItem {
                        objectName: "navItem" + index
                        label: modelData.label
                        iconName: modelData.icon
                        selected: index === root.selectedIndex
                        onActivated: root.selected(index)
                    }
                }
            }
        }
        Column {
            id: contact
            width: parent.width
            spacing: 8
            bottomPadding: 16
            Rectangle { width: parent.width - 24; x: 12; height: 1; color: AppTheme.border }
            Repeater {
                model: [
                    { icon: "globe", text: root.hostOf(root.websiteUrl), url: root.websiteUrl, tint: AppTheme.primary },
                    { icon: "mail", text: root.supportEmail, url: root.supportEmail ? "mailto:" + root.supportEmail : "",
                      tint: AppTheme.textSecondary }
                ]
                Item {
                    width: contact.width
                    height: 28
                    Row {
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        AppIcon { name: modelData.icon; tint: modelData.tint; size: 16; anchors.verticalCenter: parent.verticalCenter }
                        AppText { textStyle: "caption"; text: modelData.text; color: modelData.tint
                                  width: contact.width - 52; elide: Text.ElideRight; wrapMode: Text.NoWrap
                                  font.underline: linkMouse.containsMouse; anchors.verticalCenter: parent.verticalCenter }
                    }
                    MouseArea {
                        id: linkMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: AppTheme.pointingHandCursor
                        onClicked: root.openLink(modelData.url)
                    }
                }
            }
        }
    }
}
