#!/usr/bin/env python3
"""Checks that the committed generated tables equal what the generators make
from their sources. Exits 77 (skipped) when a source is not installed.

Usage: check_generated_tables.py <source root> <scratch dir>
"""
import filecmp
import os
import subprocess
import sys

TABLES = [
    ('gen_sjis_table.py', '/usr/share/i18n/charmaps/SHIFT_JIS.gz', 'core/src/TCORESjisTable.cpp'),
    ('gen_base_char_table.py', '/usr/share/unicode/UnicodeData.txt', 'core/src/TCOREBaseCharTable.cpp'),
]


def main():
    root, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    checked = 0
    for script, source, committed in TABLES:
        if not os.path.exists(source):
            print('skipping %s: %s is not installed' % (committed, source))
            continue
        out = os.path.join(scratch, os.path.basename(committed))
        subprocess.run([sys.executable, os.path.join(root, 'tools', script), source, out],
                       check=True, stderr=subprocess.DEVNULL)
        if not filecmp.cmp(out, os.path.join(root, committed), shallow=False):
            print('%s differs from the output of tools/%s' % (committed, script))
            return 1
        checked += 1
    return 0 if checked else 77


if __name__ == '__main__':
    sys.exit(main())
