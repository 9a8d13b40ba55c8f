#!/usr/bin/python3
"""A scripted stand-in for whisper-cli.

Its behaviour comes from the "model" file (-m), a JSON object (or its "cli"
member, so one file can script both fakes):
  mode: ok (default), no-output, exit1, hang, bad-utf8
  progress: {"every": ms, "for": ms} prints the tool's progress lines that
        often for that long before the rest (with mode hang: then hangs)
  text: the text written to <-of>.txt (default " hello")
  texts: {audio file name: text}
  language: when set, logged as "auto-detected language: <language>"
Each run appends its arguments as one JSON line to <model>.args.
"""
import json
import os
import sys
import time


def value(flag):
    args = sys.argv[1:]
    return args[args.index(flag) + 1] if flag in args else None


def main():
    model = value("-m")
    with open(model, encoding="utf-8") as f:
        config = json.load(f)
    config = config.get("cli", config)
    with open(model + ".args", "a", encoding="utf-8") as f:
        f.write(json.dumps(sys.argv[1:]) + "\n")
    mode = config.get("mode", "ok")
    sys.stderr.write("whisper_init_from_file_with_params_no_state: loading model\n")
    if "language" in config:
        sys.stderr.write("whisper_full_with_state: auto-detected language: %s (p = 0.97)\n" % config["language"])
    sys.stderr.flush()
    progress = config.get("progress")
    if progress:
        start = time.monotonic()
        while time.monotonic() - start < progress["for"] / 1000:
            time.sleep(progress["every"] / 1000)
            sys.stderr.write("whisper_print_progress_callback: progress = %3d%%\n"
                             % min(100, 100 * (time.monotonic() - start) * 1000 // progress["for"]))
            sys.stderr.flush()
    if mode == "exit1":
        return 1
    if mode == "hang":
        time.sleep(600)
    if mode == "no-output":
        return 0
    out = value("-of") + ".txt"
    if mode == "bad-utf8":
        with open(out, "wb") as f:
            f.write(b"\xff\xfe bad")
        return 0
    name = os.path.basename(value("-f"))
    text = config.get("texts", {}).get(name, config.get("text", " hello"))
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
