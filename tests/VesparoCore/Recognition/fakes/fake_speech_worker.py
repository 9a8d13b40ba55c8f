#!/usr/bin/python3
"""A scripted stand-in for quilvo-speech-worker.

Its behaviour comes from the "model" file (first argument), a JSON object:
  mode: echo (default), not-ready, no-ready-line, crash-mid-request, wrong-id,
        sized (size: reply line length), hang, error, no-language, not-object, bad-json, exit-after-first,
        exit-before-ready (status: its exit status), signal-before-ready (signal: the signal it
        ends itself with), progress-wrong-id (a progress line for another request),
        out-of-memory (the error reply of a decode that ran short of memory)
  text: reply text (default: the request line itself, so tests see what was sent)
  language: reply language (default "en"; null leaves it out)
  texts: {audio file name: text} replies by file name
Each start appends a line to <model>.starts; each request line to <model>.requests.
"""
import json
import os
import signal
import sys
import time


def out(obj_or_text):
    if isinstance(obj_or_text, str):
        sys.stdout.write(obj_or_text + "\n")
    else:
        sys.stdout.write(json.dumps(obj_or_text, separators=(",", ":"), sort_keys=True) + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 3:
        return 2
    model = sys.argv[1]
    try:
        with open(model, encoding="utf-8") as f:
            config = json.load(f)
    except (OSError, ValueError):
        return 3
    if not os.path.exists(sys.argv[2]):
        return 4
    with open(model + ".starts", "a") as f:
        f.write("%d\n" % os.getpid())
    mode = config.get("mode", "echo")
    if mode == "no-ready-line":
        return 0
    if mode == "exit-before-ready":
        return config["status"]
    if mode == "signal-before-ready":
        os.kill(os.getpid(), config["signal"])
    if mode == "not-ready":
        out({"ready": False})
    else:
        out({"ready": True})
    served = 0
    for line in sys.stdin:
        line = line.rstrip("\n")
        with open(model + ".requests", "a", encoding="utf-8") as f:
            f.write(line + "\n")
        request = json.loads(line)
        rid = request.get("id", "")
        if mode == "crash-mid-request":
            sys.stdout.write('{"id":"' + rid)
            sys.stdout.flush()
            os.kill(os.getpid(), signal.SIGKILL)
        if mode == "hang":
            time.sleep(600)
        if mode == "progress-wrong-id":
            out({"id": "SOMEONE-ELSE", "progress": 0})
            time.sleep(600)
        if mode == "wrong-id":
            out({"id": "SOMEONE-ELSE", "language": "en", "segments": [], "text": "x"})
            continue
        if mode == "sized":
            # A reply line of exactly config["size"] bytes before its line feed.
            prefix = '{"id":"' + rid + '","text":"'
            sys.stdout.write(prefix + "a" * (config["size"] - len(prefix) - 2) + '"}\n')
            sys.stdout.flush()
            continue
        if mode == "error":
            out({"error": "speech_request_failed", "id": rid})
            continue
        if mode == "out-of-memory":
            out({"error": "speech_request_failed", "id": rid, "outOfMemory": True})
            continue
        if mode == "no-language":
            out({"id": rid, "text": ""})
            continue
        if mode == "not-object":
            out("[1,2,3]")
            continue
        if mode == "bad-json":
            out("{not json")
            continue
        texts = config.get("texts", {})
        name = os.path.basename(request.get("audio", ""))
        if name in texts:
            text = texts[name]
        else:
            text = config.get("text", line)
        reply = {"id": rid, "segments": [], "text": text}
        language = config.get("language", "en")
        if language is not None:
            reply["language"] = language
        out(reply)
        served += 1
        if mode == "exit-after-first" and served == 1:
            return 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
