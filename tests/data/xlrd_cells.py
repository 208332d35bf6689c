#!/usr/bin/python3
"""Prints the cells of a workbook's first sheet as python3-xlrd reads them (Debian's system
python3), as the texts the program shows, for the differential test of our own reader.

xlrd_cells.py FILE.xls
    {"cells": [[row, col, text], ...]}: every cell with a value, row by row; a blank cell or one
    of empty text is left out. Numbers are written as the program writes them (at most 15
    significant digits, no exponent from 1e-9 up to 1e15), numbers under a date or time
    format as "YYYY-MM-DD", "HH:MM:SS" or both, booleans as 1 and 0, errors as Excel shows them.
    Exits 3 when xlrd cannot read the file.

The date and time rules are written here a second time on purpose: a difference between the
two is what the test looks for. xlrd's own verdict on which formats are dates is checked
against them.
"""
import datetime
import json
import math
import sys

import xlrd

ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!"}


def number_text(value):
    if value == 0:
        return "0"
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    if abs(value) < 1e15 and value == math.trunc(value):
        return str(int(value))
    magnitude = math.floor(math.log10(abs(value)))
    if magnitude >= 15 or magnitude < -9:
        mantissa, exponent = ("%.14e" % value).split("e")
        mantissa = mantissa.rstrip("0").rstrip(".")
        sign = exponent[0]
        digits = exponent[1:].lstrip("0").rjust(2, "0")
        return "%se%s%s" % (mantissa, sign, digits)
    text = "%.*f" % (max(0, 14 - magnitude), value)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def shown_by(fmt):
    """'number', 'date', 'time' or 'datetime' for a number format string."""
    date = time = month = digits = False
    last = ""
    i, n = 0, len(fmt)
    while i < n:
        c = fmt[i]
        low = c.lower()
        if c == '"':
            close = fmt.find('"', i + 1)
            i = n if close < 0 else close + 1
            continue
        if c in "\\_*":
            i += 2
            continue
        if c == "[":
            close = fmt.find("]", i + 1)
            inside = fmt[i + 1:n if close < 0 else close]
            if inside and all(ch.lower() in "hms" for ch in inside):
                time = True
            i = n if close < 0 else close + 1
            continue
        if c == ";":
            break
        if fmt[i:i + 5].lower() == "am/pm":
            i += 5
            continue
        if fmt[i:i + 3].lower() == "a/p":
            i += 3
            continue
        if low in "yd":
            date = True
        elif low in "hs":
            time = True
        elif low == "m":
            month = True
        elif c == "." and last == "s":
            i += 1
            while i < n and fmt[i] == "0":
                i += 1
            continue
        elif c in "0#?":
            digits = True
        if low in "ydhsm":
            last = low
        i += 1
    if digits:
        return "number"
    date = date or (month and not time)
    if date and time:
        return "datetime"
    return "date" if date else ("time" if time else "number")


BUILTIN = {}
for _k in list(range(14, 18)) + list(range(27, 32)) + [36] + list(range(50, 55)) + [57, 58]:
    BUILTIN[_k] = "date"
for _k in list(range(18, 22)) + list(range(32, 36)) + list(range(45, 48)) + [55, 56]:
    BUILTIN[_k] = "time"
BUILTIN[22] = "datetime"


def date_text(serial, shown, datemode):
    last_day = 2957003 if datemode else 2958465
    if not (0 <= serial < last_day + 1):
        return number_text(serial)
    seconds = _round_half_away(serial * 86400.0)
    days, second = divmod(seconds, 86400)
    if days > last_day:
        return number_text(serial)
    parts = []
    if shown != "time":
        if not datemode and days <= 60:
            if days == 60:
                y, m, d = 1900, 2, 29
            elif days > 31:
                y, m, d = 1900, 2, days - 31
            else:
                y, m, d = 1900, 1, days
        else:
            base = datetime.date(1904, 1, 1) if datemode else datetime.date(1899, 12, 30)
            day = base + datetime.timedelta(days=days)
            y, m, d = day.year, day.month, day.day
        parts.append("%04d-%02d-%02d" % (y, m, d))
    if shown != "date":
        parts.append("%02d:%02d:%02d" % (second // 3600, second // 60 % 60, second % 60))
    return " ".join(parts)


def _round_half_away(x):
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def main(argv):
    try:
        book = xlrd.open_workbook(argv[1], formatting_info=True, on_demand=True)
        sheet = book.sheet_by_index(0)
    except Exception as e:  # noqa: BLE001 - any refusal is reported the same way
        sys.stderr.write("xlrd: %s\n" % e)
        return 3
    written = {f.format_key for f in book.format_list}  # formats that the file spells out
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            kind = cell.ctype
            if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            if kind == xlrd.XL_CELL_TEXT:
                if cell.value == "":
                    continue
                text = cell.value
            elif kind == xlrd.XL_CELL_BOOLEAN:
                text = "1" if cell.value else "0"
            elif kind == xlrd.XL_CELL_ERROR:
                text = ERRORS.get(cell.value, "#N/A")
            else:
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map.get(xf.format_key)
                if xf.format_key in written:
                    shown = shown_by(fmt.format_str)
                else:
                    shown = BUILTIN.get(xf.format_key, "number")
                if (shown != "number") != (kind == xlrd.XL_CELL_DATE):
                    sys.stderr.write("xlrd and the rules differ on format %r (%d) at %d,%d\n"
                                     % (fmt.format_str if fmt else None, xf.format_key, r, c))
                    return 4
                text = number_text(cell.value) if shown == "number" else date_text(cell.value, shown, book.datemode)
            cells.append([r, c, text])
    sys.stdout.write(json.dumps({"cells": cells}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
