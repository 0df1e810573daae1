"""Road test of the review tab: a sentence run by keyboard alone, a word run with the
dictionary card from the fake service (run as a program), and the group sheet, in the real
window. The data directory is filled before the start with quorvel-seed (due sentences over
real espeak audio, due words)."""

import json
import os
import subprocess
import tempfile
import time
import wave

import roadtest
from roadtest import actions, poll, states

BUTTON = "push button"
WORK = tempfile.mkdtemp(prefix="quorvel-review-e2e-")
# The fake service knows the word "hello" (and answers any pronunciation with a few bytes).
SERVICE = subprocess.Popen([os.environ["QUORVEL_FAKE_SERVICE"]], stdout=subprocess.PIPE, text=True)
URL = f"http://127.0.0.1:{SERVICE.stdout.readline().split()[1]}"
ORANGE = {"word": "orange", "phonetic": "ˈɒrɪndʒ", "definition": None, "translation": "n. 橙子\\na. 橙色的",
          "pos": None, "collins": 4, "oxford": 1, "tag": "zk cet4", "bnc": None, "frq": None, "exchange": None,
          "detail": None, "audio": None, "matchedBy": None}


def showing(node):
    return "showing" in states(node)


def speak(name, text):
    path = os.path.join(WORK, name)
    subprocess.run(["espeak-ng", "-w", path, text], check=True)
    with wave.open(path) as w:
        return path, int(w.getnframes() * 1000 / w.getframerate())


def prepare(data_dir):
    one, one_ms = speak("one.wav", "Good morning.")
    two, two_ms = speak("two.wav", "Hello there.")
    records = {
        "folders": [{"id": "folder-1", "name": "听力"}],
        "audioFiles": [
            {"id": "file-1", "folderId": "folder-1", "path": one, "name": "one.wav", "duration": 2},
            {"id": "file-2", "folderId": "folder-1", "path": two, "name": "two.wav", "duration": 2},
        ],
        "sentences": [
            {"id": "s1", "audioFileId": "file-1", "start": 0, "end": one_ms, "english": "Good morning.",
             "chinese": "早上好。", "dueInDays": -1},
            {"id": "s2", "audioFileId": "file-2", "start": 0, "end": two_ms, "english": "Hello there.",
             "chinese": "你好。", "dueInDays": -1},
        ],
        "words": [
            {"word": "hello", "dueInDays": -1},
            {"word": "orange", "dueInDays": -1, "interval": 3, "meaning": ORANGE},
        ],
        "links": [{"sentenceId": "s2", "word": "hello"}],
    }
    path = os.path.join(WORK, "records.json")
    with open(path, "w") as f:
        json.dump(records, f)
    subprocess.run([os.environ["QUORVEL_SEED"], data_dir, path], check=True, timeout=60)


def open_review(app):
    app.press(app.wait_for("page tab", "复习"))
    app.wait_for(roadtest.TEXT, "复习 · 默认分组", predicate=showing)


def test_start_screen_counts_the_due_items(app):
    open_review(app)
    app.wait_for(roadtest.TEXT, "个单词待复习", predicate=showing)
    words = app.wait_for(BUTTON, "开始复习单词", predicate=showing)
    sentences = app.wait_for(BUTTON, "开始复习句子", predicate=showing)
    for button in (words, sentences):
        assert "Press" in actions(button)
        assert button.description != "不可用", roadtest.describe(button)
    counts = [app.text(n) for n in app.find_all(roadtest.TEXT, "2", predicate=showing)]
    assert len(counts) == 2, counts
    app.wait_for(roadtest.TEXT, "已经连续学习 0 天")


def test_sentence_run_by_keyboard_alone(app):
    app.press(app.wait_for(BUTTON, "开始复习句子", predicate=showing))
    app.wait_for(roadtest.TEXT, "第 1 个 / 共 2 个", predicate=showing)
    app.wait_for(roadtest.TEXT, "Good morning.", predicate=showing)
    app.focus_window()
    # The grades answer only once the answer shows.
    app.keys("3")
    app.wait_for(roadtest.TEXT, "按 [空格] 显示翻译  [回车] 播放音频", predicate=showing)
    assert app.find(BUTTON, "良好", predicate=showing) is None
    app.keys("space")
    app.wait_for(roadtest.TEXT, "早上好。", predicate=showing)
    app.wait_for(BUTTON, "良好", predicate=showing)
    app.keys("Return")   # plays (or stops) the clip; the run goes on either way
    app.screenshot("review-sentence-answer")  # kept for review
    app.keys("1")        # again: comes back in the retry pass
    app.wait_for(roadtest.TEXT, "第 2 个 / 共 2 个", predicate=showing)
    app.wait_for(roadtest.TEXT, "Hello there.", predicate=showing)
    app.keys("space")
    app.wait_for(roadtest.TEXT, "你好。", predicate=showing)
    app.keys("KP_3")     # the number pad grades too
    app.wait_for(roadtest.TEXT, "第 1 个 / 共 2 个", predicate=showing)
    app.wait_for(roadtest.TEXT, "Good morning.", predicate=showing)
    app.keys("space")
    app.wait_for(roadtest.TEXT, "早上好。", predicate=showing)
    app.keys("4")
    app.wait_for(roadtest.TEXT, "句子复习完成！", predicate=showing)
    app.wait_for(roadtest.TEXT, "掌握句子 2 个", predicate=showing)
    app.wait_for(roadtest.TEXT, "+30 XP", predicate=showing)
    app.wait_for(BUTTON, "返回首页", predicate=showing)
    time.sleep(1)   # only for the picture: the view fades in
    app.screenshot("review-sentence-complete")  # kept for review
    app.press(app.wait_for(BUTTON, "返回首页", predicate=showing))
    app.wait_for(BUTTON, "开始复习句子", predicate=showing)
    poll("no sentence due", lambda: app.find(roadtest.TEXT, "0", predicate=showing))


def test_word_run_with_the_dictionary_card(app):
    app.press(app.wait_for(BUTTON, "开始复习单词", predicate=showing))
    app.wait_for(roadtest.TEXT, "hello", predicate=showing)
    app.wait_for(BUTTON, "播放发音", predicate=showing)
    app.focus_window()
    app.keys("space")
    app.wait_for(roadtest.TEXT, "暂无释义", predicate=showing)
    app.wait_for(roadtest.TEXT, "关联句子：", predicate=showing)
    app.wait_for(roadtest.TEXT, "1 / 1", predicate=showing)
    app.press(app.wait_for(BUTTON, "从云端获取释义", predicate=showing))
    app.wait_for(roadtest.TEXT, "int. 你好", predicate=showing)
    app.wait_for(roadtest.TEXT, "/hə'ləʊ/", predicate=showing)
    app.wait_for(roadtest.TEXT, "柯林斯 3 星 Collins", predicate=showing)
    app.wait_gone(roadtest.TEXT, "暂无释义")
    app.screenshot("review-word-dictionary-card")  # kept for review
    app.keys("1")
    app.wait_for(roadtest.TEXT, "orange", predicate=showing)
    app.keys("space")
    # The meaning stored with the word shows at once.
    app.wait_for(roadtest.TEXT, predicate=lambda n: showing(n) and roadtest.name_of(n).startswith("n. 橙子"))
    app.keys("3")
    app.wait_for(roadtest.TEXT, "hello", predicate=showing)   # the retry pass
    app.keys("space", "2")
    app.wait_for(roadtest.TEXT, "单词复习完成！", predicate=showing)
    app.wait_for(roadtest.TEXT, "掌握单词 2 个", predicate=showing)
    app.wait_for(roadtest.TEXT, "总复习次数 3 次", predicate=showing)
    app.press(app.wait_for(BUTTON, "继续复习", predicate=showing))
    app.wait_for(BUTTON, "开始复习单词", predicate=showing)


def test_group_sheet_creates_and_chooses_a_group(app):
    app.press(app.wait_for(BUTTON, "分组管理", predicate=showing))
    sheet = app.wait_for("dialog", "分组管理")
    current = app.wait_for("menu item", "默认分组", within=sheet)
    assert "checked" in states(current), roadtest.describe(current)
    time.sleep(0.5)   # only for the picture: the sheet fades in
    app.screenshot("review-group-sheet")  # kept for review
    app.press(app.wait_for(BUTTON, "新建分组", within=sheet))
    dialog = app.wait_for("dialog", "新建分组")
    # Blanks only are refused: the dialog stays.
    field = app.wait_for("text", "分组名称", within=dialog)
    app.type_text(field, "   ")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_for("dialog", "新建分组")
    app.type_text(field, "Morning")
    app.press(app.wait_for(BUTTON, "创建", within=dialog))
    app.wait_gone("dialog", "新建分组")
    row = app.wait_for("menu item", "Morning", within=sheet)
    assert row.description == "单词: 0 | 句子: 0", roadtest.describe(row)
    assert "checked" not in states(row)
    app.press(row)
    app.wait_gone("dialog", "分组管理")
    app.wait_for(roadtest.TEXT, "复习 · Morning", predicate=showing)
    poll("nothing due in the new group",
         lambda: app.wait_for(BUTTON, "开始复习单词").description == "不可用")


if __name__ == "__main__":
    try:
        roadtest.main(env={"QUORVEL_API_BASE_URL": URL}, prepare=prepare)
    finally:
        SERVICE.terminate()
