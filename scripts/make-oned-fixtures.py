#!/usr/bin/env python3
"""Writes the 1D element-width fixtures of tests/data/oned/ from zint's module dumps.

One table per symbology: label, expected decoded text (hex), element widths in
modules from the leading quiet zone to the trailing one (space first).
Run from the repository root: python3 scripts/make-oned-fixtures.py
"""
import os
import subprocess

QUIET = 10
OUT = os.path.join(os.path.dirname(__file__), '..', 'tests', 'data', 'oned')


def modules(barcode_type, data, extra=()):
    out = subprocess.run(['zint', '-b', barcode_type, '--dump', '-d', data, *extra],
                         check=True, capture_output=True, text=True).stdout
    first = out.splitlines()[0].split()
    bits = ''.join(bin(int(h, 16))[2:].zfill(4 * len(h)) for h in first)
    return bits.rstrip('0')  # a symbol ends with a bar; the rest is padding


def widths(bits):
    runs = []
    current, count = bits[0], 0
    for b in bits:
        if b == current:
            count += 1
        else:
            runs.append(count)
            current, count = b, 1
    runs.append(count)
    return [QUIET] + runs + [QUIET]


def ean_check(digits):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return str((10 - total % 10) % 10)


def upce_to_upca(t):
    d = t[1:7]
    if d[5] in '012':
        body = d[0:2] + d[5] + '0000' + d[2:5]
    elif d[5] == '3':
        body = d[0:3] + '00000' + d[3:5]
    elif d[5] == '4':
        body = d[0:4] + '00000' + d[4]
    else:
        body = d[0:5] + '0000' + d[5]
    return t[0] + body


TABLES = {
    'code128': ('CODE128', [
        ('AB', 'AB'), ('Hello, World!', 'Hello, World!'), ('0123456789', '0123456789'),
        ('12345', '12345'), ('ABC123456', 'ABC123456'), ('a\tb', 'a\tb'),
        ('Code 128 with forty characters: 0123456', 'Code 128 with forty characters: 0123456'),
    ]),
    'gs1_128': ('GS1_128', [
        ('[01]09501101530003', '{GS}0109501101530003'),
        ('[10]ABC[21]123', '{GS}10ABC{GS}21123'),
    ]),
    'code39': ('CODE39', [('CODE39', 'CODE39'), ('A-1.2 $/+%', 'A-1.2 $/+%'), ('0123456789', '0123456789')]),
    'code39ext': ('EXCODE39', [('Hello', 'Hello'), ('a+b=c', 'a+b=c')]),
    'code93': ('CODE93', [('CODE93', 'CODE93'), ('TEST-93 $/+%', 'TEST-93 $/+%'), ('Hello', 'Hello'),
                          ('0123456789ABCDEF', '0123456789ABCDEF')]),
    'itf': ('C25INTER', [('12345670', '12345670'), ('0042', '0042')]),
    # Codabar texts hold the data characters only; A-D go to the details.
    'codabar': ('CODABAR', [('A123456B', '123456'), ('C-$:/.+D', '-$:/.+')]),
    'industrial25': ('C25IND', [('123456', '123456')]),
}


def code11_check(data, weights):
    value = lambda c: 10 if c == '-' else int(c)
    total = sum(value(c) * (i % weights + 1) for i, c in enumerate(reversed(data)))
    return '-' if total % 11 == 10 else str(total % 11)


def code11_text(data, checks):
    text = data + code11_check(data, 10)
    return text + code11_check(text, 9) if checks == 2 else text


def msi_mod10(digits):
    total = 0
    for i, c in enumerate(reversed(digits)):
        d = int(c)
        total += (2 * d - 9 if d >= 5 else 2 * d) if i % 2 == 0 else d
    return str((10 - total % 10) % 10)


def msi_mod11(digits):
    total = sum(int(c) * (2 + i % 6) for i, c in enumerate(reversed(digits)))
    return str((11 - total % 11) % 11)


# zint --vers for MSI: 0 none, 1 mod 10, 2 mod 10 twice, 3 mod 11, 4 mod 11 then mod 10.
MSI_SCHEMES = {
    'none': (0, lambda d: d),
    'mod10': (1, lambda d: d + msi_mod10(d)),
    'mod1010': (2, lambda d: d + msi_mod10(d) + msi_mod10(d + msi_mod10(d))),
    'mod11': (3, lambda d: d + msi_mod11(d)),
    'mod1110': (4, lambda d: d + msi_mod11(d) + msi_mod10(d + msi_mod11(d))),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (kind, cases) in TABLES.items():
        write(name, [(label, expected, widths(modules(kind, label))) for label, expected in cases])
    # Code 11: one check character below ten data characters, C and K from ten on.
    write('code11', [(d, code11_text(d, n), widths(modules('CODE11', d, ['--vers=1'] if n == 1 else [])))
                     for d, n in (('12345', 1), ('123-45', 1), ('0-9', 1), ('1234567890', 2), ('98-7654-321', 2))])
    msi = []
    for scheme, (vers, text) in MSI_SCHEMES.items():
        for d in ('1234567', '80523'):
            if scheme == 'mod11' and msi_mod11(d) == '10':
                continue
            msi.append(('%s %s' % (scheme, d), text(d), widths(modules('MSI_PLESSEY', d, ['--vers=%d' % vers] if vers else []))))
    write('msi', msi)
    # Line feeds in the codes that can carry one, labelled by zint type: Code 128 in code set A,
    # after a shift and after a code set change; Code 39 Extended $J; Code 93 ($)J.
    write('linefeed', [('%s %s' % (kind, data), data, widths(modules(kind, data)))
                       for kind, data in (('CODE128', 'C\nD'), ('CODE128', 'c\nd'), ('CODE128', 'a\n\nb'),
                                          ('CODE128', '\n'), ('EXCODE39', 'A\nB'), ('EXCODE39', '\n'),
                                          ('CODE93', 'A\nB'), ('CODE93', '\n'))])
    write('itf14', [(d, d + ean_check(d), widths(modules('ITF14', d))) for d in ('1234567890123', '0950110153000')])
    ean13 = []
    for body in ('590123412345', '400638133393', '501234567890', '123456789012'):
        text = body + ean_check(body)
        ean13.append((text, text, widths(modules('EANX', body))))
    write('ean13', ean13)
    ean8 = []
    for body in ('9638507', '5512345', '0000000'):
        text = body + ean_check(body)
        ean8.append((text, text, widths(modules('EANX', body))))
    write('ean8', ean8)
    upca = []
    for body in ('03600029145', '12345678901', '72527273070'):
        text = body + ean_check(body)
        upca.append((text, text, widths(modules('UPCA', body))))
    write('upca', upca)
    upce = []
    for body in ('0123456', '0654321', '0425261'):
        digits = body + ean_check(upce_to_upca(body))
        upce.append((digits, digits, widths(modules('UPCE', body))))
    write('upce', upce)


def write(name, rows):
    with open(os.path.join(OUT, name + '.txt'), 'w') as f:
        f.write('# label\texpected text (hex)\telement widths in modules, quiet zones included\n')
        for label, expected, w in rows:
            f.write('%s\t%s\t%s\n' % (label.replace('\t', ' ').replace('\n', '\\n'), expected.encode('latin-1').hex(),
                                     ' '.join(map(str, w))))


if __name__ == '__main__':
    main()
