#!/usr/bin/python3
"""Writes .xls workbooks for the tests with python3-xlwt (Debian's system python3).

make_workbook.py OUT.xls SPEC.json
    SPEC: {"sheets": [{"name": "Sheet1", "cells": [[row, col, value], ...]}]}; a value is
    written as a number when it is a JSON number, as text when it is a JSON string.
make_workbook.py OUT.xls --parts ROWS [BAD]
    one sheet: the nineteen captions, then ROWS part rows (at most 65,535); with BAD, the
    stock of part row BAD (counted from 1) is a text that is no number.
"""
import json
import sys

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


def parts(out, rows, bad=0):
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
    book.save(out)


def main(argv):
    if len(argv) == 3:
        from_layout(argv[1], argv[2])
    elif len(argv) in (4, 5) and argv[2] == "--parts":
        parts(argv[1], int(argv[3]), int(argv[4]) if len(argv) == 5 else 0)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
