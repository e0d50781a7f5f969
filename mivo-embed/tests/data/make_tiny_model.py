#!/usr/bin/python3
"""Makes the tiny encoder model, its tokenizer and the reference outputs used by the tests.

Run once by hand (needs python3-torch, python3-onnx, python3-sentencepiece); its outputs are
committed beside it so the build never needs these packages:
  tiny/config.json, tiny/tokenizer.json, tiny/onnx/model.onnx, tiny/onnx/model.onnx_data,
  reference.json (texts, token ids, first-token vectors before and after normalisation).

The tokenizer is a small unigram model trained with sentencepiece, whose own encoder gives the
reference ids. The encoder is written here in plain torch, exported to ONNX with its weights in
external data, and its outputs are the reference vectors.
"""
import base64
import json
import math
import os
import sys
import tempfile

import onnx
import sentencepiece as spm
import torch
from sentencepiece import sentencepiece_model_pb2 as spm_pb2

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "tiny")

CORPUS = [
    "The quick brown fox jumps over the lazy dog.",
    "Saved links, videos and notes live in one personal library.",
    "Café crème brûlée à la française, naïve résumé, Ærøskøbing and Zürich.",
    "Ｆｕｌｌｗｉｄｔｈ letters and ① circled digits are folded by the normaliser.",
    "東京の天気は晴れです。今日は本を読みました。",
    "北京欢迎你，我们一起学习中文。",
    "서울에서 만나요. 감사합니다.",
    "Привет, как дела? Всё хорошо.",
    "مرحبا بالعالم",
    "Emoji 😀 and 🚀 and 👍🏽 appear in posts.",
    "Numbers 12345 and 3.14159 and dates 2024-01-31.",
    "Search and Ask match passages by meaning, not only by words.",
    "A recipe for bread: flour, water, salt and yeast.",
    "Machine learning models turn text into vectors.",
]

TEXTS = [
    "hello world",
    "The quick brown fox jumps over the lazy dog.",
    "Café crème brûlée, naïve résumé",
    "Ｆｕｌｌｗｉｄｔｈ ① text",
    "東京の天気は晴れです。",
    "北京欢迎你",
    "Emoji 😀 and 🚀 and 👍🏽",
    "unknown ☃ snowman ☃☃ here",
    "spaces   between    words",
    "Привет, как дела?",
    ("Search and Ask match passages by meaning. " * 120).strip(),
]

CONFIG = {
    "model_type": "xlm-roberta",
    "hidden_size": 32,
    "num_attention_heads": 4,
    "num_hidden_layers": 2,
    "intermediate_size": 64,
    "max_position_embeddings": 516,
    "type_vocab_size": 1,
    "layer_norm_eps": 1e-05,
    "pad_token_id": 1,
    "bos_token_id": 0,
    "eos_token_id": 2,
    "hidden_act": "gelu",
}


def train_tokenizer(tmp):
    corpus = os.path.join(tmp, "corpus.txt")
    with open(corpus, "w", encoding="utf-8") as f:
        for _ in range(3):
            for line in CORPUS:
                f.write(line + "\n")
    prefix = os.path.join(tmp, "tiny")
    spm.SentencePieceTrainer.train(
        input=corpus, model_prefix=prefix, vocab_size=400, model_type="unigram",
        character_coverage=1.0, normalization_rule_name="nmt_nfkc", add_dummy_prefix=True,
        remove_extra_whitespaces=True, hard_vocab_limit=False, byte_fallback=False,
        unk_id=0, bos_id=1, eos_id=2, pad_id=-1, minloglevel=2)
    return prefix + ".model"


def tokenizer_json(model_path):
    proto = spm_pb2.ModelProto()
    with open(model_path, "rb") as f:
        proto.ParseFromString(f.read())
    # Layout of the large model's vocabulary: four specials, then the pieces shifted by one.
    vocab = [["<s>", 0.0], ["<pad>", 0.0], ["</s>", 0.0], ["<unk>", 0.0]]
    for piece in proto.pieces[3:]:
        vocab.append([piece.piece, piece.score])
    vocab.append(["<mask>", 0.0])
    charsmap = base64.b64encode(proto.normalizer_spec.precompiled_charsmap).decode()
    specials = [("<s>", 0), ("<pad>", 1), ("</s>", 2), ("<unk>", 3), ("<mask>", len(vocab) - 1)]
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [
            {"id": i, "content": s, "single_word": False, "lstrip": s == "<mask>", "rstrip": False,
             "normalized": False, "special": True} for s, i in specials],
        "normalizer": {"type": "Sequence", "normalizers": [
            {"type": "Precompiled", "precompiled_charsmap": charsmap},
            {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "}]},
        "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "add_prefix_space": True,
                          "prepend_scheme": "always"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}},
                       {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "</s>", "type_id": 0}}],
            "pair": [],
            "special_tokens": {"<s>": {"id": "<s>", "ids": [0], "tokens": ["<s>"]},
                               "</s>": {"id": "</s>", "ids": [2], "tokens": ["</s>"]}}},
        "decoder": {"type": "Metaspace", "replacement": "\u2581", "add_prefix_space": True,
                    "prepend_scheme": "always"},
        "model": {"type": "Unigram", "unk_id": 3, "vocab": vocab, "byte_fallback": False},
    }


def reference_ids(model_path, text, limit):
    sp = spm.SentencePieceProcessor(model_file=model_path)
    ids = [3 if i == 0 else i + 1 for i in sp.encode(text)]
    # sentencepiece gives one unknown per character; runs of unknowns count as one token.
    fused = []
    for i in ids:
        if i == 3 and fused and fused[-1] == 3:
            continue
        fused.append(i)
    return [0] + fused[: limit - 2] + [2]


class Linear(torch.nn.Module):
    def __init__(self, n_in, n_out):
        super().__init__()
        self.weight = torch.nn.Parameter(torch.randn(n_out, n_in) * (1.0 / math.sqrt(n_in)))
        self.bias = torch.nn.Parameter(torch.randn(n_out) * 0.1)

    def forward(self, x):
        return x @ self.weight.t() + self.bias


class LayerNorm(torch.nn.Module):
    def __init__(self, n, eps):
        super().__init__()
        self.weight = torch.nn.Parameter(1.0 + torch.randn(n) * 0.2)
        self.bias = torch.nn.Parameter(torch.randn(n) * 0.1)
        self.eps = eps

    def forward(self, x):
        mean = x.mean(-1, keepdim=True)
        var = ((x - mean) ** 2).mean(-1, keepdim=True)
        return (x - mean) / torch.sqrt(var + self.eps) * self.weight + self.bias


class Module(torch.nn.Module):
    pass


class Encoder(torch.nn.Module):
    def __init__(self, cfg, vocab_size):
        super().__init__()
        h, eps = cfg["hidden_size"], cfg["layer_norm_eps"]
        self.cfg = cfg
        self.embeddings = Module()
        self.embeddings.word_embeddings = torch.nn.Embedding(vocab_size, h)
        self.embeddings.position_embeddings = torch.nn.Embedding(cfg["max_position_embeddings"], h)
        self.embeddings.token_type_embeddings = torch.nn.Embedding(cfg["type_vocab_size"], h)
        self.embeddings.LayerNorm = LayerNorm(h, eps)
        self.encoder = Module()
        self.encoder.layer = torch.nn.ModuleList()
        for _ in range(cfg["num_hidden_layers"]):
            layer = Module()
            layer.attention = Module()
            layer.attention.self = Module()
            layer.attention.self.query = Linear(h, h)
            layer.attention.self.key = Linear(h, h)
            layer.attention.self.value = Linear(h, h)
            layer.attention.output = Module()
            layer.attention.output.dense = Linear(h, h)
            layer.attention.output.LayerNorm = LayerNorm(h, eps)
            layer.intermediate = Module()
            layer.intermediate.dense = Linear(h, cfg["intermediate_size"])
            layer.output = Module()
            layer.output.dense = Linear(cfg["intermediate_size"], h)
            layer.output.LayerNorm = LayerNorm(h, eps)
            self.encoder.layer.append(layer)

    def forward(self, input_ids, attention_mask):
        cfg = self.cfg
        pad = cfg["pad_token_id"]
        batch, length = input_ids.shape
        heads = cfg["num_attention_heads"]
        dh = cfg["hidden_size"] // heads
        not_pad = (input_ids != pad).to(torch.int64)
        positions = torch.cumsum(not_pad, dim=1) * not_pad + pad
        types = torch.zeros_like(input_ids)
        e = self.embeddings
        x = e.word_embeddings(input_ids) + e.position_embeddings(positions) + e.token_type_embeddings(types)
        x = e.LayerNorm(x)
        bias = (1.0 - attention_mask.to(torch.float32))[:, None, None, :] * -3.4028234663852886e38
        for layer in self.encoder.layer:
            sa = layer.attention.self

            def split(t):
                return t.view(batch, length, heads, dh).transpose(1, 2)

            q, k, v = split(sa.query(x)), split(sa.key(x)), split(sa.value(x))
            scores = q @ k.transpose(-1, -2) / math.sqrt(dh) + bias
            ctx = (torch.softmax(scores, dim=-1) @ v).transpose(1, 2).reshape(batch, length, -1)
            x = layer.attention.output.LayerNorm(layer.attention.output.dense(ctx) + x)
            hmid = layer.intermediate.dense(x)
            hmid = 0.5 * hmid * (1.0 + torch.erf(hmid / math.sqrt(2.0)))
            x = layer.output.LayerNorm(layer.output.dense(hmid) + x)
        return x


def main():
    torch.manual_seed(13)
    os.makedirs(os.path.join(OUT, "onnx"), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        sp_model = train_tokenizer(tmp)
        tok = tokenizer_json(sp_model)
        with open(os.path.join(OUT, "tokenizer.json"), "w", encoding="utf-8") as f:
            json.dump(tok, f, ensure_ascii=False, indent=1)
        ids = [reference_ids(sp_model, t, 512) for t in TEXTS]

    vocab_size = len(tok["model"]["vocab"])
    cfg = dict(CONFIG, vocab_size=vocab_size)
    with open(os.path.join(OUT, "config.json"), "w") as f:
        json.dump(cfg, f, indent=2)
    model = Encoder(cfg, vocab_size).eval()

    # One padded batch, as the runtime batches texts.
    length = max(len(i) for i in ids)
    batch = torch.full((len(ids), length), cfg["pad_token_id"], dtype=torch.int64)
    mask = torch.zeros((len(ids), length), dtype=torch.int64)
    for row, seq in enumerate(ids):
        batch[row, : len(seq)] = torch.tensor(seq)
        mask[row, : len(seq)] = 1
    with torch.no_grad():
        hidden = model(batch, mask)
        first = hidden[:, 0, :]
        normalised = first / (first.norm(dim=-1, keepdim=True) + 1e-12)

    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "model.onnx")
        torch.onnx.export(model, (batch[:2, :8], mask[:2, :8]), plain, opset_version=14,
                          input_names=["input_ids", "attention_mask"], output_names=["last_hidden_state"],
                          dynamic_axes={"input_ids": {0: "batch", 1: "sequence"},
                                        "attention_mask": {0: "batch", 1: "sequence"},
                                        "last_hidden_state": {0: "batch", 1: "sequence"}},
                          do_constant_folding=True)
        graph = onnx.load(plain)
    target = os.path.join(OUT, "onnx", "model.onnx")
    for name in ("model.onnx", "model.onnx_data"):
        if os.path.exists(os.path.join(OUT, "onnx", name)):
            os.remove(os.path.join(OUT, "onnx", name))
    onnx.save_model(graph, target, save_as_external_data=True, all_tensors_to_one_file=True,
                    location="model.onnx_data", size_threshold=0)

    ref = {"max_length": 512, "texts": [
        {"text": t, "ids": i, "first_token": first[n].tolist(), "vector": normalised[n].tolist()}
        for n, (t, i) in enumerate(zip(TEXTS, ids))]}
    with open(os.path.join(HERE, "reference.json"), "w", encoding="utf-8") as f:
        json.dump(ref, f, ensure_ascii=False, indent=1)
    print("vocab", vocab_size, "longest", length, file=sys.stderr)


if __name__ == "__main__":
    main()
