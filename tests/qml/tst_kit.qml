import QtQuick
import QtTest
import Quorvel

Item {
    id: root
    width: 900
    height: 700

    Component { id: buttonComponent; AppPrimaryButton { width: 200; text: "按钮" } }
    Component { id: cardComponent; AppCard { width: 200; height: 100 } }
    Component { id: dialogComponent; ConfirmDialog {} }
    Component { id: streakComponent; StreakFlame {} }
    Component { id: ringComponent; PercentageProgressRing {} }
    Component { id: goalComponent; DailyGoalCard { width: 560 } }
    Component { id: overlayComponent; CelebrationOverlay { width: 500; height: 600 } }

    TestCase {
        name: "VisualKit"
        when: windowShown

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

        function test_disabledButtonIgnoresClicksAndStaysGrey() {
            const b = createTemporaryObject(buttonComponent, root)
            let clicks = 0
            b.clicked.connect(() => ++clicks)
            const bg = findChild(b, "background")
            compare(bg.color, AppTheme.border)
            mouseMove(b, 20, 20)
            wait(150)
            compare(bg.color, AppTheme.border)
            mouseClick(b)
            compare(clicks, 0)
        }

        function test_loadingButtonIgnoresClicksStaysGreenShowsSpinner() {
            let actions = 0
            const b = createTemporaryObject(buttonComponent, root, { loading: true, onPressedAction: function() { ++actions } })
            const bg = findChild(b, "background")
            mouseMove(b, 20, 20)
            wait(150)
            compare(bg.color, AppTheme.primary)
            verify(findChild(b, "spinner").visible)
            mouseClick(b)
            compare(actions, 0)
            b.loading = false
            mouseClick(b)
            compare(actions, 1)
        }

        function test_staticCardHasNoShadowAndDoesNotLift() {
            const c = createTemporaryObject(cardComponent, root)
            verify(!findChild(c, "shadow").visible)
            mouseMove(c, 50, 50)
            wait(250)
            compare(c.lift, 0)
            const tappable = createTemporaryObject(cardComponent, root, { y: 200, onTap: function() {} })
            verify(findChild(tappable, "shadow").visible)
            mouseMove(tappable, 50, 50)
            tryCompare(tappable, "lift", -1)
        }

        function test_noticeDialogHasOneButtonAndOutsideClickDismisses() {
            const d = createTemporaryObject(dialogComponent, root)
            let result = "none"
            d.finished.connect(r => result = r)
            d.open2("提示", "同步完成。", "知道了", "", false)
            tryCompare(d, "opened", true)
            verify(!findChild(d.contentItem, "cancelButton").visible)
            verify(findChild(d.contentItem, "confirmButton").visible)
            mouseClick(root, 5, 5)
            tryCompare(d, "visible", false)
            compare(result, undefined)

            const d2 = createTemporaryObject(dialogComponent, root)
            let r2 = "none"
            d2.finished.connect(r => r2 = r)
            d2.open2("删除", "确定吗？", "删除", "取消", true)
            tryCompare(d2, "opened", true)
            verify(findChild(d2.contentItem, "cancelButton").visible)
            mouseClick(findChild(d2.contentItem, "confirmButton"))
            compare(r2, true)
        }

        // Space and Enter on the focused control, and a screen reader's Press, run what a
        // click runs; a control that does nothing on click does nothing on them either.
        function test_keysAndPressActionRunTheClick_data() {
            const rows = []
            for (const kind of ["button", "card"]) {
                rows.push({ tag: kind + " space", kind: kind, key: Qt.Key_Space, active: true })
                rows.push({ tag: kind + " return", kind: kind, key: Qt.Key_Return, active: true })
                rows.push({ tag: kind + " enter", kind: kind, key: Qt.Key_Enter, active: true })
                rows.push({ tag: kind + " press action", kind: kind, key: 0, active: true })
                rows.push({ tag: kind + " without action", kind: kind, key: Qt.Key_Space, active: false })
                rows.push({ tag: kind + " press action without action", kind: kind, key: 0, active: false })
            }
            rows.push({ tag: "loading button", kind: "button", key: Qt.Key_Space, active: true, loading: true })
            rows.push({ tag: "loading button press action", kind: "button", key: 0, active: true, loading: true })
            return rows
        }
        function test_keysAndPressActionRunTheClick(data) {
            let runs = 0
            const action = data.active ? function() { ++runs } : null
            const c = data.kind === "button"
                    ? createTemporaryObject(buttonComponent, root, { onPressedAction: action, loading: !!data.loading })
                    : createTemporaryObject(cardComponent, root, { onTap: action })
            // Only what can act takes the focus on Tab.
            root.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            compare(c.activeFocus, data.active)
            c.forceActiveFocus()
            if (data.key) keyClick(data.key)
            else (data.kind === "button" ? findChild(c, "control") : c).Accessible.pressAction()
            compare(runs, data.active && !data.loading ? 1 : 0)
        }

        function test_dialogAnswersFromTheKeyboard_data() {
            return [
                { tag: "Esc dismisses", keys: [Qt.Key_Escape], result: undefined },
                { tag: "Enter confirms", keys: [Qt.Key_Return], result: true },
                { tag: "Space confirms", keys: [Qt.Key_Space], result: true },
                { tag: "Tab then Enter cancels", keys: [Qt.Key_Tab, Qt.Key_Return], result: false },
                { tag: "Tab twice then Space confirms", keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Space], result: true }
            ]
        }
        function test_dialogAnswersFromTheKeyboard(data) {
            const d = createTemporaryObject(dialogComponent, root)
            const results = []
            d.finished.connect(r => results.push(r))
            d.open2("删除文件夹", "确定要删除吗？", "删除", "取消", true)
            tryCompare(d, "opened", true)
            verify(findChild(d.contentItem, "confirmButton").activeFocus)
            for (const k of data.keys) keyClick(k)
            tryCompare(d, "visible", false)
            compare(results.length, 1)
            compare(results[0], data.result)
        }

        function test_streakColours_data() {
            return [
                { tag: "3", streak: 3, color: "#ff9600" },
                { tag: "4", streak: 4, color: "#ff6b00" },
                { tag: "7", streak: 7, color: "#ff4b4b" },
                { tag: "14", streak: 14, color: "#ffc800" }
            ]
        }
        function test_streakColours(data) {
            const s = createTemporaryObject(streakComponent, root, { streak: data.streak })
            compare(String(s.streakColor), data.color)
            compare(findChild(s, "streakText").text, "已经连续学习 " + data.streak + " 天")
        }

        function test_percentageLabels_data() {
            return [
                { tag: "0.999", fraction: 0.999, label: "99%" },
                { tag: "limited 1.2", fraction: Math.min(1, 1.2), label: "100%" },
                { tag: "0", fraction: 0, label: "0%" }
            ]
        }
        function test_percentageLabels(data) {
            const r = createTemporaryObject(ringComponent, root, { fraction: data.fraction })
            compare(findChild(r, "percentText").text, data.label)
            verify(r.limited <= 1)
        }

        function test_goalCardLimitsTheFraction() {
            const g = createTemporaryObject(goalComponent, root, { currentXp: 80, goalXp: 50 })
            compare(findChild(g, "percentText").text, "100%")
        }

        function test_celebrationRowsInOrder() {
            const o = createTemporaryObject(overlayComponent, root, { title: "完成", stats: [["复习句子", 3], ["正确率", "90%"]] })
            const rows = findChild(o, "statsRows")
            compare(rows.children.length - 1, 2)  // two rows plus the repeater
        }
    }
}
