import QtQuick
import QtTest
import Quorvel
import QuorvelTesting

Item {
    id: root
    width: 1200
    height: 700

    Component {
        id: pageComponent
        Rectangle { property string title; objectName: "page:" + title }
    }
    Component { id: navComponent; NavigationController {} }
    Component { id: spyComponent; SignalSpy {} }
    Component {
        id: scaffoldComponent
        DesktopScaffold { anchors.fill: parent }
    }
    Component { id: dialogComponent; ConfirmDialog {} }
    Component {
        id: contentComponent
        DesktopPageContent { height: 100 }
    }

    TestCase {
        name: "Frame"
        when: windowShown

        function makeScaffold() {
            const nav = createTemporaryObject(navComponent, root)
            const url = Qt.resolvedUrl("FramePage.qml")
            nav.setUniformRootPages(url)
            const s = createTemporaryObject(scaffoldComponent, root, { navigation: nav })
            return { nav: nav, scaffold: s }
        }

        function test_backOnATabRootDoesNothing() {
            const f = makeScaffold()
            compare(f.nav.depth, 1)
            verify(!f.scaffold.back())
            compare(f.nav.depth, 1)
            compare(f.scaffold.stackView.depth, 1)
        }

        function test_subPageSurvivesATabSwitch() {
            const f = makeScaffold()
            f.nav.pushSubPage(Qt.resolvedUrl("FramePage.qml"), { title: "文件列表" })
            tryCompare(f.scaffold.stackView, "depth", 2)
            f.scaffold.pushScreen(Qt.resolvedUrl("FramePage.qml"), { title: "播放器" })
            tryCompare(f.scaffold.stackView, "depth", 3)
            f.nav.switchToTab(2)
            tryCompare(f.scaffold.stackView, "depth", 1)
            compare(f.scaffold.stackView.currentItem.title, "统计")
            f.nav.switchToTab(0)
            tryCompare(f.scaffold.stackView, "depth", 2)
            compare(f.scaffold.stackView.currentItem.title, "文件列表")  // the player is gone
            verify(f.scaffold.back())
            tryCompare(f.scaffold.stackView, "depth", 1)
            compare(f.scaffold.stackView.currentItem.title, "资料库")
        }

        function test_sameTabAgainKeepsTheSubPage() {
            const f = makeScaffold()
            f.nav.pushSubPage(Qt.resolvedUrl("FramePage.qml"), { title: "设备管理" })
            tryCompare(f.scaffold.stackView, "depth", 2)
            mouseClick(findChild(f.scaffold, "navItem0"))
            compare(f.nav.depth, 2)
            mouseClick(findChild(f.scaffold, "navItem3"))
            compare(f.nav.currentIndex, 3)
        }

        function test_contactLinksGoToTheRoot() {
            const nav = createTemporaryObject(navComponent, root)
            nav.setUniformRootPages(Qt.resolvedUrl("FramePage.qml"))
            const s = createTemporaryObject(scaffoldComponent, root,
                                            { navigation: nav, websiteUrl: "https://quorvel.example/",
                                              supportEmail: "help@quorvel.example" })
            const spy = createTemporaryObject(spyComponent, root, { target: s, signalName: "linkActivated" })
            waitForRendering(s)   // the side bar's columns are laid out
            mouseClick(findChild(s, "contact:globe"))
            mouseClick(findChild(s, "contact:mail"))
            compare(spy.count, 2)
            compare(spy.signalArguments[0][0], "https://quorvel.example/")
            compare(spy.signalArguments[1][0], "mailto:help@quorvel.example")
        }

        // Tab walks the side bar top to bottom; Space and Enter select the focused tab;
        // a tab's Press action selects it too.
        function test_keyboardWalksTheSideBar() {
            const nav = createTemporaryObject(navComponent, root)
            nav.setUniformRootPages(Qt.resolvedUrl("FramePage.qml"))
            const s = createTemporaryObject(scaffoldComponent, root,
                                            { navigation: nav, websiteUrl: "https://quorvel.example/",
                                              supportEmail: "help@quorvel.example" })
            waitForRendering(s)
            const spy = createTemporaryObject(spyComponent, root, { target: s, signalName: "linkActivated" })
            const seen = []
            for (let i = 0; i < 7; ++i) {
                keyClick(Qt.Key_Tab)
                seen.push(s.Window.activeFocusItem ? s.Window.activeFocusItem.objectName : "")
            }
            compare(seen, ["navItem0", "navItem1", "navItem2", "navItem3", "navItem4", "contact:globe", "contact:mail"])
            keyClick(Qt.Key_Return)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "mailto:help@quorvel.example")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            compare(s.Window.activeFocusItem.objectName, "navItem4")
            keyClick(Qt.Key_Space)
            compare(nav.currentIndex, 4)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Enter)
            compare(nav.currentIndex, 3)
            const tab1 = findChild(s, "navItem1")
            verify(!tab1.selected)
            tab1.Accessible.pressAction()
            compare(nav.currentIndex, 1)
            verify(tab1.selected)
        }

        // Esc belongs to an open dialog first: it closes the dialog and leaves the page
        // stack alone; with no dialog it goes back.
        function test_escapeClosesTheDialogBeforeGoingBack() {
            const f = makeScaffold()
            f.nav.pushSubPage(Qt.resolvedUrl("FramePage.qml"), { title: "文件列表" })
            tryCompare(f.scaffold.stackView, "depth", 2)
            const d = createTemporaryObject(dialogComponent, root)
            const results = []
            d.finished.connect(r => results.push(r))
            d.open2("删除文件夹", "确定吗？", "删除", "取消", true)
            tryCompare(d, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(d, "visible", false)
            compare(results, [undefined])
            compare(f.nav.depth, 2)
            keyClick(Qt.Key_Escape)
            tryCompare(f.scaffold.stackView, "depth", 1)
            compare(f.nav.depth, 1)
        }

        function test_screensWaitForTheData() {
            const nav = createTemporaryObject(navComponent, root)
            nav.setUniformRootPages(Qt.resolvedUrl("FramePage.qml"))
            nav.pushSubPage(Qt.resolvedUrl("FramePage.qml"), { title: "文件列表" })
            const s = createTemporaryObject(scaffoldComponent, root, { navigation: nav, ready: false })
            const note = findChild(s, "loadingNote")
            compare(s.stackView.depth, 0)
            verify(!note.active)                      // a short load shows nothing
            tryCompare(note, "active", true, 2000)    // a long one says what is going on
            s.ready = true
            compare(s.stackView.depth, 2)             // the stack as navigation holds it
            compare(s.stackView.currentItem.title, "文件列表")
            verify(!note.active)
        }

        function test_contentWidthRule_data() {
            return [
                { tag: "700 fills", width: 700, expectedWidth: 700, expectedX: 0 },
                { tag: "701 centres", width: 701, expectedWidth: 700, expectedX: 0.5 },
                { tag: "1000 centres", width: 1000, expectedWidth: 700, expectedX: 150 },
                { tag: "500 fills", width: 500, expectedWidth: 500, expectedX: 0 }
            ]
        }
        function test_contentWidthRule(data) {
            const c = createTemporaryObject(contentComponent, root, { width: data.width })
            const holder = findChild(c, "contentHolder")
            compare(holder.width, data.expectedWidth)
            compare(holder.x, data.expectedX)
        }

        function findChild(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findChild(kids[i], name)
                if (found) return found
            }
            if (item.contentItem && item.contentItem !== item) return findChild(item.contentItem, name)
            return null
        }
    }
}
