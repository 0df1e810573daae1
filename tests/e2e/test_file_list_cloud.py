"""Road test of a file's cloud copy in the real window, signed in against the fake service
run as a program: upload with progress, nothing to download when both sides are the same,
a local copy removed outside the app is fetched again, and a batch that finds nothing to do."""

import glob
import os
import subprocess
import tempfile

import roadtest
from roadtest import poll, states

BUTTON = "push button"
WORK = tempfile.mkdtemp(prefix="quorvel-e2e-cloud-")
AUDIO = os.path.join(WORK, "lesson one.wav")
subprocess.run(["espeak-ng", "-w", AUDIO, "This lesson is about the weather."], check=True, timeout=60)

# Each upload and download takes about two seconds: long enough to see its progress.
SERVICE = subprocess.Popen([os.environ["QUORVEL_FAKE_SERVICE"], "--delay-ms", "2000"],
                           stdout=subprocess.PIPE, text=True)
URL = f"http://127.0.0.1:{SERVICE.stdout.readline().split()[1]}"


def sign_in(data_dir):
    env = dict(os.environ, QUORVEL_API_BASE_URL=URL)
    for args in (["learner@example.com"], ["learner@example.com", "123456"]):
        subprocess.run([os.environ["QUORVEL_CLI"], "login", data_dir, *args], env=env, check=True, timeout=60)


def showing(node):
    return "showing" in states(node)


def row(app):
    return app.wait_for("panel", "lesson one.wav", predicate=showing)


def test_import_then_upload_with_progress(app):
    app.press(app.wait_for(BUTTON, "创建第一个目录"))
    dialog = app.wait_for("dialog", "创建新目录")
    app.type_text(app.wait_for("text", "输入目录名称", within=dialog), "云端")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.press(app.wait_for(BUTTON, "云端", predicate=showing))
    app.press(app.wait_for(BUTTON, "导入音频文件", predicate=showing))
    app.pick_file("选择音频文件", AUDIO)
    # Signed in: the new file may go to the cloud at once; not now.
    app.answer("立即上传", "稍后", "是否将导入的 1 个音频文件上传到云端？")
    app.wait_for(BUTTON, "批量上传", predicate=showing)
    app.wait_for(BUTTON, "云端文件不存在", within=row(app))
    app.screenshot("file-list-signed-in")  # kept for review

    app.press(app.wait_for(BUTTON, "上传到云端", within=row(app)))
    app.answer("上传到云端", "确定", "是否上传 \"lesson one.wav\" 到云端？")
    app.wait_for(roadtest.TEXT, "上传中 100%", within=row(app))
    app.screenshot("file-list-uploading")  # kept for review
    app.wait_for(roadtest.TEXT, "上传完成")
    app.wait_for(BUTTON, "从云端下载", within=row(app))


def test_nothing_to_download_when_both_copies_are_the_same(app):
    app.press(app.wait_for(BUTTON, "从云端下载", within=row(app)))
    app.answer("无需下载", "确定", "本地文件与云端完全相同，无需下载")


def test_a_copy_removed_outside_is_pending_and_downloads_again(app):
    copies = glob.glob(os.path.join(app.data_dir, "sync", "云端", "*lesson one.wav"))
    assert len(copies) == 1, copies
    os.remove(copies[0])
    app.restart()
    app.press(app.wait_for(BUTTON, "云端", predicate=showing))
    app.wait_for(BUTTON, "本设备中文件不存在", within=row(app))
    app.screenshot("file-list-pending")  # kept for review
    app.press(app.wait_for(BUTTON, "lesson one.wav", within=row(app)))
    app.answer("无法播放", "下载", "音频文件尚未下载，是否立即下载？")
    app.wait_for(roadtest.TEXT, "下载完成")
    app.wait_for(BUTTON, "上传到云端", within=row(app))
    poll("the audio back on disk", lambda: glob.glob(os.path.join(app.data_dir, "sync", "云端", "lesson one*.wav")))


def test_batch_upload_finds_the_cloud_copy(app):
    app.press(app.wait_for(BUTTON, "批量上传", predicate=showing))
    # The batch is quick (nothing to send), so its report may follow at once.
    app.answer("批量上传", "开始上传", "是否批量上传 1 个音频文件？", gone=False)
    app.wait_for(roadtest.TEXT, "\"lesson one.wav\" 云端文件已存在，无需上传")
    app.answer("批量上传", "确定", "批量上传完成：成功 0 个")


if __name__ == "__main__":
    try:
        roadtest.main(env={"QUORVEL_API_BASE_URL": URL}, prepare=sign_in)
    finally:
        SERVICE.terminate()
        SERVICE.wait(10)
