import QtQuick

// A stack of screens, only the top one shown. Lighter than the Controls StackView (whose
// module would otherwise load before the first frame): pages are created from their URL
// inside a holder that fills the stack, and destroyed with it when popped; a pushed page
// slides in unless asked to appear at once.
Item {
    id: root
    readonly property int depth: holders.length
    readonly property Item currentItem: holders.length > 0 ? holders[holders.length - 1].page : null
    property var holders: []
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
        const holder = holderComponent.createObject(root)
        const page = c.createObject(holder, properties || {})
        if (!page) {
            holder.destroy()
            return null
        }
        page.anchors.fill = holder
        holder.page = page
        if (holders.length > 0) holders[holders.length - 1].visible = false
        holders = holders.concat([holder])
        if (!immediate) holder.enter.start()
        return page
    }

    function pop() {
        if (holders.length === 0) return
        const holder = holders[holders.length - 1]
        holders = holders.slice(0, holders.length - 1)
        if (holders.length > 0) holders[holders.length - 1].visible = true
        holder.destroy()
    }

    function clear() {
        const old = holders
        holders = []
        for (let i = 0; i < old.length; ++i) old[i].destroy()
    }

    Component {
        id: holderComponent
        Item {
            id: holder
            property Item page
            readonly property alias enter: enterAnimation
            width: root.width
            height: root.height
            ParallelAnimation {
                id: enterAnimation
                NumberAnimation { target: holder; property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
                NumberAnimation { target: holder; property: "x"; from: 24; to: 0; duration: 160; easing.type: Easing.OutCubic }
            }
        }
    }
}
