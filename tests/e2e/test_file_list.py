"""Road test of a folder's file list: import real audio, import subtitles, reorder, delete,
restart, rename and delete the folder, in the real window."""

import os
import subprocess
import tempfile
import wave

import roadtest
from roadtest import poll, states

BUTTON = "push button"
WORK = tempfile.mkdtemp(prefix="quorvel-e2e-files-")


def showing(node):
    return "showing" in states(node)


def speak(name, text):
    """A real spoken English file, and the length a player reports for it ("0:02")."""
    path = os.path.join(WORK, name)
    subprocess.run(["espeak-ng", "-w", path, text], check=True, timeout=60)
    with wave.open(path) as w:
        seconds = w.getnframes() // w.getframerate()
    return path, f"{seconds // 60}:{seconds % 60:02d}"


FIRST, FIRST_LENGTH = speak("good morning.wav", "Good morning. How are you today? I am fine, thank you.")
# A Chinese file name: typed into the dialog and shown as it is.
SECOND, SECOND_LENGTH = speak("天气预报.wav", "The weather is lovely. Let us go for a walk in the park this afternoon.")
SRT = os.path.join(WORK, "good morning.srt")
with open(SRT, "w", encoding="utf-8") as f:
    f.write("1\n00:00:00,000 --> 00:00:01,200\nGood morning.\n早上好。\n\n"
            "2\n00:00:01,300 --> 00:00:02,800\nHow are you today?\n你今天好吗？\n\n"
            "3\n00:00:02,900 --> 00:00:04,500\nI am fine, thank you.\n我很好，谢谢。\n")


def row(app, file_name, timeout=roadtest.DEFAULT_TIMEOUT):
    """The row of a file: a group named after it that holds its card and its buttons."""
    return app.wait_for("panel", file_name, predicate=showing, timeout=timeout)


def row_names(app):
    rows = app.find_all("panel", predicate=lambda n: showing(n) and roadtest.name_of(n).endswith(".wav"))
    return [roadtest.name_of(r) for r in rows]


def import_file(app, path):
    app.press(app.wait_for(BUTTON, "导入音频", predicate=showing))
    app.pick_file("选择音频文件", path)
    app.wait_for(roadtest.TEXT, "成功导入 1 个音频文件")


def open_folder(app, name):
    app.press(app.wait_for(BUTTON, name, predicate=showing))
    app.wait_for(roadtest.TEXT, "音频文件", predicate=showing)


def test_import_two_files_with_their_lengths(app):
    app.press(app.wait_for(BUTTON, "创建第一个目录"))
    dialog = app.wait_for("dialog", "创建新目录")
    app.type_text(app.wait_for("text", "输入目录名称", within=dialog), "听力")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    open_folder(app, "听力")
    app.wait_for(roadtest.TEXT, "暂无音频文件", predicate=showing)
    # The empty list's own button, then the title bar's.
    app.press(app.wait_for(BUTTON, "导入音频文件", predicate=showing))
    app.pick_file("选择音频文件", FIRST)
    app.wait_for(roadtest.TEXT, "成功导入 1 个音频文件")
    import_file(app, SECOND)
    first, second = row(app, "good morning.wav"), row(app, "天气预报.wav")
    # The lengths the media back end reports for the copies.
    app.wait_for(roadtest.TEXT, FIRST_LENGTH, within=first)
    app.wait_for(roadtest.TEXT, SECOND_LENGTH, within=second)
    app.wait_gone(roadtest.TEXT, "暂无音频文件")
    assert row_names(app) == ["good morning.wav", "天气预报.wav"]


def test_subtitles_give_the_row_its_sentences(app):
    app.press(app.wait_for(BUTTON, "导入字幕", within=row(app, "good morning.wav")))
    app.pick_file("选择字幕文件", SRT)
    app.wait_for(roadtest.TEXT, "成功导入 3 条句子")
    app.wait_for(roadtest.TEXT, f"{FIRST_LENGTH} · 3 个句子", within=row(app, "good morning.wav"))
    app.screenshot("file-list-two-rows")  # kept for review


def test_reorder_moves_a_row(app):
    app.press(app.wait_for(BUTTON, "调整顺序", predicate=showing))
    app.wait_for(roadtest.TEXT, "编辑顺序", predicate=showing)
    app.wait_gone(BUTTON, "导入音频")
    app.press(app.wait_for(BUTTON, "下移", within=row(app, "good morning.wav")))
    poll("the rows in their new order", lambda: row_names(app) == ["天气预报.wav", "good morning.wav"])
    app.press(app.wait_for(BUTTON, "完成", predicate=showing))
    app.wait_for(roadtest.TEXT, "音频文件", predicate=showing)


def test_delete_a_file_after_asking(app):
    spare, _ = speak("spare.wav", "Spare.")
    import_file(app, spare)
    target = row(app, "spare.wav")
    app.press(app.wait_for(BUTTON, "删除", within=target))
    dialog = app.wait_for("dialog", "删除音频")
    app.wait_for(roadtest.TEXT, "确定要删除 \"spare.wav\" 吗？\n删除后关联的句子数据也会被删除。", within=dialog)
    app.press(app.wait_for(BUTTON, "删除", within=dialog))
    notice = poll("the deletion's notice", lambda: next(
        (d for d in app.find_all("dialog", "删除音频") if app.find(roadtest.TEXT, "已删除", within=d)), None))
    app.press(app.wait_for(BUTTON, "确定", within=notice))
    app.wait_gone("dialog", "删除音频")
    app.wait_gone("panel", "spare.wav")
    assert row_names(app) == ["天气预报.wav", "good morning.wav"]


def test_everything_is_still_there_after_a_restart(app):
    app.restart()
    open_folder(app, "听力")
    row(app, "天气预报.wav")
    app.wait_for(roadtest.TEXT, f"{FIRST_LENGTH} · 3 个句子", within=row(app, "good morning.wav"))
    assert row_names(app) == ["天气预报.wav", "good morning.wav"]


def test_rename_and_delete_the_folder(app):
    app.press(app.wait_for(BUTTON, "目录改名", predicate=showing))
    dialog = app.wait_for("dialog", "目录改名")
    field = app.wait_for("text", "输入新名称", within=dialog)
    poll("the field holds the folder's name", lambda: app.text(field) == "听力", timeout=10)
    app.type_text(field, "听力二")
    app.press(app.wait_for(BUTTON, "确定", within=dialog))
    app.wait_gone("dialog", "目录改名")
    app.wait_for(roadtest.TEXT, "听力二", predicate=showing)

    app.press(app.wait_for(BUTTON, "删除目录", predicate=showing))
    dialog = app.wait_for("dialog", "目录删除")
    app.wait_for(roadtest.TEXT, "确定要删除「听力二」吗？该目录下的 2 个音频文件将一并删除。", within=dialog)
    app.press(app.wait_for(BUTTON, "删除", within=dialog))
    # Back in the library, which welcomes again: the folder is gone.
    app.wait_for(roadtest.TEXT, "欢迎来到资料库！", predicate=showing)
    app.wait_gone(BUTTON, "听力二")


if __name__ == "__main__":
    roadtest.main()
