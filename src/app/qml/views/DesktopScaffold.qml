import QtQuick
import Quorvel

// Side bar plus the selected tab's page stack. Switching tabs rebuilds the screens from
// the stack; screens pushed with pushScreen() (player, login) live above the stack and
// are gone after a switch.
Item {
    id: root
    required property var navigation
    property string websiteUrl: ""
    property string supportEmail: ""
    readonly property alias stackView: stack
    signal linkActivated(string url)
    // False while the data is still loading: the screens wait for it.
    property bool ready: true

    function pushScreen(url, properties) { stack.push(url, properties || {}) }
    function back() {
        // A page with something of its own open (the player's sentence detail) closes that first.
        const page = stack.currentItem
        if (page && typeof page.handleBack === "function" && page.handleBack()) return true
        if (stack.depth > navigation.depth) { stack.pop(); return true }
        return navigation.back()
    }

    property int shownTab: -1
    property int shownDepth: 0
    function sync() {
        if (!ready) return
        const pages = navigation.currentStack
        if (shownTab === navigation.currentIndex && pages.length === shownDepth + 1) {
            stack.push(pages[pages.length - 1].url, pages[pages.length - 1].properties)
        } else if (shownTab === navigation.currentIndex && pages.length === shownDepth - 1
                   && stack.depth === shownDepth) {
            stack.pop()
        } else {
            const items = pages.map(p => ({ item: p.url, properties: p.properties }))
            stack.clear()
            for (let i = 0; i < items.length; ++i)
                stack.push(items[i].item, items[i].properties, true)
        }
        shownTab = navigation.currentIndex
        shownDepth = pages.length
    }
    // While the data loads, the current tab's screen is compiled ahead (asynchronously,
    // between frames), so that only building it is left once the data is in. Not before
    // the first frame: that comes first.
    property var warmScreen: null
    Component.onCompleted: sync()
    Connections {
        target: root.Window.window
        enabled: !root.ready && root.warmScreen === null
        function onFrameSwapped() {
            const pages = root.navigation.currentStack
            if (pages.length > 0)
                root.warmScreen = Qt.createComponent(pages[pages.length - 1].url, Component.Asynchronous)
        }
    }
    onReadyChanged: sync()
    Connections { target: root.navigation; function onStackChanged() { root.sync() } }

    SideNavBar {
        id: sideBar
        objectName: "sideNavBar"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        selectedIndex: root.navigation.currentIndex
        websiteUrl: root.websiteUrl
        supportEmail: root.supportEmail
        onSelected: index => root.navigation.switchToTab(index)
        onLinkActivated: url => root.linkActivated(url)
    }
    Rectangle {
        anchors.left: sideBar.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: AppTheme.background
        PageStack {
            id: stack
            objectName: "contentStack"
            anchors.fill: parent
        }
        // A long load (a large library) says what is going on; a short one shows nothing.
        Timer { id: loadingDelay; interval: 300; running: !root.ready }
        Loader {
            objectName: "loadingNote"
            anchors.centerIn: parent
            active: !root.ready && !loadingDelay.running
            sourceComponent: Column {
                spacing: 12
                Spinner { anchors.horizontalCenter: parent.horizontalCenter }
                AppText { textStyle: "bodySecondary"; text: "正在打开资料库…" }
            }
        }
    }
    Shortcut { sequences: [StandardKey.Back, "Esc"]; onActivated: root.back() }
}
