"""Reads every record, memos included, of the table t.dbf in each folder
given, with python3-dbfread and with python3-dbf, as an outside program
reads a table while another one writes it. Prints one line per folder and
reader: "FOLDER READER ok ROWS" or "FOLDER READER error: WHAT"."""
import sys
import dbf
import dbfread

for folder in sys.argv[1:]:
    path = folder + "/t.dbf"
    try:
        rows = 0
        for r in dbfread.DBF(path, encoding="cp1252", load=False, ignore_missing_memofile=False):
            rows += 1
        for r in dbfread.DBF(path, encoding="cp1252").deleted:
            rows += 1
        print("%s dbfread ok %d" % (folder, rows))
    except Exception as e:  # noqa: BLE001 - any failure is what we report
        print("%s dbfread error: %r" % (folder, e))
    try:
        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
        rows = 0
        for r in table:
            for value in r:
                pass
            rows += 1
        table.close()
        print("%s dbf ok %d" % (folder, rows))
    except Exception as e:  # noqa: BLE001
        print("%s dbf error: %r" % (folder, e))
