"""Road test of the visual kit (quorvel --gallery): every control found by its name and
pressed, the confirmation dialog answered three ways, the file picker through the UI host."""

import atexit
import os
import shutil
import subprocess
import tempfile

import roadtest
from roadtest import actions, poll, states

BUTTON = "push button"
PRESSABLE = ["开始复习", "导入音频", "确认对话框", "提示对话框", "消息条", "选择音频文件",
             "可点击卡片", "已选中卡片", "返回首页", "继续复习"]


def showing(node):
    return "showing" in states(node)


def message(app, text, timeout=roadtest.DEFAULT_TIMEOUT):
    """Waits for the transient message bar to show this text."""
    return app.wait_for(roadtest.TEXT, text, predicate=showing, timeout=timeout)


def dialog(app, title):
    return app.wait_for("dialog", title, predicate=showing)


def result_text(app):
    return roadtest.name_of(app.wait_for(roadtest.TEXT, predicate=lambda n: roadtest.name_of(n).startswith("对话框结果")))


def test_every_control_is_found_by_name_and_presses_like_a_click(app):
    for name in PRESSABLE:
        control = app.wait_for(BUTTON, name)
        assert "Press" in actions(control), roadtest.describe(control)
    for name in ["开始复习", "导入音频", "可点击卡片", "已选中卡片", "返回首页", "继续复习"]:
        app.press(app.wait_for(BUTTON, name))
        message(app, "已点击：" + name)
    assert "selected" in states(app.wait_for(BUTTON, "已选中卡片"))
    assert "selected" not in states(app.wait_for(BUTTON, "可点击卡片"))


def test_disabled_and_loading_buttons_do_nothing(app):
    # Qt 6.4 reports no disabled state for Quick items; the button says it instead and
    # is no Tab stop.
    disabled = app.wait_for(BUTTON, "不可用")
    assert disabled.description == "不可用", roadtest.describe(disabled)
    assert "focusable" not in states(disabled), roadtest.describe(disabled)
    loading = app.wait_for(BUTTON, "加载中")
    assert loading.description == "正在加载", roadtest.describe(loading)
    for name in ["不可用", "加载中"]:
        app.press(app.wait_for(BUTTON, name))
        # A negative: give the press time to show something, then make sure it did not.
        try:
            message(app, "已点击：" + name, timeout=1.5)
        except roadtest.RoadTestFailure:
            continue
        raise AssertionError(f"{name} reacted to a press")


def test_informative_texts_are_static_texts(app):
    for text in ["主按钮", "卡片", "今日目标", "已经连续学习 14 天", "+120 XP", "99%", "待复习 12 词 / 3 句",
                 "复习完成！", "复习句子 12", "正确率 92%"]:
        node = app.wait_for(predicate=lambda n, t=text: roadtest.name_of(n) == t)
        assert roadtest.role_of(node) in (roadtest.TEXT, "progress bar"), roadtest.describe(node)


def test_confirmation_dialog_appears_and_is_answered(app):
    app.press(app.wait_for(BUTTON, "确认对话框"))
    box = dialog(app, "删除文件夹")
    app.wait_for(roadtest.TEXT, "确定要删除“精听”吗？", within=box)
    app.wait_for(BUTTON, "取消", within=box)
    app.press(app.wait_for(BUTTON, "删除", within=box))
    app.wait_gone("dialog", "删除文件夹")
    poll("the answer", lambda: result_text(app) == "对话框结果：确认")

    app.press(app.wait_for(BUTTON, "确认对话框"))
    box = dialog(app, "删除文件夹")
    app.press(app.wait_for(BUTTON, "取消", within=box))
    app.wait_gone("dialog", "删除文件夹")
    poll("the answer", lambda: result_text(app) == "对话框结果：取消")


def test_notice_has_one_button(app):
    app.press(app.wait_for(BUTTON, "提示对话框"))
    box = dialog(app, "提示")
    app.wait_for(BUTTON, "知道了", within=box)
    assert app.find(BUTTON, "取消", within=box, predicate=showing) is None
    app.press(app.wait_for(BUTTON, "知道了", within=box))
    app.wait_gone("dialog", "提示")


def test_message_bar_text_is_readable(app):
    app.press(app.wait_for(BUTTON, "消息条"))
    message(app, "成功导入 12 条句子")


def test_keyboard_opens_the_dialog_and_escape_closes_it(app):
    app.focus_window()
    target = app.wait_for(BUTTON, "确认对话框")
    # Tab walks the controls in order until it reaches the button.
    seen = []
    for _ in range(20):
        app.keys("Tab")
        focused = poll("a focused control", app.focused, timeout=5)
        seen.append(roadtest.name_of(focused) or roadtest.describe(focused))
        if seen[-1] == "确认对话框":
            break
    assert seen[-1] == "确认对话框", seen
    order = [n for n in seen if n in PRESSABLE + ["加载中"]]
    assert order == ["开始复习", "导入音频", "加载中", "可点击卡片", "已选中卡片", "确认对话框"], seen
    app.screenshot("focus-ring")  # kept for review: the focused button shows its ring
    app.keys("Return")
    box = dialog(app, "删除文件夹")
    # The confirm button has the focus; Tab moves to the cancel button.
    poll("删除 focused", lambda: roadtest.name_of(app.focused() or target) == "删除", timeout=5)
    app.screenshot("dialog")
    app.keys("Escape")
    app.wait_gone("dialog", "删除文件夹")
    poll("the answer", lambda: result_text(app) == "对话框结果：关闭")
    app.keys("space")   # the button still has the focus: Space opens the dialog again
    box = dialog(app, "删除文件夹")
    app.keys("Tab")
    poll("取消 focused", lambda: roadtest.name_of(app.focused() or target) == "取消", timeout=5)
    app.keys("Return")
    app.wait_gone("dialog", "删除文件夹")
    poll("the answer", lambda: result_text(app) == "对话框结果：取消")


def test_file_picker_answers_through_the_ui_host(app):
    # The button asks the UI host for files as a screen does; Qt's file dialog opens, the
    # user types a path, and the answer comes back to the screen.
    folder = tempfile.mkdtemp(prefix="quorvel-picks-")
    atexit.register(shutil.rmtree, folder, True)
    wav = os.path.join(folder, "good morning.wav")
    subprocess.run(["espeak-ng", "-w", wav, "Good morning."], check=True, timeout=60)
    app.press(app.wait_for(BUTTON, "选择音频文件"))
    app.pick_file("选择音频文件", wav)
    app.wait_for(roadtest.TEXT, "已选择 1 个文件：" + wav)
    # Cancelled: the screen hears "no files".
    app.press(app.wait_for(BUTTON, "选择音频文件"))
    app.cancel_file_dialog("选择音频文件")
    app.wait_for(roadtest.TEXT, "未选择文件")


if __name__ == "__main__":
    roadtest.main(app_args=["--gallery"])
