"""The engine benchmark's work done with python3-dbf on the same machine:
append 100,000 rows to a FoxPro table with a memo field and three indexes,
seek by a numeric and by a character key, a full pass in index order, and a
pack after deleting every tenth row. Prints one line per figure:
"<name> <value> <unit>", the names those of bench/engine_bench.cpp."""
import os
import random
import shutil
import sys
import tempfile
import time

import dbf

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 100000


def id_of(i):
    return (i * 48271) % 1000003


def name_of(i):
    return "name%d" % (id_of(i) * 7 % 1000003)


def build(path):
    table = dbf.Table(path, "ID N(9,0); NAME C(20); PARENTID N(9,0); AMOUNT N(12,2); NOTE M",
                      dbf_type="fp", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for i in range(1, ROWS + 1):
        table.append((id_of(i), name_of(i), i % 100, i * 0.25, "a note for this row" if i % 10 == 0 else ""))
    by_id = table.create_index(lambda r: r.id)
    by_name = table.create_index(lambda r: r.name.rstrip())
    by_parent = table.create_index(lambda r: (r.parentid + r.id, ))
    return table, by_id, by_name, by_parent


def main():
    folder = tempfile.mkdtemp(prefix="kestrel-peer-")
    try:
        start = time.perf_counter()
        table, by_id, by_name, _ = build(os.path.join(folder, "append"))
        print("BM_Append100kRowsThreeTags %.1f ms" % ((time.perf_counter() - start) * 1000))

        rng = random.Random(1)
        seeks = 2000
        start = time.perf_counter()
        for _ in range(seeks):
            i = rng.randrange(ROWS) + 1
            if not by_id.search(match=(id_of(i),)):
                raise SystemExit("numeric key not found")
        print("BM_SeekNumeric %.2f us" % ((time.perf_counter() - start) * 1e6 / seeks))

        start = time.perf_counter()
        for _ in range(seeks):
            i = rng.randrange(ROWS) + 1
            if not by_name.search(match=(name_of(i),)):
                raise SystemExit("character key not found")
        print("BM_SeekCharacter %.2f us" % ((time.perf_counter() - start) * 1e6 / seeks))

        start = time.perf_counter()
        total = 0
        for rec in by_name:
            total += rec.id
        print("BM_FullPassInTagOrder %.1f ms" % ((time.perf_counter() - start) * 1000))

        for k, rec in enumerate(table, start=1):
            if k % 10 == 0:
                dbf.delete(rec)
        start = time.perf_counter()
        table.pack()
        print("BM_PackAfterDeletingEveryTenth %.1f ms" % ((time.perf_counter() - start) * 1000))
        table.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()
