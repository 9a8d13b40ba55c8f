#!/usr/bin/env python3
"""Writes tiny model files that whisper.cpp 1.9.1 loads and runs for real.

  make_test_models.py whisper OUT.bin [--lang CODE] [--words " hello" " world"]
                       [--shape test|tiny|base|small|deep-decoder]
      A "scripted" multilingual whisper model: whatever the audio, it detects
      CODE (default en) and transcribes the words (default " hello world").
      --shape gives it the width, heads, layers and text context of a real
      model size, so it costs as much to run as one (default: a few numbers
      wide, fast to decode).
  make_test_models.py vad OUT.bin --speech|--silence|--probability P
      A Silero VAD model that finds speech in every window, or in none, or
      gives every window the speech probability P.

Standard library only. The files are made at test time and never committed.
"""

import argparse
import math
import os
import struct
import sys

MAGIC = 0x67676D6C

# whisper.cpp's language order; the token of language i is SOT + 1 + i.
LANGUAGES = (
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs "
    "ro da hu ta no th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk "
    "br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd gu "
    "am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su"
).split()

N_VOCAB = 51865
EOT, SOT = 50257, 50258
TRANSLATE, TRANSCRIBE, NO_TIMESTAMPS, TIME_BEGIN = 50358, 50359, 50363, 50364

F32, F16 = 0, 1


def time_token(seconds):
    return TIME_BEGIN + round(seconds / 0.02)


class TensorWriter:
    def __init__(self, out):
        self.out = out
        self.count = 0

    def write(self, name, ne, kind, values=None):
        """ne lists dimensions fastest first; values maps flat index -> value."""
        n = 1
        for dim in ne:
            n *= dim
        name_bytes = name.encode()
        self.out.write(struct.pack("<iii", len(ne), len(name_bytes), kind))
        self.out.write(struct.pack("<%di" % len(ne), *ne))
        self.out.write(name_bytes)
        width = 4 if kind == F32 else 2
        data = bytearray(n * width)
        for index, value in (values or {}).items():
            struct.pack_into("<f" if kind == F32 else "<e", data, index * width, value)
        self.out.write(data)
        self.count += 1


# width, heads, audio layers, text layers, text context
SHAPES = {
    "test": (16, 1, 1, 1, 64),
    "tiny": (384, 6, 4, 4, 448),
    "base": (512, 8, 6, 6, 448),
    "small": (768, 12, 12, 12, 448),
    # Narrow, one audio layer, a real model's text layers and context: its
    # decoder's key-value cache is large beside everything else it needs.
    "deep-decoder": (256, 4, 1, 32, 448),
}


def write_whisper(path, lang, words, shape="test"):
    d, heads, audio_layers, text_layers, n_text_ctx = SHAPES[shape]
    n_audio_ctx, n_mels = 1500, 80
    if lang not in LANGUAGES:
        sys.exit("unknown language code: %s" % lang)
    if not words:
        sys.exit("at least one word is needed")

    word_ids = [256 + i for i in range(len(words))]
    lang_token = SOT + 1 + LANGUAGES.index(lang)
    one_second = time_token(1.0)
    edges = [  # (token, next token, weight)
        (SOT, lang_token, 4),
        (TRANSCRIBE, TIME_BEGIN, 4),
        (TRANSLATE, TIME_BEGIN, 4),
        (NO_TIMESTAMPS, word_ids[0], 4),
        (TIME_BEGIN, word_ids[0], 4),
    ]
    for a, b in zip(word_ids, word_ids[1:]):
        edges.append((a, b, 4))
    edges.append((word_ids[-1], one_second, 4))
    edges.append((word_ids[-1], EOT, 2))
    edges.append((one_second, EOT, 4))

    slots = {}
    for a, b, _ in edges:
        for token in (a, b):
            if token not in slots:
                slots[token] = len(slots)
    if len(slots) > d:
        sys.exit("too many words for a model of width %d" % d)

    with open(path, "wb") as out:
        out.write(struct.pack("<I", MAGIC))
        # n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
        # n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
        out.write(struct.pack("<11i", N_VOCAB, n_audio_ctx, d, heads, audio_layers,
                              n_text_ctx, d, heads, text_layers, n_mels, 1))
        out.write(struct.pack("<ii", n_mels, 201))
        out.write(bytes(4 * n_mels * 201))

        vocab = [bytes([b]) for b in range(256)] + words
        out.write(struct.pack("<i", len(vocab)))
        for token in vocab:
            out.write(struct.pack("<I", len(token)))
            out.write(token)

        t = TensorWriter(out)
        t.write("encoder.positional_embedding", [d, n_audio_ctx], F32)
        t.write("encoder.conv1.weight", [3, n_mels, d], F16)
        t.write("encoder.conv1.bias", [1, d], F32)
        t.write("encoder.conv2.weight", [3, d, d], F16)
        t.write("encoder.conv2.bias", [1, d], F32)
        t.write("encoder.ln_post.weight", [d], F32)
        t.write("encoder.ln_post.bias", [d], F32)

        def block(prefix, attentions, mlp0=None, mlp0_bias=None, mlp2=None, mlp_ln=None):
            t.write(prefix + "mlp_ln.weight", [d], F32, mlp_ln)
            t.write(prefix + "mlp_ln.bias", [d], F32)
            t.write(prefix + "mlp.0.weight", [d, 4 * d], F16, mlp0)
            t.write(prefix + "mlp.0.bias", [4 * d], F32, mlp0_bias)
            t.write(prefix + "mlp.2.weight", [4 * d, d], F16, mlp2)
            t.write(prefix + "mlp.2.bias", [d], F32)
            for attn in attentions:
                t.write(prefix + attn + "_ln.weight", [d], F32)
                t.write(prefix + attn + "_ln.bias", [d], F32)
                for part in ("query", "value", "out"):
                    t.write(prefix + "%s.%s.weight" % (attn, part), [d, d], F16)
                    t.write(prefix + "%s.%s.bias" % (attn, part), [d], F32)
                t.write(prefix + attn + ".key.weight", [d, d], F16)

        # Zero blocks add nothing to the residual stream, yet every matrix
        # product is computed as in a trained model of the same shape.
        for i in range(audio_layers):
            block("encoder.blocks.%d." % i, ["attn"])

        t.write("decoder.positional_embedding", [d, n_text_ctx], F32)
        t.write("decoder.token_embedding.weight", [d, N_VOCAB], F16,
                {token * d + slot: 1.0 for token, slot in slots.items()})
        t.write("decoder.ln.weight", [d], F32, {s: 10.0 for s in range(d)})
        t.write("decoder.ln.bias", [d], F32)

        # Hidden unit s fires for the token in slot s; it pushes the slot of
        # the token that follows in the chain.
        block("decoder.blocks.0.", ["attn", "cross_attn"],
              mlp_ln={s: 1.0 for s in range(d)},
              mlp0={s * d + s: 1.0 for s in range(d)},
              mlp0_bias={s: -1.0 for s in range(d)},
              mlp2={slots[b] * 4 * d + slots[a]: float(w) for a, b, w in edges})
        for i in range(1, text_layers):
            block("decoder.blocks.%d." % i, ["attn", "cross_attn"])

        expected = 7 + 15 * audio_layers + 4 + 24 * text_layers
        assert t.count == expected, (t.count, expected)


def write_vad(path, probability):
    with open(path, "wb") as out:
        name = b"silero-16k"
        out.write(struct.pack("<Ii", MAGIC, len(name)))
        out.write(name)
        out.write(struct.pack("<iii", 6, 2, 0))
        out.write(struct.pack("<ii", 512, 64))
        layers = [(129, 128, 3), (128, 64, 3), (64, 64, 3), (64, 128, 3)]
        out.write(struct.pack("<i", len(layers)))
        for layer in layers:
            out.write(struct.pack("<iii", *layer))
        out.write(struct.pack("<iiii", 128, 128, 128, 1))

        t = TensorWriter(out)
        t.write("_model.stft.forward_basis_buffer", [256, 1, 258], F16)
        for i, (cin, cout, k) in enumerate(layers):
            t.write("_model.encoder.%d.reparam_conv.weight" % i, [k, cin, cout], F16)
            t.write("_model.encoder.%d.reparam_conv.bias" % i, [cout], F32)
        for part in ("ih", "hh"):
            t.write("_model.decoder.rnn.weight_" + part, [128, 512], F32)
            t.write("_model.decoder.rnn.bias_" + part, [512], F32)
        t.write("_model.decoder.decoder.2.weight", [128, 1], F16)
        t.write("_model.decoder.decoder.2.bias", [1], F32, {0: math.log(probability / (1.0 - probability))})
        assert t.count == 15


def main():
    parser = argparse.ArgumentParser(description="Write tiny whisper.cpp test models.")
    kinds = parser.add_subparsers(dest="kind", required=True)

    whisper = kinds.add_parser("whisper", help="scripted speech model")
    whisper.add_argument("out")
    whisper.add_argument("--lang", default="en")
    whisper.add_argument("--words", nargs="+", default=[" hello", " world"],
                         help="the tokens it always says, in order")
    whisper.add_argument("--shape", choices=sorted(SHAPES), default="test",
                         help="the size: test (tiny and fast) or a real model's shape")
    whisper.add_argument("--hex-words", nargs="+",
                         help="the same, given as hex bytes (for text that is not UTF-8)")

    vad = kinds.add_parser("vad", help="Silero VAD model")
    vad.add_argument("out")
    verdict = vad.add_mutually_exclusive_group(required=True)
    verdict.add_argument("--speech", action="store_true")
    verdict.add_argument("--silence", action="store_true")
    verdict.add_argument("--probability", type=float,
                         help="the same speech probability for every window (0 < P < 1)")

    args = parser.parse_args()
    if args.kind == "whisper":
        if args.hex_words:
            words = [bytes.fromhex(w) for w in args.hex_words]
        else:
            words = [os.fsencode(w) for w in args.words]
        write_whisper(args.out, args.lang, words, args.shape)
    else:
        if args.probability is not None:
            if not 0.0 < args.probability < 1.0:
                sys.exit("the probability must lie strictly between 0 and 1")
            probability = args.probability
        else:
            # sigmoid(+-10): certain speech or certain silence
            probability = 1.0 / (1.0 + math.exp(-10.0 if args.speech else 10.0))
        write_vad(args.out, probability)


if __name__ == "__main__":
    main()
