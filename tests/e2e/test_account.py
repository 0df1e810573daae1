"""Road test of signing in, the device list, a sync run, the settings and signing out, in
the real window against the fake service run as a program."""

import os
import subprocess

import roadtest
from roadtest import poll, states

BUTTON = "push button"
SERVICE = subprocess.Popen([os.environ["QUORVEL_FAKE_SERVICE"]], stdout=subprocess.PIPE, text=True)
URL = f"http://127.0.0.1:{SERVICE.stdout.readline().split()[1]}"


def showing(node):
    return "showing" in states(node)


def test_a_folder_to_keep(app):
    app.press(app.wait_for(BUTTON, "创建第一个目录"))
    dialog = app.wait_for("dialog", "创建新目录")
    app.type_text(app.wait_for("text", "输入目录名称", within=dialog), "Keep")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_for(BUTTON, "Keep", predicate=showing)


def test_sign_in_with_the_code_the_service_sent(app):
    app.press(app.wait_for("page tab", "设置"))
    app.wait_for(roadtest.TEXT, "未登录", predicate=showing)
    app.press(app.wait_for(BUTTON, "登录", predicate=showing))
    app.wait_for(roadtest.TEXT, "登录后即可同步学习数据", predicate=showing)
    app.type_text(app.wait_for("text", "邮箱地址"), "learner@example.com")
    app.press(app.wait_for(BUTTON, "发送验证码"))
    app.answer("验证码已发送", "知道了", "验证码已发送到 learner@example.com，请查收邮件并输入验证码。")
    app.wait_for(BUTTON, predicate=lambda n: roadtest.name_of(n).endswith("s") and roadtest.name_of(n)[:-1].isdigit())
    app.type_text(app.wait_for("text", "验证码"), "123456")
    app.screenshot("login")  # kept for review
    app.press(app.wait_for(BUTTON, "登录", predicate=showing))
    # Back on the settings, signed in.
    app.wait_for(BUTTON, "learner@example.com", predicate=showing)
    app.wait_for(BUTTON, "退出登录", predicate=showing)
    app.screenshot("settings-signed-in")  # kept for review


def test_device_list(app):
    app.press(app.wait_for(BUTTON, "设备管理", predicate=showing))
    app.wait_for(roadtest.TEXT, "当前设备", predicate=showing)
    unknown = app.wait_for("panel", "(未知设备)")
    app.wait_for(BUTTON, "注销", within=unknown)
    assert app.find(BUTTON, "注销", within=app.wait_for("panel", "studio (Linux)"), predicate=showing) is None
    app.screenshot("devices")  # kept for review
    app.press(app.wait_for(BUTTON, "返回", predicate=showing))
    app.wait_for(BUTTON, "设备管理", predicate=showing)


def test_sync_run_and_its_result(app):
    app.press(app.wait_for("page tab", "同步"))
    app.wait_for(roadtest.TEXT, "同步状态", predicate=showing)
    app.wait_for(roadtest.TEXT, "最后同步时间：从未同步", predicate=showing)
    app.wait_for(roadtest.TEXT, "待同步数据", predicate=showing)
    app.screenshot("sync-pending")  # kept for review
    app.press(app.wait_for(BUTTON, "增量同步", predicate=showing))
    app.answer("同步", "确定", "同步完成")
    app.wait_for(roadtest.TEXT, "同步成功", predicate=showing)
    app.wait_for(roadtest.TEXT, "上传 目录: 1 条", predicate=showing)
    app.wait_gone(roadtest.TEXT, "最后同步时间：从未同步")
    app.screenshot("sync-result")  # kept for review


def test_a_setting_and_the_sign_in_survive_a_restart(app):
    app.press(app.wait_for("page tab", "设置"))
    switch = app.wait_for(predicate=lambda n: roadtest.name_of(n) == "跳过非会话内容" and "checked" in states(n))
    app.press(switch, action="Toggle" if "Toggle" in roadtest.actions(switch) else "Press")
    poll("the switch turned off", lambda: "checked" not in states(switch))
    app.restart()
    app.press(app.wait_for("page tab", "设置"))
    app.wait_for(BUTTON, "learner@example.com", predicate=showing)
    switch = app.wait_for(predicate=lambda n: roadtest.name_of(n) == "跳过非会话内容" and showing(n))
    assert "checked" not in states(switch)


def test_sign_out_keeps_the_study_data(app):
    app.press(app.wait_for(BUTTON, "退出登录", predicate=showing))
    # The notice that follows has the same title.
    app.answer("退出登录", "退出", "确定要退出登录吗？退出后本地数据将保留，但需要重新登录才能同步。", gone=False)
    app.answer("退出登录", "确定", "已退出登录")
    app.wait_for(roadtest.TEXT, "未登录", predicate=showing)
    app.screenshot("settings-signed-out")  # kept for review
    app.press(app.wait_for("page tab", "同步"))
    app.wait_for(roadtest.TEXT, "登录后可以在多设备之间同步您的学习数据", predicate=showing)
    app.screenshot("sync-signed-out")  # kept for review
    app.press(app.wait_for("page tab", "资料库"))
    app.wait_for(BUTTON, "Keep", predicate=showing)


if __name__ == "__main__":
    try:
        roadtest.main(env={"QUORVEL_API_BASE_URL": URL})
    finally:
        SERVICE.terminate()
        SERVICE.wait(10)
