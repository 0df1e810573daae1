"""Road test of the library tab: create, open, rename and delete folders in the real window."""

import roadtest
from roadtest import actions, poll, states

BUTTON = "push button"


def showing(node):
    return "showing" in states(node)


def folder_card(app, name, timeout=roadtest.DEFAULT_TIMEOUT):
    return app.wait_for(BUTTON, name, predicate=showing, timeout=timeout)


def create_folder(app, opener, name):
    app.press(opener)
    dialog = app.wait_for("dialog", "创建新目录")
    field = app.wait_for("text", "输入目录名称", within=dialog)
    app.type_text(field, name)
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_gone("dialog", "创建新目录")
    return folder_card(app, name)


def test_empty_library_welcomes_and_creates_the_first_folder(app):
    app.wait_for(roadtest.TEXT, "欢迎来到资料库！", predicate=showing)
    app.wait_for(roadtest.TEXT, "创建你的第一个目录，开始你的学习之旅吧。", predicate=showing)
    app.screenshot("library-empty")  # kept for review
    first = app.wait_for(BUTTON, "创建第一个目录")
    assert "Press" in actions(first)
    # An empty name is refused: the dialog stays until Esc closes it.
    app.press(first)
    dialog = app.wait_for("dialog", "创建新目录")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_for("dialog", "创建新目录")
    app.focus_window()
    app.keys("Escape")
    app.wait_gone("dialog", "创建新目录")
    assert app.find(BUTTON, "听力练习") is None

    card = create_folder(app, app.wait_for(BUTTON, "创建第一个目录"), "听力练习")
    assert "Press" in actions(card)
    app.wait_gone(roadtest.TEXT, "欢迎来到资料库！")
    app.wait_for(roadtest.TEXT, "0 个音频", predicate=showing)
    app.wait_for(roadtest.TEXT, "0分钟", predicate=showing)


def test_add_folder_tile_adds_a_second_card(app):
    create_folder(app, app.wait_for(BUTTON, "添加目录"), "新闻")
    folder_card(app, "听力练习")
    app.screenshot("library-two-folders")  # kept for review


def test_rename_through_the_options_sheet(app):
    app.press(app.wait_for(BUTTON, "目录选项 新闻"))
    sheet = app.wait_for("dialog", "目录选项")
    app.press(app.wait_for("menu item", "目录改名", within=sheet))
    dialog = app.wait_for("dialog", "重命名目录")
    field = app.wait_for("text", "输入新名称", within=dialog)
    poll("the field holds the current name", lambda: app.text(field) == "新闻", timeout=10)
    app.type_text(field, "BBC 新闻")
    app.press(app.wait_for(BUTTON, "确定", within=dialog))
    app.wait_gone("dialog", "重命名目录")
    folder_card(app, "BBC 新闻")
    app.wait_gone(BUTTON, "新闻")


def test_opening_a_folder_shows_its_page_and_back_returns(app):
    app.press(folder_card(app, "听力练习"))
    # The folder's file list, named after the folder.
    app.wait_for(roadtest.TEXT, "暂无音频文件", predicate=showing)
    app.wait_gone(BUTTON, "添加目录")
    app.wait_for(roadtest.TEXT, "听力练习", predicate=showing)
    app.focus_window()
    app.keys("Escape")
    app.wait_for(BUTTON, "添加目录", predicate=showing)
    # Another tab and back: the library is rebuilt with its folders.
    app.press(app.wait_for("page tab", "统计"))
    app.wait_gone(BUTTON, "添加目录")
    app.press(app.wait_for("page tab", "资料库"))
    folder_card(app, "听力练习")
    folder_card(app, "BBC 新闻")


def test_delete_asks_first_and_removes_the_card(app):
    app.press(app.wait_for(BUTTON, "目录选项 BBC 新闻"))
    sheet = app.wait_for("dialog", "目录选项")
    app.press(app.wait_for("menu item", "目录删除", within=sheet))
    dialog = app.wait_for("dialog", "删除目录")
    app.wait_for(roadtest.TEXT, "确定要删除「BBC 新闻」吗？该目录下的 0 个音频文件将一并删除。", within=dialog)
    app.press(app.wait_for(BUTTON, "取消", within=dialog))
    app.wait_gone("dialog", "删除目录")
    folder_card(app, "BBC 新闻")

    app.press(app.wait_for(BUTTON, "目录选项 BBC 新闻"))
    app.press(app.wait_for("menu item", "目录删除", within=app.wait_for("dialog", "目录选项")))
    dialog = app.wait_for("dialog", "删除目录")
    app.press(app.wait_for(BUTTON, "删除", within=dialog))
    app.wait_gone("dialog", "删除目录")
    app.wait_gone(BUTTON, "BBC 新闻")
    folder_card(app, "听力练习")


if __name__ == "__main__":
    roadtest.main()
