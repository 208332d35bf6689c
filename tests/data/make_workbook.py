#!/usr/bin/python3
"""Writes .xls workbooks for the tests with python3-xlwt (Debian's system python3).

make_workbook.py OUT.xls SPEC.json
    SPEC: {"sheets": [{"name": "Sheet1", "cells": [[row, col, value], ...]}]}; a value is
    written as a number when it is a JSON number, as text when it is a JSON string.
make_workbook.py OUT.xls --parts ROWS [BAD]
    one sheet: the nineteen captions, then ROWS part rows (at most 65,535); with BAD, the
    stock of part row BAD (counted from 1) is a text that is no number.
make_workbook.py OUT.xls --dealer ROWS SEED
    a stock list shaped like a dealer's, the same for the same SEED: the nineteen captions,
    then ROWS part rows with codes that never repeat, names, sizes and the other descriptions
    from small vocabularies, a stock of 0 to 5,000 and five prices with 0 to 2 decimals.
make_workbook.py OUT.xls --case NAME
    one of the workbooks of CASES below. Most start from xlwt's records and rewrite some of
    them into records that xlwt never writes (strings continued with a changing option byte,
    MULRK, LABEL, formulas with their results, ...), and many are put into a compound file of
    our own (small streams, 4,096-byte sectors, scattered sectors, broken chains).
make_workbook.py --cases
    the names of the cases, one a line.
"""
import datetime
import io
import json
import struct
import sys
import zipfile

import xlwt

CAPTIONS = [
    "配件编码", "配件名称", "零件号", "通用件号", "OE号", "配件车型", "通用车型", "配件品牌",
    "配件产地", "品质", "配件规格", "配件标准", "销售单位", "库存",
    "价格1", "价格2", "价格3", "价格4", "价格5",
]


def from_layout(out, layout_file):
    with open(layout_file, encoding="utf-8") as f:
        layout = json.load(f)
    book = xlwt.Workbook(encoding="utf-8")
    for sheet_layout in layout["sheets"]:
        sheet = book.add_sheet(sheet_layout.get("name", "Sheet1"))
        for row, col, value in sheet_layout["cells"]:
            sheet.write(row, col, value)
    book.save(out)


def parts_book(rows, bad=0):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    for col, caption in enumerate(CAPTIONS):
        sheet.write(0, col, caption)
    brands = ["博世", "马勒", "曼牌", "NGK", "电装"]
    for i in range(1, rows + 1):
        sheet.write(i, 0, "P%06d" % i)
        sheet.write(i, 1, "刹车片%d" % (i % 97))
        sheet.write(i, 2, "N%d" % i)
        sheet.write(i, 3, "U%d" % (i % 13))
        sheet.write(i, 4, "OE-%08d" % (i * 7))
        sheet.write(i, 5, "大众帕萨特 2.0T")
        sheet.write(i, 6, "通用")
        sheet.write(i, 7, brands[i % len(brands)])
        sheet.write(i, 8, "德国")
        sheet.write(i, 9, "原厂")
        sheet.write(i, 10, "%dx%d" % (i % 50, i % 30))
        sheet.write(i, 11, "GB")
        sheet.write(i, 12, "个")
        sheet.write(i, 13, "缺货" if i == bad else i % 500)
        for p in range(5):
            sheet.write(i, 14 + p, round(10 + (i % 1000) * 0.25 + p, 2))
    return book


def dealer_book(rows, seed):
    import random
    rnd = random.Random(seed)
    names = ["刹车片", "刹车盘", "机油滤清器", "空气滤清器", "空调滤清器", "燃油滤清器", "火花塞", "点火线圈",
             "雨刮片", "前大灯总成", "尾灯总成", "水泵", "节温器", "正时皮带", "正时套装", "发电机皮带",
             "减震器", "悬挂球头", "转向拉杆", "半轴", "离合器片", "离合器压盘", "轮毂轴承", "氧传感器",
             "机油", "变速箱油", "刹车油", "防冻液", "蓄电池", "启动机", "发电机", "散热器", "冷凝器",
             "喇叭", "后视镜", "门把手", "前保险杠", "后保险杠", "叶子板", "引擎盖"]
    sizes = ["", "", "标准", "4L", "1L", "5W-30 4L", "0W-20 1L", "205/55R16", "225/45R17", "Φ280mm",
             "Φ312mm", "600mm", "650mm", "24寸", "26寸", "60Ah", "70Ah", "12V", "M14x1.25", "L", "R", "左", "右",
             "前", "后", "套"]
    makes = ["大众", "丰田", "本田", "日产", "别克", "福特", "现代", "起亚", "宝马", "奔驰", "奥迪", "马自达"]
    models = ["帕萨特 2.0T", "迈腾 1.8T", "速腾 1.6L", "卡罗拉 1.8L", "凯美瑞 2.5L", "雅阁 2.0L", "思域 1.5T",
              "轩逸 1.6L", "英朗 1.5L", "福克斯 1.5T", "朗动 1.6L", "K3 1.5L", "3系 2.0T", "C级 1.5T",
              "A4L 2.0T", "马自达6 2.0L"]
    brands = ["博世", "马勒", "曼牌", "NGK", "电装", "法雷奥", "德尔福", "盖茨", "采埃孚", "原厂", "舍弗勒", "天合"]
    areas = ["德国", "日本", "中国", "美国", "法国", "韩国", ""]
    qualities = ["原厂", "品牌", "副厂", "拆车", "再制造"]
    standards = ["", "GB", "ISO", "OEM", "国六"]
    units = ["个", "件", "套", "瓶", "条", "只", "对", "桶"]
    letters = "ABCDEFGHJKLMNPQRSTUVWXYZ"

    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    for col, caption in enumerate(CAPTIONS):
        sheet.write(0, col, caption)
    codes = rnd.sample(range(10_000_000, 100_000_000), rows)
    for i in range(1, rows + 1):
        make = rnd.choice(makes)
        sheet.write(i, 0, "%s%d" % (rnd.choice(letters), codes[i - 1]))
        sheet.write(i, 1, rnd.choice(names))
        sheet.write(i, 2, "%s%s%06d" % (rnd.choice(letters), rnd.choice(letters), rnd.randrange(1_000_000)))
        if rnd.random() < 0.3:
            sheet.write(i, 3, "U%05d" % rnd.randrange(2_000))
        sheet.write(i, 4, "%d%s%06d" % (rnd.randrange(10, 99), rnd.choice(letters), rnd.randrange(1_000_000)))
        sheet.write(i, 5, "%s %s" % (make, rnd.choice(models)))
        if rnd.random() < 0.5:
            sheet.write(i, 6, "%s通用" % make)
        sheet.write(i, 7, rnd.choice(brands))
        area = rnd.choice(areas)
        if area:
            sheet.write(i, 8, area)
        sheet.write(i, 9, rnd.choice(qualities))
        size = rnd.choice(sizes)
        if size:
            sheet.write(i, 10, size)
        standard = rnd.choice(standards)
        if standard:
            sheet.write(i, 11, standard)
        sheet.write(i, 12, rnd.choice(units))
        sheet.write(i, 13, rnd.randint(0, 5000))
        for p in range(5):
            decimals = rnd.randint(0, 2)
            sheet.write(i, 14 + p, round(rnd.uniform(1, 20000), decimals))
    return book


# ---- records -----------------------------------------------------------------------------

BOF, EOF, BOUNDSHEET, SST, CONTINUE, EXTSST = 0x0809, 0x000A, 0x0085, 0x00FC, 0x003C, 0x00FF
LABELSST, LABEL, RSTRING, RK, MULRK, NUMBER = 0x00FD, 0x0204, 0x00D6, 0x027E, 0x00BD, 0x0203
FORMULA, STRING, SHRFMLA, FILEPASS = 0x0006, 0x0207, 0x04BC, 0x002F


def split_records(stream):
    out, pos = [], 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, pos)
        out.append([kind, bytes(stream[pos + 4:pos + 4 + size])])
        pos += 4 + size
    return out


def join_records(records):
    return b"".join(struct.pack("<HH", kind, len(data)) + data for kind, data in records)


def substreams(records):
    """The globals and each sheet: lists of records from a BOF to its EOF."""
    out, current = [], None
    for kind, data in records:
        if kind == BOF and current is None:
            current = []
        if current is None:
            continue
        current.append([kind, data])
        if kind == EOF:
            out.append(current)
            current = None
    return out[0], out[1:]


def assemble(globals_, sheets, order=None):
    """The stream with the sheets in `order` (indexes into `sheets`, tab order unchanged) and
    every BOUNDSHEET pointing at its sheet's BOF."""
    order = list(range(len(sheets))) if order is None else order
    start = len(join_records(globals_))
    offsets = {}
    for i in order:
        offsets[i] = start
        start += len(join_records(sheets[i]))
    n = 0
    fixed = []
    for kind, data in globals_:
        if kind == BOUNDSHEET:
            data = struct.pack("<I", offsets[n]) + data[4:]
            n += 1
        fixed.append([kind, data])
    return join_records(fixed) + b"".join(join_records(sheets[i]) for i in order)


def book_records(book):
    return substreams(split_records(book.get_biff_data()))


def sst_records(strings, limit=8224):
    """SST and CONTINUE records for `strings` (text, or (text, runs, phonetic bytes)), pieces
    of at most `limit` bytes; characters that go on in a new piece get an option byte of their
    own, 8-bit whenever every character of that piece fits."""
    pieces = [bytearray(struct.pack("<II", len(strings), len(strings)))]

    def room():
        return limit - len(pieces[-1])

    def put_raw(data):
        data = bytes(data)
        while data:
            if room() == 0:
                pieces.append(bytearray())
            n = min(room(), len(data))
            pieces[-1] += data[:n]
            data = data[n:]

    def window(units, i, space):
        n8 = min(len(units) - i, space)
        if all(u < 256 for u in units[i:i + n8]):
            return n8, False
        return min(len(units) - i, space // 2), True

    def encode(units, wide):
        return struct.pack("<%dH" % len(units), *units) if wide else bytes(units)

    for item in strings:
        text, runs, phonetic = (item, 0, b"") if isinstance(item, str) else item
        units = list(struct.unpack("<%dH" % (len(text.encode("utf-16-le", "surrogatepass")) // 2),
                                   text.encode("utf-16-le", "surrogatepass")))
        header = 3 + (2 if runs else 0) + (4 if phonetic else 0)
        if room() < header:
            pieces.append(bytearray())
        n, wide = window(units, 0, room() - header)
        flags = (1 if wide else 0) | (8 if runs else 0) | (4 if phonetic else 0)
        pieces[-1] += struct.pack("<HB", len(units), flags)
        if runs:
            pieces[-1] += struct.pack("<H", runs)
        if phonetic:
            pieces[-1] += struct.pack("<I", len(phonetic))
        i = 0
        while True:
            pieces[-1] += encode(units[i:i + n], wide)
            i += n
            if i >= len(units):
                break
            pieces.append(bytearray())
            n, wide = window(units, i, limit - 1)
            pieces[-1].append(1 if wide else 0)
        put_raw(b"".join(struct.pack("<HH", k % max(1, len(units)), 0) for k in range(runs)))
        put_raw(phonetic)
    return [[SST, bytes(pieces[0])]] + [[CONTINUE, bytes(p)] for p in pieces[1:]]


def replace_sst(globals_, records):
    out, skipping = [], False
    for kind, data in globals_:
        if kind == SST:
            out += records
            skipping = True
            continue
        if skipping and kind == CONTINUE:
            continue
        skipping = False
        if kind == EXTSST:
            continue  # its offsets would no longer fit
        out.append([kind, data])
    return out


def rk_to_mulrk(sheet):
    out = []
    for kind, data in sheet:
        if kind == RK and out and out[-1][0] in (RK, MULRK):
            prev_kind, prev = out[-1]
            row, col = struct.unpack_from("<HH", data)
            prow, pfirst = struct.unpack_from("<HH", prev)
            plast = pfirst if prev_kind == RK else struct.unpack_from("<H", prev, len(prev) - 2)[0]
            if row == prow and col == plast + 1:
                items = prev[4:10] if prev_kind == RK else prev[4:-2]
                out[-1] = [MULRK, prev[:4] + items + data[4:10] + struct.pack("<H", col)]
                continue
        out.append([kind, data])
    return out


def xl_string(text, lenfmt="<H"):
    if all(ord(ch) < 256 for ch in text):
        return struct.pack(lenfmt + "B", len(text), 0) + text.encode("latin-1")
    raw = text.encode("utf-16-le")
    return struct.pack(lenfmt + "B", len(raw) // 2, 1) + raw


def cell_head(row, col, xf=15):
    return struct.pack("<HHH", row, col, xf)


def formula(row, col, result, xf=15):
    # the tokens: the integer 1 (tInt); only the cached result is read
    return [FORMULA, cell_head(row, col, xf) + result + struct.pack("<HIH", 0, 0, 3) + b"\x1e\x01\x00"]


def special_result(kind, value=0):
    return struct.pack("<BBBBBBH", kind, 0, value, 0, 0, 0, 0xFFFF)


def insert_before_eof(sheet, records):
    return sheet[:-1] + records + sheet[-1:]


# ---- compound file -----------------------------------------------------------------------

FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC


def compound(streams, shift=9, scatter=False, damage=None):
    """A compound file holding `streams` [(name, bytes)] right under the root. Streams under
    4,096 bytes go into the small-stream area. `scatter` lays the first stream's sectors out
    of order; `damage` breaks the file: "loop", "beyond", "short" (a chain shorter than its
    stream) or "difat-loop"."""
    size = 1 << shift
    per = size // 4
    sectors = []  # contents, in file order
    fat = []

    def alloc(data, order=None):
        count = (len(data) + size - 1) // size
        first = len(sectors)
        chain = [first + k for k in (order(count) if order else range(count))]
        sectors.extend([b""] * count)
        fat.extend([END] * count)
        for i, at in enumerate(chain):
            sectors[at] = data[i * size:(i + 1) * size].ljust(size, b"\0")
        for a, b in zip(chain, chain[1:]):
            fat[a] = b
        if chain:
            fat[chain[-1]] = END
        return chain

    mini, mini_fat, entries = bytearray(), [], []
    big = []
    for name, data in streams:
        if len(data) < 4096:
            start = len(mini) // 64 if data else END
            count = (len(data) + 63) // 64
            for i in range(count):
                mini_fat.append(len(mini) // 64 + i + 1 if i + 1 < count else END)
            mini += data.ljust(count * 64, b"\0")
            entries.append([name, 2, start, len(data), None])
        else:
            entries.append([name, 2, None, len(data), data])
            big.append(entries[-1])
    chains = {}
    for i, entry in enumerate(big):
        order = None
        if scatter and i == 0:
            # blocks of three sectors, last block first
            def order(count):
                blocks = [list(range(k, min(k + 3, count))) for k in range(0, count, 3)]
                return [s for block in reversed(blocks) for s in block]
        chain = alloc(entry[4], order)
        entry[2] = chain[0]
        chains[entry[0]] = chain
    root_start = alloc(bytes(mini))[0] if mini else END
    mini_fat_bytes = struct.pack("<%dI" % len(mini_fat), *mini_fat)
    mini_fat_chain = alloc(mini_fat_bytes) if mini_fat else []

    directory = bytearray()

    def entry_bytes(name, kind, start, length, child=FREE, right=FREE):
        raw = (name + "\0").encode("utf-16-le")
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) +
                struct.pack("<III", FREE, right, child) + b"\0" * 36 + struct.pack("<IQ", start, length))

    directory += entry_bytes("Root Entry", 5, root_start, len(mini), child=1 if entries else FREE)
    for i, (name, kind, start, length, _) in enumerate(entries):
        right = i + 2 if i + 1 < len(entries) else FREE
        directory += entry_bytes(name, kind, start, length, right=right)
    directory = bytes(directory).ljust(((len(directory) + size - 1) // size) * size, b"\0")
    dir_chain = alloc(directory)

    # the table's own sectors, and the extension sectors that list them past the first 109
    data_count = len(sectors)
    fat_count = difat_count = 0
    while True:
        total = data_count + fat_count + difat_count
        need_fat = (total + per - 1) // per
        need_difat = max(0, (need_fat - 109 + per - 2) // (per - 1))
        if need_fat == fat_count and need_difat == difat_count:
            break
        fat_count, difat_count = need_fat, need_difat
    fat_sectors = list(range(data_count, data_count + fat_count))
    difat_sectors = list(range(data_count + fat_count, data_count + fat_count + difat_count))
    fat += [FATSECT] * fat_count + [DIFSECT] * difat_count
    fat += [FREE] * (fat_count * per - len(fat))

    workbook_chain = chains.get(big[0][0]) if big else None
    if damage == "loop":
        fat[workbook_chain[len(workbook_chain) // 2]] = workbook_chain[0]
    elif damage == "beyond":
        fat[workbook_chain[0]] = 0x7FFFFF00
    elif damage == "short":
        fat[workbook_chain[len(workbook_chain) // 2]] = END

    difat_entries = fat_sectors[109:]
    difat_blocks = []
    for k in range(difat_count):
        ids = difat_entries[k * (per - 1):(k + 1) * (per - 1)]
        ids += [FREE] * (per - 1 - len(ids))
        nxt = difat_sectors[k + 1] if k + 1 < difat_count else END
        if damage == "difat-loop" and k + 1 == difat_count:
            nxt = difat_sectors[0]
            ids = [FREE] * (per - 1)  # the table is then never complete
        difat_blocks.append(struct.pack("<%dI" % per, *(ids + [nxt])))

    header = bytearray(b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16)
    header += struct.pack("<HHHHH", 0x3E, 3 if shift == 9 else 4, 0xFFFE, shift, 6)
    header += b"\0" * 6
    header += struct.pack("<IIIIIIIII", len(dir_chain) if shift == 12 else 0, fat_count, dir_chain[0], 0, 4096,
                          mini_fat_chain[0] if mini_fat_chain else END, len(mini_fat_chain),
                          difat_sectors[0] if difat_sectors else END, difat_count)
    firsts = fat_sectors[:109] + [FREE] * (109 - min(109, fat_count))
    header += struct.pack("<109I", *firsts)
    header = bytes(header).ljust(size, b"\0")
    fat_bytes = struct.pack("<%dI" % len(fat), *fat)
    body = b"".join(sectors) + fat_bytes + b"".join(difat_blocks)
    return header + body


# ---- cases -------------------------------------------------------------------------------

def simple_book(cells, sheets=1):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    for row, col, value in cells:
        sheet.write(row, col, value)
    for k in range(1, sheets):
        book.add_sheet("Sheet%d" % (k + 1)).write(0, 0, "第%d页" % (k + 1))
    return book


def xlwt_file(book):
    from xlwt import CompoundDoc
    import io
    out = io.BytesIO()
    CompoundDoc.XlsDoc().save(out, book.get_biff_data())
    return out.getvalue()


def stream_of(book):
    return book.get_biff_data()


CHINESE = "配件刹车片机油滤清器火花塞雨刮灯泡轮胎"


def chinese(n, shift=0):
    return "".join(CHINESE[(i + shift) % len(CHINESE)] for i in range(n))


def latin(n, shift=0):
    return "".join(chr(ord("a") + (i * 7 + shift) % 26) for i in range(n))


def case_long_latin():
    return xlwt_file(simple_book([(0, 0, latin(20000)), (0, 1, "x"), (1, 0, "after")]))


def case_long_chinese():
    return xlwt_file(simple_book([(0, 0, chinese(10000)), (0, 1, chinese(10000, 3)), (1, 0, "后")]))


def case_long_chinese_then_short():
    return xlwt_file(simple_book([(0, 0, chinese(10000)), (0, 1, "一")]))


def case_cell_17000():
    return xlwt_file(simple_book([(0, 0, "配件编码"), (1, 0, latin(17000)), (2, 0, "A2")]))


def case_cell_32767():
    text = ("配件ab" * 8200)[:32767]
    return xlwt_file(simple_book([(0, 0, text), (1, 0, "end"), (1, 1, text[:100])]))


def case_sst_8k():
    return xlwt_file(simple_book([(i // 3, i % 3, "%s-%05d" % (latin(12, i), i)) for i in range(900)]))


def case_sst_1m():
    cells = []
    for i in range(44000):
        text = ("%s%05d" % (latin(22, i), i)) if i % 2 else ("%s%05d" % (chinese(12, i), i))
        cells.append((i // 4, i % 4, text))
    return xlwt_file(simple_book(cells))


def one_char_sst(count):
    """SST and CONTINUE records of `count` one-letter strings ("a" to "z" over and over),
    written directly: four bytes each, so that no string is split between two pieces."""
    strings = b"".join(b"\x01\x00\x00" + bytes([ord("a") + i]) for i in range(26))
    body = (strings * (count // 26 + 1))[:4 * count]
    first = 8224 - 8
    pieces = [struct.pack("<II", count, count) + body[:first]]
    pieces += [body[at:at + 8224] for at in range(first, len(body), 8224)]
    return [[SST, pieces[0]]] + [[CONTINUE, p] for p in pieces[1:]]


def case_sst_2m_one_char():
    # 2,000,000 shared strings of one letter: a table of 8 MB; the sheet uses the first and
    # the last ("a", "b")
    count = 2_000_000
    g, sheets = book_records(simple_book([(0, 0, "a"), (1, 0, "b")]))
    g = replace_sst(g, one_char_sst(count))
    for record in sheets[0]:
        if record[0] == LABELSST and struct.unpack_from("<H", record[1])[0] == 1:
            record[1] = record[1][:6] + struct.pack("<I", count - 1)
    return compound([("Workbook", assemble(g, sheets))])


def case_sst_count_beyond():
    # a table that claims 4,294,967,295 strings and holds two, in a file of 8 MB
    g, sheets = book_records(simple_book([(0, 0, "a"), (1, 0, "b")]))
    records = one_char_sst(2)
    records[0][1] = struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF) + records[0][1][8:]
    g = replace_sst(g, records)
    return compound([("Workbook", assemble(g, sheets) + b"\0" * 8_000_000)])


def case_sst_in_many_header_cells():
    # one shared string of 30,000 letters in the first 1,000 cells of the header row, in a
    # file of 8 MB
    g, sheets = book_records(simple_book([(0, 0, latin(30000)), (1, 0, "b")]))
    at = next(i for i, (kind, data) in enumerate(sheets[0])
              if kind == LABELSST and struct.unpack_from("<H", data)[0] == 0)
    head = sheets[0][at][1]
    sheets[0][at + 1:at + 1] = [[LABELSST, head[:2] + struct.pack("<H", c) + head[4:]] for c in range(1, 1000)]
    return compound([("Workbook", assemble(g, sheets) + b"\0" * 8_000_000)])


def case_sst_in_many_rows():
    # one shared string of 30,000 letters as the part name of 1,000 rows, in a file of 8 MB
    g, sheets = book_records(simple_book([(0, 0, "配件名称"), (1, 0, latin(30000)), (2, 0, "b")]))
    cells = [i for i, (kind, data) in enumerate(sheets[0]) if kind == LABELSST]
    long_cell, last_cell = sheets[0][cells[1]][1], sheets[0][cells[2]][1]
    sheets[0][cells[2]][1] = struct.pack("<H", 1001) + last_cell[2:]
    sheets[0][cells[1] + 1:cells[1] + 1] = [[LABELSST, struct.pack("<H", r) + long_cell[2:]] for r in range(2, 1001)]
    return compound([("Workbook", assemble(g, sheets) + b"\0" * 8_000_000)])


def case_flags_change():
    g, sheets = book_records(simple_book([(0, c, "s%d" % c) for c in range(8)]))
    strings = [
        "abc" * 40 + "中文" * 30 + "xyz" * 40,           # 8-bit, then 16-bit, then 8-bit again
        "中" * 70 + "plain latin text " * 10 + "尾" * 5,  # 16-bit, then 8-bit
        "",
        "end of a piece",
        "é" * 150,                                      # 8-bit beyond ASCII
        "混合Mixed" * 30,
        "x" * 3,
        "末",
    ]
    g = replace_sst(g, sst_records(strings, limit=97))
    return compound([("Workbook", assemble(g, sheets))])


def case_rich_phonetic():
    g, sheets = book_records(simple_book([(0, c, "s%d" % c) for c in range(5)]))
    strings = [
        ("粗体和斜体", 3, b""),
        ("かな漢字", 0, bytes(range(1, 30))),
        ("both kinds" * 10, 7, bytes(60)),
        "plain",
        ("尾巴" * 20, 2, bytes(range(40))),
    ]
    g = replace_sst(g, sst_records(strings, limit=61))
    return compound([("Workbook", assemble(g, sheets))])


def numbers_book():
    values = [0, 1, -1, 7, 500, 123456, 536870911, -536870912, 536870912, 12.5, 12.34, -3.75, 0.1 + 0.2,
              1.0 / 3, 1234567.891, 1e20, 1.23e-10, 1e-7, 123456789012345.0, 99.99, -0.01, 2.5e-9]
    return simple_book([(i // 6, i % 6, v) for i, v in enumerate(values)] + [(5, 0, "尾")])


def case_numbers():
    g, sheets = book_records(numbers_book())
    sheets[0] = rk_to_mulrk(sheets[0])
    return compound([("Workbook", assemble(g, sheets))])


DATE_FORMATS = ["yyyy-mm-dd", "m/d/yy", "h:mm:ss", "yyyy-mm-dd hh:mm:ss", "[h]:mm:ss", "mm:ss.0",
                'yyyy"年"m"月"d"日"', "0.00", "0%", "#,##0.00", "@", "General", "hh:mm AM/PM",
                "[$-804]yyyy-mm-dd;@", "0.00_);[Red](0.00)", "mmm-yy"]
DATE_VALUES = [45356.58829861111, 0, 0.5, 1, 59, 60, 61, 2958465.99999, 2958466, -1, 36526.75, 45356.999999]


def dates_book(datemode):
    book = xlwt.Workbook(encoding="utf-8")
    book.dates_1904 = datemode
    sheet = book.add_sheet("Sheet1")
    for r, fmt in enumerate(DATE_FORMATS):
        style = xlwt.easyxf(num_format_str=fmt)
        sheet.write(r, 0, fmt)
        for c, v in enumerate(DATE_VALUES):
            sheet.write(r, c + 1, v, style)
    row = len(DATE_FORMATS)
    sheet.write(row, 0, datetime.datetime(2024, 3, 5, 14, 7, 9), xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss"))
    sheet.write(row, 1, datetime.date(2024, 3, 5), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    sheet.write(row, 2, datetime.time(8, 30, 15), xlwt.easyxf(num_format_str="hh:mm:ss"))
    return book


def case_dates():
    return xlwt_file(dates_book(False))


def case_dates_1904():
    return xlwt_file(dates_book(True))


def case_booleans_errors():
    book = simple_book([(0, 0, True), (0, 1, False), (2, 0, "尾")])
    sheet = book.get_sheet(0)
    for i, code in enumerate(["#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A!"]):
        sheet.row(1).set_cell_error(i, code)
    return xlwt_file(book)


def case_formulas():
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    sheet.write(0, 0, "配件编码")
    sheet.write(0, 1, 1.5, xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    g, sheets = book_records(book)
    date_xf = [struct.unpack_from("<H", data, 4)[0] for kind, data in sheets[0] if kind in (NUMBER, RK)][0]
    # a text result of 9,000 characters: wide, continued wide, then continued 8-bit
    long_head = chinese(4000)
    long_middle = chinese(2000, 5)
    long_tail = latin(3000)
    records = [
        formula(1, 0, struct.pack("<d", 12.5)),
        formula(1, 1, special_result(0)), [SHRFMLA, b"\0" * 10], [STRING, xl_string("公式文本")],
        formula(1, 2, special_result(1, 1)),
        formula(1, 3, special_result(2, 0x07)),
        formula(1, 4, special_result(3)),
        formula(1, 5, struct.pack("<d", 45356.5), xf=date_xf),
        formula(2, 0, special_result(0)),
        [STRING, struct.pack("<HB", 9000, 1) + long_head.encode("utf-16-le")],
        [CONTINUE, b"\x01" + long_middle.encode("utf-16-le")],
        [CONTINUE, b"\x00" + long_tail.encode("latin-1")],
        formula(2, 1, special_result(1, 0)),
        formula(3, 0, special_result(0)), [STRING, xl_string("")],
    ]
    sheets[0] = insert_before_eof(sheets[0], records)
    return compound([("Workbook", assemble(g, sheets))])


def case_labels():
    g, sheets = book_records(simple_book([(0, 0, "配件编码")]))
    records = [
        [LABEL, cell_head(1, 0) + xl_string("latin label")],
        [LABEL, cell_head(1, 1) + xl_string("中文标签")],
        [RSTRING, cell_head(1, 2) + xl_string("rich 富文本") + struct.pack("<HHHHH", 2, 0, 1, 3, 0)],
        [LABEL, cell_head(2, 0) + xl_string("")],
    ]
    sheets[0] = insert_before_eof(sheets[0], records)
    return compound([("Workbook", assemble(g, sheets))])


def case_sparse():
    book = simple_book([(3, 2, "C4"), (3, 9, 5), (10, 4, "E11"), (40, 2, 1.5)])
    sheet = book.get_sheet(0)
    style = xlwt.easyxf("pattern: pattern solid, fore_colour yellow")
    for c in range(0, 8):
        sheet.write(20, c, None, style)
    sheet.write(25, 1, None, style)
    return xlwt_file(book)


def case_sheet_order():
    book = xlwt.Workbook(encoding="utf-8")
    first = book.add_sheet("第一页")
    second = book.add_sheet("第二页")
    first.write(0, 0, "配件编码")
    first.write(1, 0, "A1")
    second.write(0, 0, "第二页的内容")
    second.write(5, 5, 99)
    g, sheets = book_records(book)
    return compound([("Workbook", assemble(g, sheets, order=[1, 0]))])


def case_merged():
    book = simple_book([(0, 0, "配件编码"), (0, 1, "配件名称")])
    sheet = book.get_sheet(0)
    sheet.write_merge(1, 2, 0, 0, "A1")
    sheet.write_merge(1, 1, 1, 3, "合并的名称")
    sheet.write(3, 0, "A3")
    return xlwt_file(book)


def case_control_chars():
    return xlwt_file(simple_book([(0, 0, "a\x00b"), (0, 1, "\x01\x02\x1f"), (0, 2, "tab\there"), (1, 0, "line\nbreak"),
                                  (1, 1, "\x7f末"), (1, 2, "中\x00文")]))


def case_chart_inside():
    g, sheets = book_records(simple_book([(0, 0, "配件编码"), (1, 0, "A1")]))
    chart = [[BOF, struct.pack("<HHHHII", 0x0600, 0x0020, 0, 0, 0, 0)],
             [NUMBER, cell_head(50, 50) + struct.pack("<d", 999)],
             [EOF, b""]]
    sheets[0] = insert_before_eof(sheets[0], chart + [[LABELSST, cell_head(2, 0) + struct.pack("<I", 1)]])
    return compound([("Workbook", assemble(g, sheets))])


def case_mini_stream():
    stream = stream_of(simple_book([(0, 0, "配件编码"), (0, 1, "库存"), (1, 0, "A1"), (1, 1, 5)]))
    assert len(stream) < 4096
    # another small stream first, so that the workbook's pieces do not start the area
    return compound([("\x05SummaryInformation", b"\0" * 200), ("Workbook", stream)])


def case_big_sectors():
    return compound([("Workbook", stream_of(numbers_book()))], shift=12)


def case_parts_150():
    return xlwt_file(parts_book(150))


def case_unsorted(rows=150):
    # the same cells, last first: the header row comes at the end of the sheet
    g, sheets = book_records(parts_book(rows))
    cells = [i for i, (kind, _) in enumerate(sheets[0]) if kind in (LABELSST, RK, NUMBER)]
    records = [sheets[0][i] for i in cells]
    for i, record in zip(cells, reversed(records)):
        sheets[0][i] = record
    return compound([("Workbook", assemble(g, sheets))])


def case_unsorted_large():
    return case_unsorted(3000)


def case_rows_in_pieces():
    # small enough for the fuzzer's inputs, rows enough that a load hands them over in pieces
    return xlwt_file(simple_book([(0, 0, "库存")] + [(r, 0, r % 1000) for r in range(1, 1101)]))


def case_scattered():
    return compound([("Workbook", stream_of(parts_book(150)))], scatter=True)


def large_stream():
    # a real sheet, and unused space after its end that takes the file past 7 MB
    return stream_of(parts_book(40)) + b"\0" * (7_400_000)


def case_large():
    return compound([("Workbook", large_stream())])


# refused ones

def case_encrypted():
    g, sheets = book_records(simple_book([(0, 0, "配件编码")]))
    g.insert(1, [FILEPASS, struct.pack("<HHH", 1, 1, 1) + bytes(48)])
    return compound([("Workbook", assemble(g, sheets))])


def biff5_stream():
    stream = bytearray(stream_of(simple_book([(0, 0, "配件编码")])))
    struct.pack_into("<H", stream, 4, 0x0500)
    return bytes(stream)


def case_biff5_book():
    return compound([("Book", biff5_stream())])


def case_biff5_workbook():
    return compound([("Workbook", biff5_stream())])


def case_biff4():
    return join_records([[0x0409, struct.pack("<HHH", 0, 0x0010, 0)], [0x0204, b"\0" * 9], [EOF, b""]])


def case_encrypted_newer():
    return compound([("EncryptionInfo", b"\x04\x00\x04\x00" + bytes(300)), ("EncryptedPackage", bytes(5000))])


def case_word():
    return compound([("WordDocument", bytes(5000)), ("1Table", bytes(5000))])


def case_xlsx():
    # what Excel 2007 and later save by default: a zip package of XML parts, the captions in
    # its first sheet
    parts = [
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/xl/workbook.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
         '<Override PartName="/xl/worksheets/sheet1.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
         '</Types>'),
        ("_rels/.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Target="xl/workbook.xml" Type="http://schemas.openxmlformats.org/'
         'officeDocument/2006/relationships/officeDocument"/></Relationships>'),
        ("xl/workbook.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
         '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Target="worksheets/sheet1.xml" Type="http://schemas.openxmlformats.org/'
         'officeDocument/2006/relationships/worksheet"/></Relationships>'),
        ("xl/worksheets/sheet1.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1">'
         + "".join('<c r="%s1" t="inlineStr"><is><t>%s</t></is></c>' % (chr(ord("A") + i), caption)
                   for i, caption in enumerate(CAPTIONS[:14]))
         + '</row></sheetData></worksheet>'),
    ]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, text in parts:
            package.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), text.encode("utf-8"),
                             compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


def case_chain_loop():
    return compound([("Workbook", stream_of(parts_book(40)))], damage="loop")


def case_chain_beyond():
    return compound([("Workbook", stream_of(parts_book(40)))], damage="beyond")


def case_chain_short():
    return compound([("Workbook", stream_of(parts_book(40)))], damage="short")


def case_difat_loop():
    return compound([("Workbook", large_stream())], damage="difat-loop")


def case_sst_short():
    g, sheets = book_records(simple_book([(0, 0, "配件编码"), (0, 1, "库存")]))
    records = sst_records(["配件编码", "库存"])
    records[0][1] = records[0][1][:-2]  # the last string lacks its last character
    g = replace_sst(g, records)
    return compound([("Workbook", assemble(g, sheets))])


def case_sheet_cut():
    g, sheets = book_records(parts_book(60))
    stream = assemble(g, sheets)
    return compound([("Workbook", stream[:len(stream) - 2000])])


def case_sst_index_beyond():
    g, sheets = book_records(simple_book([(0, 0, "配件编码")]))
    sheets[0] = insert_before_eof(sheets[0], [[LABELSST, cell_head(1, 0) + struct.pack("<I", 7)]])
    return compound([("Workbook", assemble(g, sheets))])


def case_no_sheet():
    g, sheets = book_records(simple_book([(0, 0, "配件编码")]))
    g = [r for r in g if r[0] != BOUNDSHEET]
    return compound([("Workbook", join_records(g))])


CASES = {name[5:].replace("_", "-"): fn for name, fn in globals().items() if name.startswith("case_")}


def main(argv):
    if len(argv) == 2 and argv[1] == "--cases":
        sys.stdout.write("\n".join(CASES) + "\n")
    elif len(argv) == 3:
        from_layout(argv[1], argv[2])
    elif len(argv) == 4 and argv[2] == "--case":
        data = CASES[argv[3]]()
        with open(argv[1], "wb") as f:
            f.write(data)
    elif len(argv) in (4, 5) and argv[2] == "--parts":
        parts_book(int(argv[3]), int(argv[4]) if len(argv) == 5 else 0).save(argv[1])
    elif len(argv) == 5 and argv[2] == "--dealer":
        dealer_book(int(argv[3]), int(argv[4])).save(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
