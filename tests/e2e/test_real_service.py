"""Road test of the app against quorvel-server itself (not the fake): signing in with the
code the service printed, the device list, uploading from the file list, recognition of
spoken English in the player, a sync run, and a second data directory signed in with its
own code receiving what the window pushed."""

import os
import re
import subprocess
import tempfile
import threading

import roadtest
from roadtest import poll, states

BUTTON = "push button"
WORK = tempfile.mkdtemp(prefix="quorvel-e2e-real-service-")
AUDIO = os.path.join(WORK, "morning talk.wav")
# Two sentences with a clear pause between them.
subprocess.run(["espeak-ng", "-s", "140", "-w", AUDIO, "Good morning everyone. [[_::_::_::_::]] I like to read books in the evening."],
               check=True, timeout=60)

SERVICE = subprocess.Popen([os.environ["QUORVEL_SERVER"], "--data", os.path.join(WORK, "service"), "--listen", "127.0.0.1:0",
                            "--code-interval", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
LINES = []


def _read_console():
    for line in SERVICE.stdout:
        LINES.append(line.rstrip("\n"))


threading.Thread(target=_read_console, daemon=True).start()
poll("the service listens", lambda: any("listening on" in l for l in LINES), timeout=30)
URL = re.search(r"(http://127\.0\.0\.1:\d+)", next(l for l in LINES if "listening on" in l)).group(1)
ENV = dict(os.environ, QUORVEL_API_BASE_URL=URL)


def code_for(email, after=0):
    """The newest sign-in code the service printed for `email` (after line `after`)."""
    def find():
        for line in reversed(LINES[after:]):
            m = re.search(r"登录验证码 " + re.escape(email) + r": (\d{6})$", line)
            if m:
                return m.group(1)
        return None
    poll("the service printed a code for " + email, lambda: find() is not None, timeout=30)
    return find()


def prepare(data_dir):
    subprocess.run([os.environ["QUORVEL_CLI"], "import", data_dir, "云端", AUDIO], check=True, timeout=60,
                   stdout=subprocess.DEVNULL)


def showing(node):
    return "showing" in states(node)


def test_sign_in_with_the_code_the_service_printed(app):
    app.press(app.wait_for("page tab", "设置"))
    app.press(app.wait_for(BUTTON, "登录", predicate=showing))
    app.type_text(app.wait_for("text", "邮箱地址"), "learner@example.com")
    before = len(LINES)
    app.press(app.wait_for(BUTTON, "发送验证码"))
    app.answer("验证码已发送", "知道了", "验证码已发送到 learner@example.com，请查收邮件并输入验证码。")
    app.type_text(app.wait_for("text", "验证码"), code_for("learner@example.com", before))
    app.press(app.wait_for(BUTTON, "登录", predicate=showing))
    app.wait_for(BUTTON, "learner@example.com", predicate=showing)
    app.wait_for(BUTTON, "退出登录", predicate=showing)


def test_the_device_list_shows_this_machine(app):
    app.press(app.wait_for(BUTTON, "设备管理", predicate=showing))
    app.wait_for(roadtest.TEXT, "当前设备", predicate=showing)
    # The only device is this one, which cannot be removed from here.
    assert app.find(BUTTON, "注销", predicate=showing) is None
    app.screenshot("real-service-devices")  # kept for review
    app.press(app.wait_for(BUTTON, "返回", predicate=showing))


def test_upload_then_recognise_in_the_player(app):
    app.press(app.wait_for("page tab", "资料库"))
    app.press(app.wait_for(BUTTON, "云端", predicate=showing))
    row = app.wait_for("panel", "morning talk.wav", predicate=showing)
    app.press(app.wait_for(BUTTON, "上传到云端", within=row))
    app.answer("上传到云端", "确定", "是否上传 \"morning talk.wav\" 到云端？")
    app.wait_for(roadtest.TEXT, "上传完成")
    app.press(app.wait_for(BUTTON, "morning talk.wav", within=row))
    app.press(app.wait_for(BUTTON, "云端音频识别", predicate=showing))
    dialog = app.wait_for("dialog", "云端音频识别")
    app.press(app.wait_for(BUTTON, "开始识别", within=dialog))
    done = app.wait_for(roadtest.TEXT, predicate=lambda n: roadtest.name_of(n).startswith("识别完成，共 "), timeout=90)
    count = int(re.search(r"共 (\d+) 个句子", roadtest.name_of(done)).group(1))
    assert count >= 1, roadtest.name_of(done)
    # The recognised words are English from the recording.
    app.wait_for("list item", predicate=lambda n: re.search(r"(?i)morning|book|evening|read", roadtest.name_of(n)) is not None)
    app.screenshot("real-service-recognised")  # kept for review
    app.press(app.wait_for(BUTTON, "返回", predicate=showing))


def test_sync_then_a_second_machine_receives_it(app):
    app.press(app.wait_for("page tab", "同步"))
    app.press(app.wait_for(BUTTON, "增量同步", predicate=showing))
    app.answer("同步", "确定", "同步完成")
    app.wait_for(roadtest.TEXT, "同步成功", predicate=showing)

    # A second data directory signs in with its own code and pulls what the window pushed.
    other = os.path.join(WORK, "second")
    os.makedirs(other, exist_ok=True)
    cli = os.environ["QUORVEL_CLI"]
    before = len(LINES)
    subprocess.run([cli, "login", other, "learner@example.com"], env=ENV, check=True, timeout=60)
    subprocess.run([cli, "login", other, "learner@example.com", code_for("learner@example.com", before)], env=ENV,
                   check=True, timeout=60)
    out = subprocess.run([cli, "sync", other], env=ENV, check=True, timeout=120, capture_output=True, text=True).stdout
    counts = dict(line.split(" ", 1) for line in out.splitlines() if line.startswith("pull_"))
    assert int(counts["pull_folders"]) >= 1 and int(counts["pull_audio_files"]) >= 1 and int(counts["pull_sentences"]) >= 1, out


if __name__ == "__main__":
    try:
        roadtest.main(env={"QUORVEL_API_BASE_URL": URL, "QUORVEL_AUDIO_OUTPUT": "null"}, prepare=prepare)
    finally:
        SERVICE.terminate()
        SERVICE.wait(10)
