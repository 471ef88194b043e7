#!/usr/bin/python3
"""Measures the real Orvina during an endless answer: the tests' relay
stand-in (orvina-endless-relay) names a provider that sends valid chunks at
full speed for up to 120 s, of as many characters as the first argument says
(1000 unless given; 0: chunks with empty content); with a second argument N
one answer of N characters of unclosed emphasis instead, its chunks the third
argument's milliseconds apart (0 unless given) (with a fourth argument "prose"
or "table", N characters of prose or of one long table instead, and the
CPU it took of a core while the provider sent it printed), sampled until it has typed
out (its Copy button shows) or 400 s. The run signs in through the development backend
as the end-to-end run does, points the chat and usage relays at the stand-in,
asks one question and then samples, every 0.5 s for 120 s and for 20 s after
the answer stopped: the resident memory and its peak, the CPU time, and one
accessibility round trip into the window (reading the message field's text),
which waits for the window's thread. Prints the figures.

Run on a display and a session bus with an AT-SPI bus (as scripts/test sets
them up), after building orvina-endless-relay, Orvina, the probe and the
development backend.
"""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import run_e2e as e2e  # noqa: E402

RELAY = os.path.join(e2e.BUILD_BIN, "orvina-endless-relay")


def peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return -1


def main():
    os.makedirs(e2e.OUT, exist_ok=True)
    run = e2e.Run()
    chars = sys.argv[1] if len(sys.argv) > 1 else "1000"
    print("    provider chunks of %s characters" % chars)
    emphasis = sys.argv[2] if len(sys.argv) > 2 else None
    limit = 400 if emphasis else 120
    shape = sys.argv[4] if len(sys.argv) > 4 else None
    kind = "--" + shape if shape in ("prose", "table") else "--emphasis"
    relay = subprocess.Popen([RELAY, "--seconds", "120", "--chars", chars] + ([kind, emphasis, "--delay-ms", sys.argv[3] if len(sys.argv) > 3 else "0"] if emphasis else []), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    provider_done = []
    try:
        line = ""
        while not line.startswith("relay "):
            line = relay.stdout.readline()
            if not line:
                raise e2e.StepFailed("the relay stand-in did not start")
        relay_url = line.split(" ", 1)[1].strip()
        provider_done = []
        threading.Thread(target=lambda: [provider_done.append(l) for l in relay.stdout], daemon=True).start()
        cpus = []
        run.start_backend()
        env_file = run.env["ORVINA_ENV_FILE"]
        with open(env_file) as f:
            lines = [l for l in f.read().splitlines()
                     if not l.startswith(("OV_ASSISTANT_API_URL=", "OV_ASSISTANT_QUOTA_API_URL="))]
        lines += ["OV_ASSISTANT_API_URL=" + relay_url + "/relay", "OV_ASSISTANT_QUOTA_API_URL=" + relay_url + "/quota"]
        with open(env_file, "w") as f:
            f.write("\n".join(lines) + "\n")
        e2e.sign_in_screen(run)
        e2e.sign_in_deep_link(run)
        e2e.open_main_window_with_hotkey(run)
        try:
            field = e2e.node("the message field", role="text", name="Message", timeout=10)
        except e2e.StepFailed:  # builds that did not name the field yet
            field = e2e.node("the message field", role="text", contains="Type, paste or speak")
        idle_mb = run.rss_mb()
        e2e.click(field)
        e2e.type_text("Tell me everything.")
        e2e.wait_for("the question in the field", lambda: e2e.field_text(field) == "Tell me everything.")
        e2e.key("Return")
        began = time.monotonic()
        cpu0 = run.cpu_seconds()
        samples = []  # (seconds, rss MB, round trip ms, cut notice seen)
        cut_at = None
        provider_at = None  # (seconds, CPU seconds) when the provider had sent all
        while True:
            now = time.monotonic() - began
            t0 = time.monotonic()
            e2e.field_text(field)
            trip = (time.monotonic() - t0) * 1000
            if emphasis:
                cpus.append(run.cpu_seconds())
                if provider_done and provider_at is None:
                    provider_at = (now, cpus[-1] - cpu0)
                cut = bool(provider_done) and len(cpus) > 4 and cpus[-1] - cpus[-5] < 0.4
            else:
                cut = int(now * 2) % 4 == 0 and any(e2e.nodes(role="label", contains=notice) for notice in (
                    "The answer was cut here", "There was an error generating a response"))
            samples.append((now, run.rss_mb(), trip))
            if cut and cut_at is None:
                cut_at = now
                print("    the end notice is shown at %.1f s" % now, flush=True)
            if now > limit or (cut_at is not None and now > cut_at + 20):
                break
            time.sleep(max(0.0, 0.5 - (time.monotonic() - t0)))
        cpu = run.cpu_seconds() - cpu0
        trips = sorted(s[2] for s in samples)
        after = [s for s in samples if cut_at is not None and s[0] > cut_at + 2]
        print("    idle before the question: %.0f MB" % idle_mb)
        print("    resident peak during the answer: %.0f MB (VmHWM %.0f MB)" % (
            max(s[1] for s in samples), peak_mb(run.pid)))
        print("    resident at the end: %.0f MB" % samples[-1][1])
        print("    CPU: %.1f s over %.1f s" % (cpu, samples[-1][0]))
        if provider_at:
            print("    CPU while the provider sent the answer: %.1f %% of a core over %.1f s" % (
                100.0 * provider_at[1] / provider_at[0], provider_at[0]))
        if cut_at is not None and len(cpus) > 10:
            rest = [(s[0], c) for s, c in zip(samples, cpus) if s[0] > cut_at + 5]
            if len(rest) > 4:
                print("    CPU at rest after the answer: %.2f %% of a core over %.1f s" % (
                    100.0 * (rest[-1][1] - rest[0][1]) / (rest[-1][0] - rest[0][0]), rest[-1][0] - rest[0][0]))
        print("    round trips: %d, median %.1f ms, 95th %.1f ms, longest %.1f ms" % (
            len(trips), trips[len(trips) // 2], trips[int(len(trips) * 0.95)], trips[-1]))
        if after:
            at = sorted(s[2] for s in after)
            print("    after the end notice (+2 s on): median %.1f ms, longest %.1f ms, memory %.0f..%.0f MB" % (
                at[len(at) // 2], at[-1], min(s[1] for s in after), max(s[1] for s in after)))
        e2e.screenshot("endless-answer-%s" % chars, e2e.window_box(run.windows()[0]))
        for s in samples[:: max(1, len(samples) // 30)]:
            print("      %6.1f s  %6.0f MB  %7.1f ms" % s)
    finally:
        run.close()
        relay.terminate()
        try:
            relay.wait(timeout=5)
        except subprocess.TimeoutExpired:
            relay.kill()
        for line in provider_done:
            print("    " + line.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
