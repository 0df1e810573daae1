"""Road test of "open with": a second `quorvel` started with files hands them to the
running window and ends at once; the window asks which folder they go to and imports them
there, through the file list's own import."""

import os
import subprocess
import sys
import tempfile
import time

import roadtest
from roadtest import states

BUTTON = "push button"
WORK = tempfile.mkdtemp(prefix="quorvel-e2e-open-")
APP = sys.argv[sys.argv.index("--app") + 1]


def showing(node):
    return "showing" in states(node)


def speak(name, text):
    path = os.path.join(WORK, name)
    subprocess.run(["espeak-ng", "-w", path, text], check=True, timeout=60)
    return path


MORNING = speak("good morning.wav", "Good morning.")
EVENING = speak("good evening.wav", "Good evening.")
SUBTITLES = os.path.join(WORK, "good morning.srt")
with open(SUBTITLES, "w", encoding="utf-8") as f:
    f.write("1\n00:00:00,000 --> 00:00:01,000\nGood morning.\n早上好。\n")


def second_start(app, *args):
    """`quorvel ARGS…` as a launcher would start it while the window is open, from another
    working directory; it must end by itself, at once and with code 0."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QUORVEL_DATA_DIR=app.data_dir)
    started = time.monotonic()
    p = subprocess.run([APP, *args], env=env, cwd=WORK, capture_output=True, text=True, timeout=60)
    took = time.monotonic() - started
    assert p.returncode == 0, f"the second start ended with {p.returncode}:\n{p.stdout}\n{p.stderr}"
    assert took < 15, f"the second start took {took:.1f} s"


def test_a_second_start_with_a_file_imports_it_into_the_chosen_folder(app):
    app.press(app.wait_for(BUTTON, "创建第一个目录"))
    dialog = app.wait_for("dialog", "创建新目录")
    app.type_text(app.wait_for("text", "输入目录名称", within=dialog), "听力")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_for(BUTTON, "听力", predicate=showing)
    # On another tab, with a relative path: the file must still be found and the library shown.
    app.press(app.wait_for("page tab", "统计"))
    second_start(app, os.path.basename(MORNING))
    sheet = app.wait_for("dialog", "将 1 个音频文件导入到：")
    app.wait_for("menu item", "创建新目录", within=sheet)
    app.press(app.wait_for("menu item", "听力", within=sheet))
    app.wait_for(roadtest.TEXT, "成功导入 1 个音频文件")
    app.wait_for("panel", "good morning.wav", predicate=showing)
    assert "selected" in states(app.wait_for("page tab", "资料库"))


def test_a_new_folder_for_the_opened_files(app):
    second_start(app, EVENING, "--", SUBTITLES)
    sheet = app.wait_for("dialog", "将 1 个音频文件导入到：")
    app.press(app.wait_for("menu item", "创建新目录", within=sheet))
    dialog = app.wait_for("dialog", "创建新目录")
    app.type_text(app.wait_for("text", "输入目录名称", within=dialog), "晚上")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_for(roadtest.TEXT, "成功导入 1 个音频文件")
    app.wait_for("panel", "good evening.wav", predicate=showing)
    app.screenshot("imported_into_new_folder")


def test_nothing_to_import_is_said_and_a_plain_second_start_only_raises(app):
    second_start(app, SUBTITLES)
    dialog = app.wait_for("dialog", "无法导入")
    app.press(app.wait_for(BUTTON, "确定", within=dialog))
    app.wait_gone("dialog", "无法导入")
    second_start(app)
    time.sleep(1)   # nothing may appear: give a wrong sheet the time to show
    assert app.find("dialog", "将 0 个音频文件导入到：") is None
    assert app.find("dialog", "无法导入") is None


if __name__ == "__main__":
    roadtest.main()
