#!/usr/bin/env python3
"""Lists the voice files the demo script plays, with the line each one speaks.

usage: voice-lines.py SCRIPT_FOLDER_PARENT MAIN_SCRIPT
  prints "NAME<TAB>TEXT" lines (UTF-8, the text in kana for the speech synthesiser), NAME
  without folder or extension (A00001).

It follows the message display's numbering in source order (the demo's story runs its
functions in the order they are written, and each ending sets its own numbers again):
"voiceprefix" names a speaker's letter and first number, a message whose speaker (the text
before a 「 or （ of at most 11 bytes) has a prefix takes the next number, "voiceonce" names
the file of the next spoken message instead, and "bgc" names a background voice."""
import os
import re
import sys

# Readings of the kanji in the spoken lines: espeak-ng reads kana, not kanji.
READINGS = {
    '明後日': 'あさって', '灯台守': 'とうだいもり', '今日': 'きょう', '灯台': 'とうだい', '手紙': 'てがみ',
    '全部': 'ぜんぶ', '一緒': 'いっしょ', '提灯': 'ちょうちん', '最後': 'さいご', '今夜': 'こんや',
    '明日': 'あした', '蓮': 'れん', '読': 'よ', '何': 'なに', '気': 'き', '行': 'い', '昼': 'ひる',
    '持': 'も', '雷': 'かみなり', '止': 'や', '祭': 'まつ', '灯': 'あか', '帰': 'かえ', '人': 'ひと',
    '見': 'み', '生': 'い', '誰': 'だれ', '待': 'ま', '守': 'まも',
}


def reading(text):
    for word in sorted(READINGS, key=len, reverse=True):
        text = text.replace(word, READINGS[word])
    left = [c for c in text if '\u4e00' <= c <= '\u9fff']
    if left:
        sys.stderr.write('voice-lines.py: no reading for %s in "%s"\n' % (''.join(left), text))
    return text


STRING = re.compile(rb'"((?:[^"\\]|\\.)*)"')


def literal(raw):
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i] == 0x5C and i + 1 < len(raw):
            nxt = raw[i + 1]
            out += {ord('n'): b'\n', ord('t'): b'\t'}.get(nxt, bytes([nxt]))
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def source_lines(root, name):
    """The main file's lines with each include line replaced by the included file's lines."""
    path = os.path.join(root, name.replace('\\', '/'))
    with open(path, 'rb') as f:
        data = f.read().replace(b'\r\n', b'\n')
    for line in data.split(b'\n'):
        if line.startswith(b'@'):
            inc = line.split(b'"')[1].decode('cp932')
            with open(os.path.join(root, inc.replace('\\', '/')), 'rb') as f:
                yield from f.read().replace(b'\r\n', b'\n').split(b'\n')
        else:
            yield line


def speaker(text):
    """The speaker's name of a message, or None (the message display's two tests)."""
    k = text.find('「'.encode('cp932'))
    if k >= 0 and k <= 11:
        return text[:k]
    search = text if k < 0 else text[:k]
    k = search.find('（'.encode('cp932'))
    if k >= 0 and k <= 11:
        return text[:k]
    return None


def main():
    root, main_script = sys.argv[1], sys.argv[2]
    prefixes = {}   # speaker -> [letter, next number]
    once = None
    out = []
    lines = list(source_lines(root, main_script))
    i = 0
    while i < len(lines):
        line = lines[i].lstrip(b' \t')
        i += 1
        message = None
        if line[:1] and line[0] > 0x80:   # a text block: up to the next empty line
            block = [line]
            while i < len(lines) and lines[i] != b'':
                block.append(lines[i])
                i += 1
            message = b'\n'.join(b.replace(b' ', b'') for b in block)
        else:
            word = re.match(rb'[a-z]+', line)
            word = word.group(0) if word else b''
            args = [literal(m) for m in STRING.findall(line)]
            if word == b'voiceprefix':
                digits = re.match(rb'\d+', args[1][1:]).group(0)
                prefixes[args[0]] = [args[1][:1], int(digits)]
            elif word == b'voiceonce':
                once = args[0]
            elif word == b'bgc':
                out.append((args[0], 'じいちゃん、どこにいるんだ'.encode('cp932')))
            elif word == b'print':
                message = b''.join(args)
        if message is None:
            continue
        who = speaker(message)
        if who is None:
            continue
        body = message[len(who):]
        if once is not None:
            out.append((once, body))
            once = None
        elif who in prefixes:
            letter, number = prefixes[who]
            out.append((letter + b'%05d' % number, body))
            prefixes[who][1] += 1
    for name, text in out:
        text = reading(text.decode('cp932').strip('「」（）'))
        print('%s\t%s' % (name.decode('ascii'), text.replace('\n', '')))


main()
