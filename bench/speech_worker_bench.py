#!/usr/bin/env python3
"""Measures quilvo-speech-worker against one whisper-cli run per file.

With the same model, VAD model, decoder settings and the same 1-second and
10-second WAV files it prints:
  - the worker's time per request (models loaded once), median over --requests;
  - the worker's time for the same files when its VAD pre-check finds no
    speech (a generated never-speech VAD model of the same shape), i.e.
    everything the worker does except the decoder call;
  - the round trip of a request with an empty data chunk (protocol, file
    reading and reply alone);
  - whisper-cli's wall time per file (process start, model load, decoding);
  - the ratio whisper-cli / worker;
  - the worker's resident memory over --memory-requests requests.

Targets: protocol overhead under 5 ms, the worker at least 3x faster than
whisper-cli on the 1-second file, resident memory flat over 1,000 requests.

Standard library only. Without --model a scripted test model is generated;
without --vad the real Silero model is used when found, else a generated
speech-everywhere model. Spoken audio comes from espeak-ng and sox.
"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "tests", "tools", "make_test_models.py")


def generate(kind, out, *options):
    subprocess.run([sys.executable, GENERATOR, kind, out, *options], check=True)
    return out


def make_audio(folder):
    for tool in ("espeak-ng", "sox"):
        if not shutil.which(tool):
            sys.exit("%s is needed to make the spoken test audio" % tool)
    spoken = os.path.join(folder, "spoken.wav")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", spoken,
                    "Hello world, this is a dictation test. The quick brown fox jumps over the lazy dog."],
                   check=True)
    files = {}
    for seconds in (1, 10):
        out = os.path.join(folder, "speech-%ds.wav" % seconds)
        # Repeat the phrase to fill the window, then cut it to length.
        subprocess.run(["sox", "-D", spoken, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                        out, "repeat", "3", "trim", "0", str(seconds)], check=True)
        files[seconds] = out
    empty = os.path.join(folder, "empty.wav")
    with open(empty, "wb") as f:
        fmt = struct.pack("<HHIIHH", 1, 1, 16000, 32000, 2, 16)
        body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", 0)
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return files, empty


class Worker:
    def __init__(self, program, model, vad):
        self.process = subprocess.Popen([program, model, vad], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready = self.process.stdout.readline()
        if ready != b'{"ready":true}\n':
            sys.exit("the worker did not start: %r (status %s)" % (ready, self.process.poll()))
        self.count = 0

    def request(self, audio, threads):
        self.count += 1
        line = json.dumps({"id": str(self.count), "audio": audio, "language": "en", "threads": threads})
        start = time.perf_counter()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        elapsed = time.perf_counter() - start
        answer = json.loads(reply)
        if "error" in answer:
            sys.exit("the worker failed a request for %s" % audio)
        return elapsed, answer

    def resident_kib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def median_ms(times):
    return statistics.median(times) * 1000.0


def time_requests(worker, audio, threads, count):
    worker.request(audio, threads)  # warm-up: first use of the decoder's own VAD
    return [worker.request(audio, threads)[0] for _ in range(count)]


def time_cli(cli, model, vad, audio, threads, runs):
    command = [cli, "-m", model, "-f", audio, "-l", "en", "-t", str(threads), "-bs", "3", "-nf", "-mc", "0",
               "-sns", "-et", "2.4", "-lpt", "-1.0", "-nth", "0.6", "--vad", "-vm", vad, "-vt", "0.55",
               "-vspd", "280", "-vp", "280", "-nt"]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--worker", default=os.path.join(ROOT, "build", "bin", "quilvo-speech-worker"))
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "bin", "whisper-cli"))
    parser.add_argument("--model", help="whisper model (default: a generated scripted model)")
    parser.add_argument("--vad", help="VAD model (default: the real Silero model if found)")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--requests", type=int, default=30, help="timed worker requests per file")
    parser.add_argument("--cli-runs", type=int, default=10, help="whisper-cli runs per file")
    parser.add_argument("--memory-requests", type=int, default=1000)
    args = parser.parse_args()

    for program in (args.worker, args.cli):
        if not os.access(program, os.X_OK):
            sys.exit("not found: %s (build first, or pass --worker / --cli)" % program)

    with tempfile.TemporaryDirectory(prefix="quilvo-bench-") as folder:
        model = args.model or generate("whisper", os.path.join(folder, "scripted.bin"))
        vad = args.vad
        if not vad:
            shared = os.path.join(ROOT, "..", "shared", "models", "ggml-silero-v6.2.0.bin")
            vad = shared if os.path.exists(shared) else generate("vad", os.path.join(folder, "speech.bin"), "--speech")
        never = generate("vad", os.path.join(folder, "never.bin"), "--silence")
        files, empty = make_audio(folder)
        print("model %s\nVAD   %s\nthreads %d\n" % (model, vad, args.threads))

        worker = Worker(args.worker, model, vad)
        precheck_only = Worker(args.worker, model, never)
        protocol = median_ms(time_requests(worker, empty, args.threads, args.requests))
        ok = True
        print("%-6s %12s %12s %12s %12s %8s" % ("file", "worker ms", "no-decode ms", "decoder ms", "cli ms", "cli/worker"))
        for seconds, audio in sorted(files.items()):
            _, answer = worker.request(audio, args.threads)
            if not answer.get("text"):
                print("note: the %d-second file gave no text with this VAD model" % seconds)
            served = median_ms(time_requests(worker, audio, args.threads, args.requests))
            without_decoder = median_ms(time_requests(precheck_only, audio, args.threads, args.requests))
            cli = median_ms(time_cli(args.cli, model, vad, audio, args.threads, args.cli_runs))
            ratio = cli / served
            print("%-6s %12.1f %12.1f %12.1f %12.1f %8.1fx" % (
                "%ds" % seconds, served, without_decoder, served - without_decoder, cli, ratio))
            if seconds == 1 and ratio < 3.0:
                ok = False
        precheck_only.close()
        print("\nprotocol round trip (empty data chunk): %.2f ms (target < 5 ms)" % protocol)
        ok = ok and protocol < 5.0

        samples = []
        start_kib = worker.resident_kib()
        for i in range(args.memory_requests):
            worker.request(files[1], args.threads)
            if (i + 1) % max(1, args.memory_requests // 10) == 0:
                samples.append(worker.resident_kib())
        worker.close()
        growth = samples[-1] - samples[0] if samples else 0
        print("resident memory over %d requests: start %d KiB, samples %s KiB, growth after the first tenth %+d KiB"
              % (args.memory_requests, start_kib, samples, growth))
        flat = growth < 4096
        print("memory %s" % ("flat" if flat else "GROWING"))
        ok = ok and flat
        print("\nall targets met" if ok else "\nsome targets missed")
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
