"""Road test of the statistics tab over a generated year of reviews: every tab, the
heatmap range and the group filter, with the figures checked against `quorvel-cli stats`
on the same data directory (which it reads beside the running application)."""

import datetime
import json
import os
import re
import subprocess
import tempfile

import roadtest
from roadtest import poll, states

BUTTON = "push button"
CELL = re.compile(r"^\d{4}-\d{1,2}-\d{1,2}: \d+ 次$")
WORK = tempfile.mkdtemp(prefix="quorvel-stats-e2e-")
paths = {}


def showing(node):
    return "showing" in states(node)


def prepare(data_dir):
    paths["data"] = data_dir
    audio = os.path.join(WORK, "one.wav")
    subprocess.run(["espeak-ng", "-w", audio, "Good morning."], check=True)
    # A year of reviews: most days some (up to 30, so every colour level shows), every
    # fifth day none; the last five days all have some, so the streak is at least 5.
    history = []
    for days_ago in range(365):
        count = (days_ago * 7) % 31
        if days_ago % 5 == 4 and days_ago > 5:
            count = 0
        if days_ago < 5:
            count = max(count, 1)
        if count:
            group = "group_listen" if days_ago % 3 == 0 else "default"
            history.append({"itemType": "word", "itemId": f"w{days_ago}", "daysAgo": days_ago + 0.01,
                            "count": count, "group": group})
    words = []
    for i in range(24):
        interval = [0, 1, 5, 30][i % 4]
        group = "group_listen" if i % 3 == 0 else "default"
        words.append({"word": f"word{i}", "interval": interval, "dueInDays": (i % 9) - 1.5, "group": group})
    records = {
        "groups": [{"id": "group_listen", "name": "听力"}],
        "folders": [{"id": "folder-1", "name": "新闻"}],
        "audioFiles": [{"id": "file-1", "folderId": "folder-1", "path": audio, "name": "one.wav", "duration": 2}],
        "sentences": [
            {"id": "s1", "audioFileId": "file-1", "start": 0, "end": 900, "english": "Good", "chinese": "好",
             "dueInDays": 1.2, "interval": 30},
            {"id": "s2", "audioFileId": "file-1", "start": 900, "end": 1500, "english": "morning", "chinese": "早上",
             "dueInDays": -1, "interval": 2, "group": "group_listen"},
            {"id": "s3", "audioFileId": "file-1", "start": 0, "end": 1500, "english": "Good morning.", "chinese": ""},
        ],
        "words": words,
        "history": history,
    }
    path = os.path.join(WORK, "records.json")
    with open(path, "w") as f:
        json.dump(records, f)
    subprocess.run([os.environ["QUORVEL_SEED"], data_dir, path], check=True, timeout=60)


def cli(*args):
    out = subprocess.run([os.environ["QUORVEL_CLI"], "stats", paths["data"], *args], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def pct(rate):
    # Rounded halves away from zero, as the screen does.
    return f"{int(rate * 100 + 0.5)}%"


def check_overview(app, stats):
    o = stats["overview"]
    for text in [f"复习进度 {o['todayReviewCount']} / {o['dueCount']}", f"单词总数 {o['totalWords']}",
                 f"句子总数 {o['totalSentences']}", f"单词掌握率 {pct(o['wordMatureRate'])}",
                 f"句子掌握率 {pct(o['sentenceMatureRate'])}", f"已经连续学习 {o['streak']} 天"]:
        app.wait_for(roadtest.TEXT, text, predicate=showing)


def cells(app):
    return [roadtest.name_of(n) for n in app.find_all(roadtest.TEXT) if CELL.match(roadtest.name_of(n))]


def day_text(iso):
    d = datetime.date.fromisoformat(iso)
    return f"{d.year}-{d.month}-{d.day}"


def test_overview_and_heatmap_agree_with_the_cli(app):
    app.press(app.wait_for("page tab", "统计"))
    app.wait_for(roadtest.TEXT, "统计 · 全部", predicate=showing)
    stats = cli()
    assert stats["overview"]["streak"] >= 5, stats["overview"]
    check_overview(app, stats)
    heat = app.wait_for("page tab", "学习热图")
    assert "selected" in states(heat)
    chart = app.wait_for("chart", predicate=lambda n: roadtest.name_of(n).startswith("近3个月共复习"))
    poll("90 heatmap cells", lambda: len(cells(app)) == 90)
    days = sorted(stats["heatmap"])[-90:]
    shown = set(cells(app))
    for day in days:
        assert f"{day_text(day)}: {stats['heatmap'][day]} 次" in shown, day
    assert roadtest.name_of(chart).startswith(f"近3个月共复习 {sum(stats['heatmap'][d] for d in days)} 次")
    app.screenshot("statistics-heatmap-3-months")  # kept for review


def test_a_heatmap_cell_tells_its_day_under_the_pointer(app):
    today = max(cli()["heatmap"])
    name = next(n for n in cells(app) if n.startswith(day_text(today) + ":"))
    cell = app.wait_for(roadtest.TEXT, name, predicate=showing)
    box = cell.queryComponent().getExtents(0)   # screen coordinates
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2)],
                   check=True, timeout=10)
    # The tooltip shows at once (no long press), with the cell's own name as its text.
    app.wait_for("tool tip", name, timeout=5)
    app.screenshot("statistics-heatmap-tooltip")  # kept for review
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True, timeout=10)
    app.wait_gone("tool tip", name)


def test_range_button_switches_to_the_full_year(app):
    app.press(app.wait_for(BUTTON, "3个月", predicate=showing))
    app.wait_for(BUTTON, "全年", predicate=showing)
    poll("360 heatmap cells", lambda: len(cells(app)) == 360)
    year = cli("--year")["heatmap"]
    days = sorted(year)[-360:]
    app.wait_for("chart", predicate=lambda n: roadtest.name_of(n).startswith(
        f"近一年共复习 {sum(year[d] for d in days)} 次"))
    app.screenshot("statistics-heatmap-year")  # kept for review
    app.press(app.wait_for(BUTTON, "全年", predicate=showing))
    app.wait_for(BUTTON, "3个月", predicate=showing)
    poll("90 heatmap cells again", lambda: len(cells(app)) == 90)


def test_audio_statistics_expand_a_folder(app):
    app.wait_for(roadtest.TEXT, "音频统计", predicate=showing)
    folder = app.wait_for(BUTTON, "新闻")
    assert folder.description.startswith("1 个音频 | 句子: 3 | 复习: "), roadtest.describe(folder)
    app.press(folder)
    app.wait_for(roadtest.TEXT, predicate=lambda n: roadtest.name_of(n).startswith("one.wav 句子: 3 | 复习: "))


def test_memory_and_forecast_tabs(app):
    stats = cli()
    app.press(app.wait_for("page tab", "记忆分布"))
    app.wait_for(roadtest.TEXT, "记忆状态分布", predicate=showing)
    check_overview(app, stats)
    words = stats["memory"]["word"]
    total = sum(words.values())
    for key, label in [("new", "新"), ("learning", "学习中"), ("young", "年轻"), ("mature", "成熟")]:
        share = f"{int(words[key] * 100 / total + 0.5)}%" if total else "0%"
        app.wait_for(roadtest.TEXT, f"{label} {words[key]}（{share}）", predicate=showing)
    app.wait_for("chart", predicate=lambda n: roadtest.name_of(n).startswith(f"单词共 {total} 个"))
    app.screenshot("statistics-memory")  # kept for review

    app.press(app.wait_for("page tab", "复习预测"))
    app.wait_for(roadtest.TEXT, "未来7天复习预测", predicate=showing)
    forecast = [stats["forecast"][d] for d in sorted(stats["forecast"])]
    app.wait_for(roadtest.TEXT, f"今天 {forecast[0]} 次", predicate=showing)
    app.wait_for(roadtest.TEXT, f"明天 {forecast[1]} 次", predicate=showing)
    app.wait_for("chart", predicate=lambda n: roadtest.name_of(n).startswith(f"未来7天共 {sum(forecast)} 次复习"))
    app.screenshot("statistics-forecast")  # kept for review


def test_group_filter(app):
    app.press(app.wait_for(BUTTON, "分组筛选", predicate=showing))
    sheet = app.wait_for("dialog", "分组筛选")
    everything = app.wait_for("menu item", "全部", within=sheet)
    assert "checked" in states(everything)
    app.press(app.wait_for("menu item", "听力", within=sheet))
    app.wait_gone("dialog", "分组筛选")
    app.wait_for(roadtest.TEXT, "统计 · 听力", predicate=showing)
    check_overview(app, cli("--group", "group_listen"))
    heatmap = cli("--group", "group_listen")["heatmap"]
    summary = f"近3个月共复习 {sum(heatmap[d] for d in sorted(heatmap)[-90:])} 次"
    app.press(app.wait_for("page tab", "学习热图"))
    app.wait_for("chart", predicate=lambda n: roadtest.name_of(n).startswith(summary))
    # Back to every group.
    app.press(app.wait_for(BUTTON, "分组筛选", predicate=showing))
    sheet = app.wait_for("dialog", "分组筛选")
    assert "checked" in states(app.wait_for("menu item", "听力", within=sheet))
    app.press(app.wait_for("menu item", "全部", within=sheet))
    app.wait_for(roadtest.TEXT, "统计 · 全部", predicate=showing)
    check_overview(app, cli())


if __name__ == "__main__":
    roadtest.main(prepare=prepare)
