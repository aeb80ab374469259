#!/usr/bin/env python3
"""Makes a dataset of dialogues from the sentences of tests/data/confidence/mixed1000.txt,
the way the sets beside it were made, and its file of unknown messages.

Usage: tools/make_dialogues.py KIND COUNT SEED OUT
  KIND   mixed (replies of one to three sentences) or long (two to four)
  COUNT  dialogues; every message is another one
  OUT    OUT.txt gets the dialogues, OUT.unknown.txt 12 misspelt messages of the
         dataset and 12 unseen messages of its sentences
"""
import random
import re
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent / "tests/data/confidence/mixed1000.txt"
SENTENCE = re.compile(r"[^.!?]*[.!?]+\)?")
REPLY_SENTENCES = {"mixed": (1, 3), "long": (2, 4)}
WORD_TO_MISSPELL = re.compile(r"\w{4,}")


def sentence_pools():
    openers, messages, replies = set(), set(), set()
    for line in SOURCE.read_text(encoding="utf-8").splitlines():
        m = re.fullmatch(r"\[USER\](.*)\[AI\](.*)\[EOS\]", line)
        if not m:
            continue
        said = [s.strip() for s in SENTENCE.findall(m.group(1))]
        if len(said) == 2:
            openers.add(said[0])
        messages.add(said[-1])
        replies.update(s.strip() for s in SENTENCE.findall(m.group(2)))
    return sorted(openers), sorted(messages), sorted(replies)


def misspelt(message, rng):
    """Two neighbouring letters of a word of four or more letters swapped."""
    word = rng.choice(WORD_TO_MISSPELL.findall(message))
    k = rng.randrange(1, len(word) - 2)
    swapped = word[:k] + word[k + 1] + word[k] + word[k + 2:]
    return message.replace(word, swapped, 1)


def message_of(line):
    return re.fullmatch(r"\[USER\](.*)\[AI\].*", line).group(1)


def messages_to_misspell(lines, rng):
    """12 messages of the dataset, each with a word to misspell. A drawn message
    without one is drawn again, so the seeds of the sets made before give the same."""
    picked = [message_of(line) for line in rng.sample(lines, 12)]
    spare = [m for m in map(message_of, lines) if m not in picked and WORD_TO_MISSPELL.search(m)]
    for k, message in enumerate(picked):
        if not WORD_TO_MISSPELL.search(message):
            picked[k] = spare.pop(rng.randrange(len(spare)))
    return picked


def main():
    kind, count, seed, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), Path(sys.argv[4])
    rng = random.Random(seed)
    openers, messages, replies = sentence_pools()
    low, high = REPLY_SENTENCES[kind]
    seen, lines = set(), []
    while len(lines) < count:
        message = rng.choice(messages)
        if rng.random() < 0.85:
            message = rng.choice(openers) + " " + message
        if message in seen:
            continue
        seen.add(message)
        reply = " ".join(rng.choice(replies) for _ in range(rng.randint(low, high)))
        lines.append(f"[USER]{message}[AI]{reply}[EOS]")
    unknown = [misspelt(message, rng) for message in messages_to_misspell(lines, rng)]
    while len(unknown) < 24:
        message = rng.choice(openers) + " " + rng.choice(messages)
        if message not in seen:
            seen.add(message)
            unknown.append(message)
    out.with_suffix(".txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
    out.with_suffix(".unknown.txt").write_text("\n".join(unknown) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
