"""Writes a FoxPro table with a memo field using python3-dbf: the table
named by the first argument, rows (name, count, date, note) 1..N for the
second argument N; row k's note is "note k" repeated k times; every third
row is deleted."""
import datetime
import sys
import dbf

path, n = sys.argv[1], int(sys.argv[2])
table = dbf.Table(path, "NAME C(20); COUNT N(6,0); BORN D; PRICE N(10,2); NOTE M", dbf_type="fp", codepage="cp1252")
table.open(dbf.READ_WRITE)
for k in range(1, n + 1):
    table.append(("name%d" % k, k * 10, datetime.date(2000, 1, 1) + datetime.timedelta(days=k), k + 0.25, "note %d " % k * k))
for k, rec in enumerate(table, start=1):
    if k % 3 == 0:
        dbf.delete(rec)
table.close()
