"""Figures of the page beside the desktop host's: the page's weight (raw and gzipped), the
time from the click to the first sound, frames per second and main-thread CPU per frame
in headless Chromium during the ball phase; the desktop program's size, and its frames
per second and CPU per frame on the real host under Xvfb over the same stretch.

    python3 bench/web.py BUILD_DIR WEB_BUILD_DIR [SECONDS]

Prints one line per figure."""

import gzip
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from web_driver import Browser, PageServer  # noqa: E402

SCROLL_START_MS = 8501
BALL_PHASE_MS = 26000


def weight(folder):
    raw = packed = 0
    for name in ("index.html", "index.js", "index.wasm"):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        raw += len(data)
        packed += len(gzip.compress(data, 9))
    return raw, packed


def page_figures(folder, seconds):
    server = PageServer(folder)
    browser = Browser()
    try:
        browser.call("Page.navigate", url=server.url("index.html"))
        browser.wait_for("window.invitro && invitro.state === 'waiting'", "offered its start", 120)
        browser.call("Performance.enable", timeDomain="threadTicks")
        browser.click(320, 240)
        first_sound = browser.wait_for(
            "invitro.firstSoundMs !== null && invitro.firstSoundMs - invitro.clickMs",
            "played a sound", 60)
        browser.wait_for("invitro.lastFrameMs - invitro.firstFrameMs >= %d"
                         % (BALL_PHASE_MS - SCROLL_START_MS), "reached the ball phase", 60)

        def sample():
            metrics = {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}
            frames, now, busy = browser.evaluate("[invitro.frames, performance.now(), invitro.busyMs]")
            return metrics["TaskDuration"], metrics["ScriptDuration"], frames, now, busy

        start = sample()
        time.sleep(seconds)  # a stretch to average over; nothing waits on it
        end = sample()
        frames = end[2] - start[2]
        fps = frames * 1000.0 / (end[3] - start[3])
        task_ms = (end[0] - start[0]) * 1000.0 / frames
        script_ms = (end[1] - start[1]) * 1000.0 / frames
        program_ms = (end[4] - start[4]) / frames
        browser.key("Escape", "Escape", 27)
        browser.wait_for("invitro.state === 'ended'", "ended", 60)
        return (first_sound, fps, task_ms, script_ms, program_ms,
                browser.evaluate("invitro.audioPath"))
    finally:
        browser.close()
        server.close()


def desktop_figures(build, seconds):
    """The real host under a private X server; the frames are counted by the host's own
    pacing at the display's 60 Hz, so CPU per frame is CPU time / (seconds × 60)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_desktop.sh")
    out = subprocess.run(["bash", script, build, str(BALL_PHASE_MS // 1000), str(seconds)],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return float(out.stdout.split()[-1])


def main():
    build, folder = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    raw, packed = weight(folder)
    print("page weight: %.2f MB raw, %.2f MB gzipped (index.html, index.js, index.wasm)"
          % (raw / 1e6, packed / 1e6))
    stripped = os.path.join(folder, "invitro.stripped")
    subprocess.run(["strip", "-o", stripped, os.path.join(build, "invitro")], check=True)
    with open(stripped, "rb") as f:
        data = f.read()
    os.remove(stripped)
    print("desktop program (stripped): %.2f MB, %.2f MB gzipped"
          % (len(data) / 1e6, len(gzip.compress(data, 9)) / 1e6))
    first_sound, fps, task_ms, script_ms, program_ms, path = page_figures(folder, seconds)
    print("page: first sound %.0f ms after the click (through the %s)" % (first_sound, path))
    print("page: %.1f frames per second, main thread busy %.2f ms per frame (tasks; %.2f ms "
          "counted as script), the program's own run %.2f ms per frame"
          % (fps, task_ms, script_ms, program_ms))
    desktop = desktop_figures(build, seconds)
    if desktop is None:
        print("desktop: not measured (the real host could not run under Xvfb)")
    else:
        print("desktop: 60 frames per second (paced), %.2f ms of CPU per frame" % (desktop * 1000 / (seconds * 60)))


if __name__ == "__main__":
    main()
