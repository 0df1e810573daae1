"""Road test of the player screen: a file with subtitles, played in the real window on the
null audio output; the highlight follows the sound, the keyboard practises, sentences and
words are collected, and leaving keeps the sound."""

import os
import re
import subprocess
import time
import wave

import roadtest
from roadtest import poll, states

BUTTON = "push button"
ITEM = "list item"

# Spoken one by one, joined with short pauses; the subtitle file gives their times.
SENTENCES = [
    ("Good morning, everyone, and welcome to the class.", "大家早上好，欢迎来上课。"),
    ("Today we practise listening one sentence at a time.", "今天我们一句一句地练习听力。"),
    ("Please repeat each sentence after the speaker.", "请跟着说话人重复每一句。"),
    ("See you again tomorrow morning.", "明天早上再见。"),
]
PAUSE_MS = 300
# Silence after the last sentence: on a loaded machine a few steps of a test can take
# longer than the whole speech, and the file must still be playing when they are done.
TAIL_MS = 30000
FILE_NAME = "lesson one.wav"
lengths = []   # ms of each sentence, filled by prepare()


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def silence(params, ms):
    return b"\0" * (params.sampwidth * params.nchannels * params.framerate * ms // 1000)


def prepare(data_dir):
    """Speech and subtitles, imported with quorvel-cli as the file to continue playing."""
    work = os.path.join(data_dir, "inputs")
    os.makedirs(work)
    frames, params, cues, at = [], None, [], 0
    for i, (english, chinese) in enumerate(SENTENCES):
        part = os.path.join(work, f"part{i}.wav")
        subprocess.run(["espeak-ng", "-w", part, english], check=True)
        with wave.open(part, "rb") as w:
            params = w.getparams()
            data = w.readframes(w.getnframes())
            ms = w.getnframes() * 1000 // w.getframerate()
        frames.append(data + silence(params, PAUSE_MS))
        cues.append((at, at + ms, english, chinese))
        lengths.append(ms)
        at += ms + PAUSE_MS
    frames.append(silence(params, TAIL_MS))
    audio = os.path.join(work, FILE_NAME)
    with wave.open(audio, "wb") as out:
        out.setparams(params)
        out.writeframes(b"".join(frames))
    srt = os.path.join(work, "lesson one.srt")
    with open(srt, "w", encoding="utf-8") as f:
        for n, (start, end, english, chinese) in enumerate(cues, 1):
            f.write(f"{n}\n{srt_time(start)} --> {srt_time(end)}\n{english}\n{chinese}\n\n")
    subprocess.run([os.environ["QUORVEL_CLI"], "import", data_dir, "听力练习", audio, srt, "--continue"], check=True,
                   stdout=subprocess.DEVNULL)


def showing(node):
    return "showing" in states(node)


def selected_card(app):
    """The sentence card marked selected (the one being heard), or None."""
    return app.find(ITEM, predicate=lambda n: "selected" in states(n))


def selected_index(app):
    card = selected_card(app)
    if card is None:
        return -1
    for i, (english, _) in enumerate(SENTENCES):
        if app.text(card).startswith(english):
            return i
    return -1


def wait_selected(app, index, timeout=roadtest.DEFAULT_TIMEOUT):
    poll(f"sentence {index} selected", lambda: selected_index(app) == index, timeout=timeout)


def test_continue_card_opens_the_player_and_the_highlight_follows_the_sound(app):
    app.press(app.wait_for(BUTTON, predicate=lambda n: roadtest.name_of(n).startswith("继续播放 " + FILE_NAME)))
    app.wait_for(roadtest.TEXT, FILE_NAME, predicate=showing)
    cards = [app.wait_for(ITEM, english + " " + chinese) for english, chinese in SENTENCES]
    assert all("selectable" in states(c) for c in cards)
    # Opening plays: the pause button shows, and the selection walks with the sound.
    app.wait_for(BUTTON, "暂停", predicate=showing)
    wait_selected(app, 0)
    wait_selected(app, 1)
    app.screenshot("player-highlighted-sentence")  # kept for review


def test_arrow_keys_move_between_sentences_and_space_pauses(app):
    app.focus_window()
    app.keys("Left", "Left", "Left", "Left")
    wait_selected(app, 0, timeout=5)
    # Two sentences on well before the sound alone would get there.
    app.keys("Right", "Right")
    wait_selected(app, 2, timeout=4)
    app.keys("space")
    app.wait_for(BUTTON, "播放", predicate=showing)
    # Paused: the position stands still.
    position = app.wait_for(roadtest.TEXT, predicate=lambda n: re.fullmatch(r"\d+:\d\d", roadtest.name_of(n)) and showing(n))
    before = roadtest.name_of(position)
    time.sleep(1.5)
    assert roadtest.name_of(position) == before, (before, roadtest.name_of(position))
    app.keys("space")
    app.wait_for(BUTTON, "暂停", predicate=showing)


def test_speed_dialog_and_loop_mode_button(app):
    speed = app.wait_for(BUTTON, "播放速度", predicate=showing)
    assert speed.description == "1.0x", speed.description
    app.press(speed)
    dialog = app.wait_for("dialog", "播放速度")
    for label in ("0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "2.0x"):
        app.wait_for(BUTTON, label, within=dialog)
    assert "selected" in states(app.find(BUTTON, "1.0x", within=dialog))
    app.press(app.find(BUTTON, "1.5x", within=dialog))
    app.wait_gone("dialog", "播放速度")
    poll("the button shows the speed", lambda: speed.description == "1.5x", timeout=5)
    app.press(speed)
    app.press(app.wait_for(BUTTON, "1.0x", within=app.wait_for("dialog", "播放速度")))
    app.wait_gone("dialog", "播放速度")

    loop = app.wait_for(BUTTON, "循环模式", predicate=showing)
    app.press(loop)
    app.wait_for(roadtest.TEXT, "已切换到全部重复模式")
    app.press(loop)
    app.wait_for(roadtest.TEXT, "已切换到单曲循环模式")
    app.press(loop)
    app.wait_for(roadtest.TEXT, "已切换到顺序播放模式")
    assert loop.description == "顺序播放"


def test_sentence_repeat_holds_playback_inside_one_sentence(app):
    app.focus_window()
    app.keys("Left")   # back to the start of a sentence
    poll("a sentence selected", lambda: selected_index(app) >= 0)
    index = selected_index(app)
    app.keys("l")
    toggle = app.wait_for(BUTTON, "单句循环")
    poll("the repeat shows it is on", lambda: "checked" in states(toggle), timeout=5)
    # Two of its lengths and a little more: it never moves on.
    until = time.monotonic() + 2 * lengths[index] / 1000 + 1.5
    while time.monotonic() < until:
        assert selected_index(app) == index, "the selection left the repeated sentence"
        time.sleep(0.1)
    app.press(toggle)
    poll("the repeat is off", lambda: "checked" not in states(toggle), timeout=5)
    if index + 1 < len(SENTENCES):
        wait_selected(app, index + 1)


def test_plus_puts_a_sentence_into_the_review_pool(app):
    english, chinese = SENTENCES[3]
    card = app.wait_for(ITEM, english + " " + chinese)
    app.press(app.wait_for(BUTTON, "加入复习池", within=card))
    detail = app.wait_for("panel", "句子详情")
    app.wait_for(roadtest.TEXT, chinese, within=detail)
    app.screenshot("player-detail-view")  # kept for review
    app.press(app.wait_for(BUTTON, "句子加入复习池", within=detail))
    app.wait_for(roadtest.TEXT, "已加入复习池")
    card = app.wait_for(ITEM, english + " " + chinese, predicate=showing)
    poll("the card says it is in the pool", lambda: card.description == "已在复习池中", timeout=5)
    assert app.find(BUTTON, "加入复习池", within=card) is None or not showing(app.find(BUTTON, "加入复习池", within=card))


def test_tapping_an_underlined_word_adds_it_to_the_word_book(app):
    english, chinese = SENTENCES[1]
    card = app.wait_for(ITEM, english + " " + chinese)
    app.press(app.wait_for(BUTTON, "加入复习池", within=card))
    detail = app.wait_for("panel", "句子详情")
    app.press(app.wait_for("link", "listening", within=detail))
    dialog = app.wait_for("dialog", "添加到单词本")
    assert app.find(BUTTON, "添加并获取解释", within=dialog) is None   # signed out
    # The question paused the player; its keys belong to the dialog now.
    app.wait_for(BUTTON, "播放", predicate=showing)
    app.focus_window()
    app.keys("l")
    assert "checked" not in states(app.wait_for(BUTTON, "单句循环"))
    app.press(app.wait_for(BUTTON, "仅添加", within=dialog))
    app.wait_gone("dialog", "添加到单词本")
    app.wait_for(roadtest.TEXT, '已添加 "listening" 到单词本')
    # Esc closes the detail view first; the player stays.
    app.focus_window()
    app.keys("Escape")
    app.wait_for(ITEM, english + " " + chinese, predicate=showing)
    app.wait_gone("panel", "句子详情")


def test_another_tab_and_back_rebuilds_the_player_on_the_running_sound(app):
    play = app.find(BUTTON, "播放", predicate=showing)   # adding a word paused it
    if play is not None:
        app.press(play)
    app.wait_for(BUTTON, "暂停", predicate=showing)
    app.focus_window()
    app.keys("Left", "Left", "Left", "Left")   # back to the first sentence
    wait_selected(app, 0, timeout=5)
    wait_selected(app, 1)
    app.press(app.wait_for("page tab", "统计"))
    app.wait_gone(ITEM, SENTENCES[0][0] + " " + SENTENCES[0][1])
    app.press(app.wait_for("page tab", "资料库"))
    # The same screen again, following the sound: never back at the file's start (where
    # it was first opened).
    app.wait_for(BUTTON, "暂停", predicate=showing)
    poll("a sentence selected", lambda: selected_index(app) >= 0)
    for _ in range(10):
        assert selected_index(app) >= 1, "the player started the file over"
        time.sleep(0.1)


def test_leaving_keeps_the_sound_and_the_continue_card_updating(app):
    play = app.find(BUTTON, "播放", predicate=showing)
    if play is not None:
        app.press(play)
    app.wait_for(BUTTON, "暂停", predicate=showing)
    app.press(app.wait_for(BUTTON, "返回"))
    times = app.wait_for(roadtest.TEXT, predicate=lambda n: " / " in roadtest.name_of(n) and showing(n))
    first = roadtest.name_of(times)
    poll("the continue card's time moves on", lambda: roadtest.name_of(times) != first, timeout=10)
    app.wait_for(BUTTON, "暂停", predicate=showing)   # the card's own button follows the player
    app.screenshot("library-continue-card")  # kept for review


if __name__ == "__main__":
    roadtest.main(env={"QUORVEL_AUDIO_OUTPUT": "null"}, prepare=prepare)
