import QtQuick

// A stack of screens, only the top one shown. Lighter than the Controls StackView (whose
// module would otherwise load before the first frame): pages are created from their URL
// and destroyed when popped; a pushed page slides in unless asked to appear at once.
Item {
    id: root
    readonly property int depth: pages.length
    readonly property Item currentItem: pages.length > 0 ? pages[pages.length - 1] : null
    property var pages: []
    property var components: ({})

    function componentFor(url) {
        const key = String(url)
        let c = components[key]
        if (!c) {
            c = Qt.createComponent(url)
            if (c.status === Component.Error) {
                console.warn("[PageStack]", c.errorString())
                return null
            }
            components[key] = c
        }
        return c
    }

    function push(url, properties, immediate) {
        const c = componentFor(url)
        if (!c) return null
        const page = c.createObject(root, Object.assign({ width: root.width, height: root.height }, properties || {}))
        if (!page) return null
        page.width = Qt.binding(() => root.width)
        page.height = Qt.binding(() => root.height)
        if (currentItem) currentItem.visible = false
        pages = pages.concat([page])
        if (!immediate) enter.createObject(root, { target: page }).start()
        return page
    }

    function pop() {
        if (pages.length === 0) return
        const page = pages[pages.length - 1]
        pages = pages.slice(0, pages.length - 1)
        if (currentItem) currentItem.visible = true
        page.destroy()
    }

    function clear() {
        const old = pages
        pages = []
        for (let i = 0; i < old.length; ++i) old[i].destroy()
    }

    Component {
        id: enter
        ParallelAnimation {
            id: anim
            property Item target
            onFinished: anim.destroy()
            NumberAnimation { target: anim.target; property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
            NumberAnimation { target: anim.target; property: "x"; from: 24; to: 0; duration: 160; easing.type: Easing.OutCubic }
        }
    }
}
