"""A stand-in for the service's dictionary, on loopback, for the road tests: GET
/api/ecdict/query answers entries from a small table (404 for other words), GET
/api/ecdict/tts answers a spoken WAV made with espeak-ng. Everything else is 404."""

import http.server
import json
import os
import subprocess
import threading
import urllib.parse

ENTRIES = {
    "apple": {"word": "apple", "phonetic": "ˈæpl", "translation": "n. 苹果\\nn. 苹果树",
              "definition": "n. fruit with red or yellow or green skin", "collins": 3, "oxford": 1,
              "tag": "zk gk cet4", "bnc": 2345, "frq": 1996, "exchange": "d:appled/p:appled/s:apples"},
    "orange": {"word": "orange", "phonetic": "ˈɒrɪndʒ", "translation": "n. 橙子\\na. 橙色的",
               "collins": 4, "oxford": 1, "tag": "zk cet4"},
}
_queries = []
_audio_dir = None


def entry(word):
    """The full entry as the service sends it (all fourteen keys)."""
    keys = ["word", "phonetic", "definition", "translation", "pos", "collins", "oxford", "tag", "bnc",
            "frq", "exchange", "detail", "audio", "matchedBy"]
    e = ENTRIES[word]
    return {k: e.get(k, 0 if k in ("collins", "oxford") else None) for k in keys}


def queries():
    return list(_queries)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        word = urllib.parse.parse_qs(url.query).get("word", [""])[0]
        if url.path == "/api/ecdict/query":
            _queries.append(word)
            if word in ENTRIES:
                return self.answer(200, json.dumps(entry(word), ensure_ascii=False).encode(), "application/json")
            return self.answer(404, b'{"error":"not found"}', "application/json")
        if url.path == "/api/ecdict/tts" and word.isalpha():
            path = os.path.join(_audio_dir, word + ".wav")
            if not os.path.exists(path):
                subprocess.run(["espeak-ng", "-w", path, word], check=True)
            with open(path, "rb") as f:
                return self.answer(200, f.read(), "audio/mpeg")
        return self.answer(404, b"{}", "application/json")


def start(work_dir):
    """Starts the service in a thread; returns its base URL."""
    global _audio_dir
    _audio_dir = work_dir
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}"
