"""Road test of the start-up failure message: a data directory that cannot be used shows
the message instead of the main window; it is read out, and its button ends the app."""

import atexit
import os
import tempfile

import roadtest
from roadtest import poll

# A plain file where the data directory should be.
NOT_A_DIRECTORY = tempfile.NamedTemporaryFile(prefix="quorvel-not-a-directory-", delete=False).name
atexit.register(os.unlink, NOT_A_DIRECTORY)


def test_message_is_read_out_and_its_button_ends_the_app(app):
    message = app.wait_for(roadtest.TEXT,
                           predicate=lambda n: roadtest.name_of(n).startswith("Quorvel 无法启动：数据目录无法读写。"))
    assert NOT_A_DIRECTORY in roadtest.name_of(message), roadtest.describe(message)
    assert app.find("page tab") is None, "the main window must not open"
    app.press(app.wait_for("push button", "好的"))
    poll("quorvel to end", lambda: app.proc.poll() is not None)
    assert app.proc.returncode == 0, app.proc.returncode


if __name__ == "__main__":
    roadtest.main(env={"QUORVEL_DATA_DIR": NOT_A_DIRECTORY})
