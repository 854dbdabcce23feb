"""The page in headless Chromium, served from 127.0.0.1: the picture and the scroll text at
about 12 s and the balls at about 30 s against the capture tool's frames, the frame rate,
the music the page plays (through the AudioWorklet, and in a second run through the
ScriptProcessor) against the capture tool's sound, a hidden-then-visible tab, and Escape
ending the program with "invitro: exit 0" (in the ball phase, and in the second run during
the lead-in).

Everything waits for what the page did (its state, its frame counter, the console); the
timeouts only guard a stuck page. The intro's time of a frame is the program's own: the page
reports the clock value each frame was drawn for, and the first frame is drawn for the first
reading past 8,500 ms. On a busy machine a frame reaches the page well after its drawing
began, so the page's time of the present would name another frame."""

import base64
import os
import struct
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_driver import Browser, DriverError, PageServer  # noqa: E402

SCROLL_START_MS = 8501
FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        FAILURES.append(what)


# The intro's time of the frame the page shows now, on the program's clock.
INTRO_MS = "(invitro.lastFrameDrawnMs - invitro.firstFrameDrawnMs + %d)" % SCROLL_START_MS


def grab(browser, folder, name):
    """The frame the page shows (at the program's 640 × 480) and its intro time."""
    shot = browser.evaluate("[invitro.frameDataUrl(), %s]" % INTRO_MS)
    path = os.path.join(folder, name + ".png")
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot[0].split(",", 1)[1]))
    return path, shot[1]


def differing(a, b, crop=None, fuzz="4%"):
    """Pixels of two pictures (or of one region of both) that differ by more than fuzz."""
    region = ["-crop", crop, "+repage"] if crop else []
    pictures = []
    for path in (a, b):
        out = path + ".region.png"
        subprocess.run(["convert", path] + region + [out], check=True)
        pictures.append(out)
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz] + pictures + ["null:"],
                            capture_output=True, text=True)
    return int(float(result.stderr.split()[0]))


def grey_text_pixels(path):
    """Pixels of the scroll text's colour (191, 191, 191) in the text strip."""
    result = subprocess.run(["convert", path, "-crop", "640x40+0+440", "+repage", "-fuzz", "3%",
                             "-fill", "white", "-opaque", "rgb(191,191,191)", "-fill", "black",
                             "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:"],
                            capture_output=True, text=True, check=True)
    return int(float(result.stdout))


def masked(path, boxes, name):
    """A copy of a picture with the boxes (x0, y0, x1, y1) painted black."""
    out = path + "." + name + ".png"
    draw = []
    for box in boxes:
        draw += ["-draw", "rectangle %d,%d %d,%d" % box]
    subprocess.run(["convert", path, "-fill", "black"] + draw + [out], check=True)
    return out


def balls_at(trace, ms):
    """The top left corners of the balls in the capture's last frame drawn at or before ms."""
    last = None
    with open(trace) as f:
        next(f)
        for line in f:
            fields = line.strip().split(",")
            if int(fields[0]) > ms:
                break
            last = fields
    return [(int(last[2 + 2 * i]), int(last[3 + 2 * i])) for i in range(5)]


def best_reference(shots, browser_frame, crop=None, fuzz="4%"):
    """The capture frame nearest the browser's frame: (pixels that differ, its time)."""
    return min((differing(browser_frame, path, crop, fuzz), ms) for ms, path in shots.items())


def first_sound(samples):
    return next((i for i, s in enumerate(samples) if s != 0), None)


def played_music(browser):
    """Up to 5 s of what the page handed its output, from its first sound on."""
    return browser.evaluate("""(() => {
            const chunks = invitro.tap, n = chunks.reduce((a, c) => a + c.length, 0);
            const all = new Int16Array(n);
            let at = 0;
            for (const c of chunks) { all.set(c, at); at += c.length; }
            let first = all.findIndex(v => v !== 0);
            if (first < 0) return null;
            first -= first % 2;
            const part = new Uint8Array(all.buffer, first * 2, Math.min(n - first, 2 * 44100 * 5) * 2);
            let text = "";
            for (let i = 0; i < part.length; i += 8192)
              text += String.fromCharCode.apply(null, part.subarray(i, i + 8192));
            return { rate: invitro.audioRate, path: invitro.audioPath, samples: btoa(text),
                     firstSoundMs: invitro.firstSoundMs - invitro.clickMs };
        })()""")


def compare_music(audio, captured):
    """The page's sound against the capture tool's 44.1 kHz stereo, both from their first
    sound on."""
    check(audio is not None, "the page plays sound")
    if not audio:
        return
    print("      audio through the %s at %d Hz, first sound %.0f ms after the click"
          % (audio["path"], audio["rate"], audio["firstSoundMs"]))
    if audio["rate"] != 44100:
        print("      the output runs at %d Hz: the samples are resampled and not compared"
              % audio["rate"])
        return
    played = base64.b64decode(audio["samples"])
    samples = struct.unpack("<%dh" % (len(captured) // 2), captured)
    start = first_sound(samples)
    start -= start % 2
    a = struct.unpack("<%dh" % (len(played) // 2), played)
    b = samples[start:start + len(a)]
    # The same mixer on another processor: a sample may round the other way.
    off = sum(1 for x, y in zip(a, b) if x != y)
    worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
    check(len(a) == len(b) and len(a) > 2 * 44100 and worst <= 1 and off <= len(a) // 100,
          "through the %s the page plays the samples of the music (%.1f s compared, %d "
          "samples one step off)" % (audio["path"], len(a) / 2 / 44100, off))


def main():
    build, source = sys.argv[1], sys.argv[2]
    page = os.environ.get("INVITRO_WEB_BUILD", os.path.join(source, "build-web"))
    capture = os.path.join(build, "tools", "capture", "invitro-capture")
    if not os.path.exists(os.path.join(page, "index.html")):
        print("the page is not built: run make web (looked in %s)" % page)
        return 1
    folder = tempfile.mkdtemp(prefix="invitro-web-")
    server = PageServer(page)
    browser = Browser()
    try:
        browser.call("Page.navigate", url=server.url("index.html?tap"))
        browser.wait_for("window.invitro && invitro.state === 'waiting'", "offered its start", 120)
        check(browser.evaluate("document.getElementById('notice').hidden") is False,
              "before a click the page shows its start notice")
        browser.click(320, 240)
        browser.wait_for("invitro.firstFrameMs !== null", "presented its first frame", 120)

        # The picture and the text at about 12 s.
        browser.wait_for("%s >= 12000" % INTRO_MS, "reached 12 s", 60)
        text_frame, text_ms = grab(browser, folder, "browser-12s")

        # In a wide window the picture keeps its shape, centred between black bars; the
        # page's button goes full screen.
        paints = browser.evaluate("invitro.paints")
        browser.call("Emulation.setDeviceMetricsOverride", width=1600, height=900,
                     deviceScaleFactor=1, mobile=False)
        browser.wait_for("invitro.paints > %d && document.getElementById('screen').width === 1600"
                         % paints, "painted the wider window", 30)
        wide = os.path.join(folder, "browser-wide.png")
        with open(wide, "wb") as f:
            f.write(base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"]))
        browser.call("Emulation.clearDeviceMetricsOverride")
        button = browser.evaluate("document.getElementById('fullscreen').getBoundingClientRect().toJSON()")
        browser.click(button["x"] + button["width"] / 2, button["y"] + button["height"] / 2)
        browser.wait_for("document.fullscreenElement !== null", "went full screen", 30)
        browser.evaluate("document.exitFullscreen().then(() => true)")

        # A hidden tab: the program loses its screen (it stops presenting) and gets it back.
        own = next(t["targetId"] for t in browser.call("Target.getTargets")["targetInfos"]
                   if t["type"] == "page")
        other = browser.call("Target.createTarget", url="about:blank")["targetId"]
        browser.wait_for("document.visibilityState === 'hidden' && !invitro.screenShown",
                         "took the screen away when hidden", 30)
        frames_hidden = browser.evaluate("invitro.frames")
        browser.call("Target.activateTarget", targetId=own)
        browser.wait_for("document.visibilityState === 'visible' && invitro.screenShown",
                         "showed the screen again", 30)
        frames_back = browser.evaluate("invitro.visibility[invitro.visibility.length - 1][1]")
        browser.wait_for("invitro.frames >= %d" % (frames_back + 10), "presented after coming back", 30)
        check(frames_back == frames_hidden, "no frame is presented while the tab is hidden "
              "(%d while hidden)" % (frames_back - frames_hidden))
        restored_frame, restored_ms = grab(browser, folder, "browser-restored")
        browser.call("Target.closeTarget", targetId=other)

        # The balls at about 30 s, and the frame rate from the restored frame on.
        rate_from = browser.evaluate("[invitro.frames, invitro.displayFrames]")
        browser.wait_for("%s >= 30000" % INTRO_MS, "reached 30 s", 60)
        rate_to = browser.evaluate("[invitro.frames, invitro.displayFrames, invitro.lastFrameMs]")
        ball_frame, ball_ms = grab(browser, folder, "browser-30s")
        presented = rate_to[0] - rate_from[0]
        shown = rate_to[1] - rate_from[1]
        fps = presented * 1000.0 / (ball_ms - restored_ms)

        audio = played_music(browser)

        browser.key("Escape", "Escape", 27)
        browser.wait_for("invitro.state === 'ended'", "ended after Escape", 60)
        check(any(line == "invitro: exit 0" for line in browser.console),
              "Escape ends the program with 'invitro: exit 0' on the console")
    finally:
        browser.close()

    # The ScriptProcessor's sound, and Escape in the lead-in, before any frame.
    browser = Browser()
    try:
        browser.call("Page.navigate", url=server.url("index.html?tap&scriptprocessor"))
        browser.wait_for("window.invitro && invitro.state === 'waiting'", "offered its start", 120)
        # A key of the browser's own (F12 here; F5 and F11 alike) does not start the intro.
        browser.key("F12", "F12", 123)
        check(browser.evaluate("invitro.state") == "waiting",
              "a key of the browser's own leaves the page waiting for its start")
        browser.click(320, 240)
        tapped = "invitro.tap.reduce((n, c) => n + c.length, 0)"
        browser.wait_for("invitro.firstSoundMs !== null", "played a sound", 60)
        at_first_sound = browser.evaluate(tapped)
        browser.wait_for("%s >= %d" % (tapped, at_first_sound + 2 * 44100 * 3),
                         "played three seconds of music", 60)
        script_audio = played_music(browser)
        browser.key("Escape", "Escape", 27)
        browser.wait_for("invitro.state === 'ended'", "ended after Escape in the lead-in", 60)
        check(browser.evaluate("invitro.frames") == 0 and
              any(line == "invitro: exit 0" for line in browser.console),
              "Escape in the lead-in ends the program before any frame, with 'invitro: exit 0'")
    finally:
        browser.close()
        server.close()

    # The capture tool's frames around the browser's times, 2 ms apart.
    def around(ms):
        return [int(ms) + d for d in range(-40, 41, 2)]
    times = sorted(set(around(text_ms) + around(ball_ms) + [int(restored_ms)]))
    wav = os.path.join(folder, "capture.wav")
    trace = os.path.join(folder, "capture.csv")
    subprocess.run([capture, "--fps", "500", "--until", str(int(ball_ms) + 100), "--screenshot",
                    ",".join(str(t) for t in times), "--screenshot-dir", folder, "--wav", wav,
                    "--trace", trace], check=True, stdout=subprocess.DEVNULL)
    shots = {t: os.path.join(folder, "frame-%d.png" % t) for t in times}

    above_text = "640x440+0+0"
    check(differing(text_frame, shots[int(text_ms)], above_text) <= 640 * 440 // 200,
          "at %.0f ms the background matches the capture tool's" % text_ms)
    text_diff, text_ref = best_reference({t: shots[t] for t in around(text_ms)}, text_frame,
                                         "640x40+0+440")
    check(text_diff <= 640 * 40 // 50, "at %.0f ms the text strip matches the capture tool's "
          "frame at %d ms (%d pixels differ)" % (text_ms, text_ref, text_diff))
    bars = [subprocess.run(["convert", wide, "-crop", crop, "+repage", "-format", "%[fx:maxima]",
                            "info:"], capture_output=True, text=True, check=True).stdout
            for crop in ("200x900+0+0", "200x840+1400+0")]  # above the full-screen button
    area = os.path.join(folder, "browser-wide-area.png")
    subprocess.run(["convert", wide, "-crop", "1200x900+200+0", "+repage", "-resize", "640x480!",
                    area], check=True)
    scaled_diff = differing(area, shots[int(text_ms)], above_text, fuzz="12%")
    check(bars == ["0", "0"] and scaled_diff <= 640 * 440 // 50,
          "in a 1600 × 900 window the picture fills 1200 × 900 between black bars "
          "(%d pixels of it off the capture tool's)" % scaled_diff)
    grey = grey_text_pixels(text_frame)
    check(grey >= 500, "the text strip holds grey text (%d pixels of (191, 191, 191))" % grey)
    restored_diff = differing(restored_frame, shots[int(restored_ms)], above_text)
    check(restored_diff <= 640 * 440 // 200, "after the hidden tab the picture is restored "
          "(%d pixels differ from the capture tool's)" % restored_diff)
    # The balls at 30 s. A ball put back on a bound loses its overshoot, which depends on the
    # frame times: after its bounces a ball lies off the capture's, by a few pixels at 60
    # frames a second and by tens where a busy machine lets the page draw fewer (at each
    # bounce up to what it moves in a frame, at most 0.2 pixels a millisecond). So the frame
    # is judged in two parts, around the capture's balls (at the frame whose scroll text is
    # the page's), with room for six such bounces, and away from them: away from them the
    # page shows the capture's picture (a ball of the page's that strayed further shows
    # there), and around each of them something that is not the plain picture of 12 s, a ball.
    _, ball_ref = best_reference({t: shots[t] for t in around(ball_ms)}, ball_frame,
                                 "640x40+0+440")
    room = min(96, int(24 + 1.2 * 1000.0 / max(fps, 1)))
    boxes = [(max(0, x - room), max(0, y - room), min(639, x + 63 + room), min(479, y + 63 + room))
             for x, y in balls_at(trace, ball_ref)]
    away = differing(masked(ball_frame, boxes, "away"), masked(shots[ball_ref], boxes, "away"),
                     above_text, fuzz="15%")
    # Around each, the page's pixels off the plain picture: a whole ball is some 1,100 of them.
    off_plain = [differing(ball_frame, shots[int(text_ms)],
                           "%dx%d+%d+%d" % (x1 - x0 + 1, min(y1, 439) - y0 + 1, x0, y0), "8%")
                 for x0, y0, x1, y1 in boxes]
    check(away <= 640 * 440 // 200 and min(off_plain) >= 600,
          "at %.0f ms the picture matches the capture tool's frame at %d ms away from its balls "
          "(%d pixels differ, %d px of room at %.1f frames a second) and a ball is near each of "
          "them (%s pixels off the plain picture)"
          % (ball_ms, ball_ref, away, room, fps, ", ".join(str(n) for n in off_plain)))
    # The display's rate is what the browser shows (60 Hz headless, less on a loaded machine).
    check(presented >= 0.8 * shown, "the page presents at the display's rate: %d frames for %d "
          "of the display, %.1f per second" % (presented, shown, fps))

    with wave.open(wav) as w:
        captured = w.readframes(w.getnframes())
    for played in (audio, script_audio):
        compare_music(played, captured)
    if FAILURES:
        print("%d checks failed; the pictures are in %s" % (len(FAILURES), folder))
        return 1
    subprocess.run(["rm", "-rf", folder])
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except DriverError as error:
        print("FAIL  " + str(error))
        sys.exit(1)
