#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks it as a desktop would meet it.

    test_install.py BUILD_DIR DESKTOP_ID

The installed tree must hold the programs, the application library in its private folder,
the launcher entry, the icons and the AppStream metadata; the entry and the metadata must
pass their validators; every installed program must find its libraries through its own
relative run path (never the build tree); and the program the launcher's Exec line names
must start and draw its first frame, also after the whole tree has been moved elsewhere.
"""
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def run_path(elf):
    out = run(["readelf", "-d", elf]).stdout
    m = re.search(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", out)
    return m.group(1) if m else ""


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def start_first_frame(prefix, exec_line, data_dir):
    """Runs the launcher's command from the installed bin/ with --quit-after-first-frame."""
    argv = [a for a in shlex.split(exec_line) if not a.startswith("%")]
    argv[0] = os.path.join(prefix, "bin", argv[0])
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH")}
    env.update(QT_QPA_PLATFORM="offscreen", QUORVEL_DATA_DIR=data_dir)
    # Tests that run beside this one may own the session bus's instance name of another
    # data directory; a private name space keeps this start independent of them.
    try:
        p = run(["dbus-run-session", "--"] + argv + ["--quit-after-first-frame"], env=env, timeout=120)
    except subprocess.TimeoutExpired:
        return False, "no first frame within 120 s"
    return p.returncode == 0 and "first frame" in p.stdout, f"exit {p.returncode}\n{p.stdout}\n{p.stderr}"


def main(build, desktop_id):
    work = tempfile.mkdtemp(prefix="quorvel-install-")
    try:
        prefix = os.path.join(work, "usr")
        p = run(["cmake", "--install", build, "--prefix", prefix])
        if not check(p.returncode == 0, "cmake --install into a temporary prefix"):
            print(p.stdout, p.stderr)
            return 1

        share = os.path.join(prefix, "share")
        libs = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs if f == "libquorvel_app.so"]
        check(len(libs) == 1 and os.path.basename(os.path.dirname(libs[0])) == "quorvel",
              "the application library sits in a private quorvel/ folder: %s" % libs)
        for program in ("quorvel", "quorvel-cli"):
            check(os.access(os.path.join(prefix, "bin", program), os.X_OK), f"bin/{program} is executable")
        desktop = os.path.join(share, "applications", desktop_id + ".desktop")
        metainfo = os.path.join(share, "metainfo", desktop_id + ".metainfo.xml")
        check(os.path.isfile(desktop), "launcher entry " + os.path.relpath(desktop, prefix))
        check(os.path.isfile(metainfo), "AppStream metadata " + os.path.relpath(metainfo, prefix))
        icons = os.path.join(share, "icons", "hicolor")
        check(os.path.isfile(os.path.join(icons, "scalable", "apps", desktop_id + ".svg")), "scalable SVG icon")
        for size in (16, 24, 32, 48, 64, 128, 256, 512):
            png = os.path.join(icons, f"{size}x{size}", "apps", desktop_id + ".png")
            check(os.path.isfile(png) and png_size(png) == (size, size), f"{size}x{size} PNG icon of that size")

        # Nothing but relative run paths, so the tree works wherever it is put; the build
        # tree must not be reachable from the installed programs.
        for elf in [os.path.join(prefix, "bin", "quorvel"), os.path.join(prefix, "bin", "quorvel-cli")] + libs:
            rp = run_path(elf)
            check(build not in rp and all(part.startswith("$ORIGIN") for part in rp.split(":") if part),
                  f"{os.path.relpath(elf, prefix)}: run path '{rp}' is relative to the file")
        ldd = run(["ldd", os.path.join(prefix, "bin", "quorvel")],
                  env={k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}).stdout
        m = re.search(r"libquorvel_app\.so => (\S+)", ldd)
        check(m is not None and os.path.realpath(m.group(1)) == os.path.realpath(libs[0]) if libs else False,
              "bin/quorvel loads the installed libquorvel_app.so (%s)" % (m.group(1) if m else "not found"))

        if os.path.isfile(desktop):
            p = run(["desktop-file-validate", desktop])
            # Hints may stay (Audio needs AudioVideo beside Education: two main categories).
            problems = [l for l in p.stdout.splitlines() if "error:" in l or "warning:" in l]
            check(p.returncode == 0 and not problems, "desktop-file-validate: " + (" | ".join(problems) or "no errors or warnings"))
            entry = desktop_entry(desktop)
            check(entry.get("Icon") == desktop_id, "the entry's icon names the installed icon")
            check(all(k in entry for k in ("Name[zh_CN]", "Comment", "Comment[zh_CN]")),
                  "the entry has Chinese and English names and comments")
            cats = entry.get("Categories", "").split(";")
            check("Education" in cats and "Audio" in cats, "categories include Education and Audio")
            mimes = entry.get("MimeType", "").split(";")
            check(all(t in mimes for t in ("audio/mpeg", "audio/mp4", "audio/x-wav", "audio/aac", "application/x-subrip")),
                  "the entry opens mp3, m4a, wav, aac and subtitle files")
            check(re.search(r"%[FU]", entry.get("Exec", "")) is not None, "the Exec line passes the opened files")
        if os.path.isfile(metainfo):
            p = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
            check(p.returncode == 0, "appstreamcli validate: " + p.stdout.strip().replace("\n", " | "))

        if os.path.isfile(desktop):
            exec_line = desktop_entry(desktop)["Exec"]
            ok, detail = start_first_frame(prefix, exec_line, os.path.join(work, "data"))
            if not check(ok, "the launcher's command starts the installed app (first frame)"):
                print(detail)
            # Relocated: the same tree, moved, still finds its library and resources.
            moved = os.path.join(work, "moved", "usr")
            os.makedirs(os.path.dirname(moved))
            shutil.move(prefix, moved)
            ok, detail = start_first_frame(moved, exec_line, os.path.join(work, "data2"))
            if not check(ok, "the moved tree still starts (first frame)"):
                print(detail)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.realpath(sys.argv[1]), sys.argv[2]))
