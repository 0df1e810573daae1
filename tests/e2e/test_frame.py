"""Road test of the navigation frame: the side bar's tabs and links, from outside."""

import roadtest
from roadtest import actions, poll, states

TABS = ["资料库", "复习", "统计", "同步", "设置"]


def showing(node):
    return "showing" in states(node)


# A text only the tab's page shows: the library greets an empty library, the review and
# statistics tabs show their titles; the tabs whose screens are not built yet show their
# name as a heading.
PAGE_MARK = {"资料库": "欢迎来到资料库！", "复习": "复习 · 默认分组", "统计": "今日概览",
             "同步": "登录后可以在多设备之间同步您的学习数据", "设置": "播放设置"}


def page_heading(app, name):
    """A text that shows only while the tab's page is shown."""
    return app.wait_for(roadtest.TEXT, PAGE_MARK.get(name, name), predicate=showing)


def test_every_tab_is_found_by_name_with_a_press_action(app):
    tablist = app.wait_for("page tab list", "主导航")
    for name in TABS:
        tab = app.wait_for("page tab", name, within=tablist)
        assert "Press" in actions(tab), f"{name}: {actions(tab)}"
        assert "focusable" in states(tab)
    first = app.wait_for("page tab", TABS[0])
    assert "selected" in states(first), "the first tab is selected at start"
    page_heading(app, TABS[0])


def test_pressing_each_tab_shows_its_page(app):
    for name in TABS[1:] + TABS[:1]:
        app.press(app.wait_for("page tab", name))
        poll(f"{name} selected", lambda: "selected" in states(app.wait_for("page tab", name)))
        page_heading(app, name)
        # One page at a time: the other tabs' headings are gone and their tabs unselected.
        for other in TABS:
            if other == name:
                continue
            assert "selected" not in states(app.wait_for("page tab", other)), other
            assert app.find(roadtest.TEXT, PAGE_MARK.get(other, other), predicate=showing) is None, \
                f"{other}'s page still shows"
        if name not in PAGE_MARK:
            app.wait_for(roadtest.TEXT, "此页面正在建设中。", predicate=showing)


def contact_links(app):
    """The web-site and e-mail links (their texts are build-time settings)."""
    app.wait_for("link")
    links = app.find_all("link")
    assert len(links) == 2, [roadtest.describe(n) for n in links]
    return links


def test_contact_links_are_found_but_not_opened(app):
    web, mail = contact_links(app)
    assert "." in roadtest.name_of(web) and "@" not in roadtest.name_of(web), roadtest.describe(web)
    assert "@" in roadtest.name_of(mail), roadtest.describe(mail)
    for link in (web, mail):
        # Pressing would open a browser or a mail program: only the action is checked.
        assert "Press" in actions(link), actions(link)
        assert "focusable" in states(link)


def test_keyboard_reaches_the_tabs_in_order_and_selects_one(app):
    app.press(app.wait_for("page tab", "资料库"))
    app.focus_window()
    seen = []
    for _ in range(len(TABS) + 2):
        app.keys("Tab")
        focused = poll("a focused control", app.focused, timeout=5)
        seen.append(roadtest.name_of(focused))
        if len(seen) == len(TABS) + 2:
            break
    assert seen == TABS + [roadtest.name_of(n) for n in contact_links(app)], seen
    # Back to "统计" and select it with Space, then "同步" with Enter.
    app.keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
    poll("统计 focused", lambda: roadtest.name_of(app.focused() or app.root) == "统计", timeout=5)
    app.screenshot("focus-ring")  # kept for review: the focused tab shows its ring
    app.keys("space")
    poll("统计 selected", lambda: "selected" in states(app.wait_for("page tab", "统计")))
    page_heading(app, "统计")
    app.keys("Tab", "Return")
    poll("同步 selected", lambda: "selected" in states(app.wait_for("page tab", "同步")))
    page_heading(app, "同步")


if __name__ == "__main__":
    roadtest.main()
