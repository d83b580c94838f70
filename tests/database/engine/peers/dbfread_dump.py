"""Prints every record of a table as python3-dbfread reads it, one line per
record: the deleted flag, then NAME=value for each field, values normalised
(texts right-trimmed, numbers with four decimals, dates CCYYMMDD, memos as
hex of their bytes). Rows not deleted come first, then the deleted ones."""
import sys
import dbfread


def norm(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, (int, float)):
        return "%.4f" % v
    if hasattr(v, "strftime"):
        return v.strftime("%Y%m%d")
    if isinstance(v, str):
        v = v.encode("cp1252")
    return bytes(v).hex()


table = dbfread.DBF(sys.argv[1], encoding="cp1252", char_decode_errors="strict")
fields = [f.name for f in table.fields]
memo = {f.name for f in table.fields if f.type == "M"}
for deleted, rows in ((0, table), (1, table.deleted)):
    for r in rows:
        out = [str(deleted)]
        for name in fields:
            v = r[name]
            if name in memo and v is not None and not isinstance(v, (bytes, str)):
                v = bytes(v)
            if name not in memo and isinstance(v, str):
                v = v.rstrip(" ")
            out.append("%s=%s" % (name, norm(v)))
        print("|".join(out))
