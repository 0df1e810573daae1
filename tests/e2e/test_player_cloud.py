"""Road test of cloud recognition in the player, signed in against the fake service run as
a program: a file uploaded from the file list is recognised, the status row counts while
the service works, and the recognised sentences replace the subtitles' ones."""

import os
import subprocess
import tempfile

import roadtest
from roadtest import poll, states

BUTTON = "push button"
WORK = tempfile.mkdtemp(prefix="quorvel-e2e-player-cloud-")
AUDIO = os.path.join(WORK, "lesson two.wav")
SRT = os.path.join(WORK, "lesson two.srt")
subprocess.run(["espeak-ng", "-w", AUDIO, "The weather is lovely today."], check=True, timeout=60)
with open(SRT, "w", encoding="utf-8") as f:
    f.write("1\n00:00:00,000 --> 00:00:01,500\nThe weather is lovely today.\n今天天气很好。\n\n")

SERVICE = subprocess.Popen([os.environ["QUORVEL_FAKE_SERVICE"]], stdout=subprocess.PIPE, text=True)
URL = f"http://127.0.0.1:{SERVICE.stdout.readline().split()[1]}"


def prepare(data_dir):
    env = dict(os.environ, QUORVEL_API_BASE_URL=URL)
    cli = os.environ["QUORVEL_CLI"]
    for args in (["learner@example.com"], ["learner@example.com", "123456"]):
        subprocess.run([cli, "login", data_dir, *args], env=env, check=True, timeout=60)
    subprocess.run([cli, "import", data_dir, "云端", AUDIO, SRT], check=True, timeout=60, stdout=subprocess.DEVNULL)


def showing(node):
    return "showing" in states(node)


def answer(app, title, button):
    dialog = app.wait_for("dialog", title)
    app.press(app.wait_for(BUTTON, button, within=dialog))
    app.wait_gone("dialog", title)


def test_upload_from_the_file_list_then_open_the_player(app):
    app.press(app.wait_for(BUTTON, "云端", predicate=showing))
    row = app.wait_for("panel", "lesson two.wav", predicate=showing)
    app.press(app.wait_for(BUTTON, "上传到云端", within=row))
    answer(app, "上传到云端", "确定")
    app.wait_for(roadtest.TEXT, "上传完成")
    app.press(app.wait_for(BUTTON, "lesson two.wav", within=row))
    app.wait_for("list item", "The weather is lovely today. 今天天气很好。")


def test_recognition_counts_and_replaces_the_sentences(app):
    app.press(app.wait_for(BUTTON, "云端音频识别", predicate=showing))
    dialog = app.wait_for("dialog", "云端音频识别")
    app.wait_for(roadtest.TEXT, "是否对该音频进行云端语音识别？\n识别结果将替换现有句子。", within=dialog)
    app.press(app.wait_for(BUTTON, "开始识别", within=dialog))
    # The first query waits three seconds: the status row shows meanwhile.
    app.wait_for(roadtest.TEXT, "云端识别中 (0/20)", predicate=showing, timeout=5)
    app.screenshot("player-recognition-status")  # kept for review
    app.wait_for(roadtest.TEXT, "识别完成，共 1 个句子")
    app.wait_for("list item", predicate=lambda n: roadtest.name_of(n).startswith("Hello there."))
    app.wait_gone("list item", "The weather is lovely today. 今天天气很好。")
    poll("the status row is gone", lambda: app.find(roadtest.TEXT, predicate=lambda n: roadtest.name_of(n).startswith(
        "云端识别中") and showing(n)) is None, timeout=5)


if __name__ == "__main__":
    try:
        roadtest.main(env={"QUORVEL_API_BASE_URL": URL, "QUORVEL_AUDIO_OUTPUT": "null"}, prepare=prepare)
    finally:
        SERVICE.terminate()
        SERVICE.wait(10)
