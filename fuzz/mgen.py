#!/usr/bin/env python3
"""Grammar-based generator of near-valid and hostile texts for the M parsers.

Writes COUNT cases to standard output, one a line: "K " and subscript text (the dispatcher's
subscript parser) or "S " and a lister screen. Most cases are built from each parser's grammar
and then mutated a little; some carry M code that must never run ($$EVIL^ZEMOWHFZ() and
commands that set globals), deep nesting, long numbers and long strings.
usage: mgen.py COUNT [SEED]
"""
import random
import sys

EVIL = ['$$EVIL^ZEMOWHFZ()', 'S ^ZEMOWHFZ("evil")=1', '@X', 'X "S ^ZEMOWHFZ(""evil"")=1"',
        '^ZEMOWHFZ("canary")', '$$EVIL^ZEMOWHFZ', '$C(0)', 'K ^ZEMOWHFZ', '")', '"),(', ')!(',
        '$P(^ZEMOWHFZ("canary"),U,1)', '$D(^("evil"))', ';', ' ', ',', '"', '""', '(', ')']
PUNCT = '",()$^=!@;: -.0123456789_UPI'


def number(r):
    k = r.random()
    if k < 0.5:
        return str(r.choice([0, 1, 2, 9, 10, 42, 100, 9002086, 9999999]))
    if k < 0.7:
        return repr(r.choice([0.5, 1.25, 9002086.88, 0.02, 9999999.05])).rstrip('0')
    if k < 0.8:
        return '-' + str(r.randint(1, 99999))
    # non-canonical and overlong forms
    return r.choice(['01', '1.', '.50', '-0', '1E5', '+1', '00', '1.0', '.', '-', '--1',
                     '9' * r.randint(15, 60), '1' + '0' * r.randint(18, 40), '0.' + '1' * 30])


def quoted(r):
    body = ''.join(r.choice('ABCxyz 019"^,()$') for _ in range(r.randint(0, 12)))
    if r.random() < 0.002:
        body = 'x' * r.randint(1000, 9000)
    return '"' + body.replace('"', '""') + '"'


def key(r):
    n = r.choice([1, 1, 2, 2, 3, 5, 30, 31, 32, 40])
    parts = [quoted(r) if r.random() < 0.6 else number(r) for _ in range(n)]
    return ','.join(parts)


def operand(r, depth):
    if depth < 400 and r.random() < (0.3 if depth < 3 else 0.05 if depth < 40 else 0.9):
        return '(' + expr(r, depth + 1) + ')'
    head = r.choice(['$P', '$P', '$p', '$PIECE', '$piece', '$E', '$$P'])
    delim = r.choice(['U', 'U', '"^"', '"|"', 'u'])
    piece = r.choice(['1', '2', '4', '6', '0', '999', '1000', '01', 'X', ''])
    node = r.choice(['^(0)', '^(0)', '^(0)', '^(1)', '^ZEMOWHFZ("canary")', '^(0,1)'])
    return '%s(%s,%s,%s)' % (head, node, delim, piece)


def literal(r):
    return quoted(r) if r.random() < 0.5 else number(r)


def expr(r, depth=0):
    out = operand(r, depth)
    for _ in range(r.choice([0, 0, 1, 1, 2, 5])):
        out += '=' + literal(r) if r.random() < 0.5 else '!' + operand(r, depth)
    return out


def screen(r):
    if r.random() < 0.02:
        # nesting far past any limit, balanced
        d = r.randint(30, 2000)
        return 'I ' + '(' * d + '$P(^(0),U,1)' + ')' * d
    cmd = r.choice(['I', 'I', 'I', 'IF', 'i', 'S', 'X', 'I  ', 'W'])
    return cmd + ' ' + ','.join(expr(r) for _ in range(r.choice([1, 1, 2, 3])))


def mutate(r, text):
    for _ in range(r.choice([0, 0, 0, 1, 1, 2, 4])):
        at = r.randint(0, len(text))
        k = r.random()
        if k < 0.3:
            text = text[:at] + r.choice(EVIL) + text[at:]
        elif k < 0.6:
            text = text[:at] + r.choice(PUNCT) + text[at:]
        elif k < 0.8:
            text = text[:at] + text[at + 1:]
        else:
            end = min(len(text), at + r.randint(1, 8))
            text = text[:at] + text[end:] + text[at:end]
    return text


def main():
    count = int(sys.argv[1])
    r = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    out = sys.stdout
    for _ in range(count):
        if r.random() < 0.5:
            line = 'K ' + mutate(r, key(r))
        else:
            line = 'S ' + mutate(r, screen(r))
        out.write(line.replace('\n', ' ').replace('\r', ' ') + '\n')


if __name__ == '__main__':
    main()
