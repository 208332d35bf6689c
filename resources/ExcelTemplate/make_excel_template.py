#!/usr/bin/python3
"""Writes the workbook template of the Excel source: one sheet whose first row holds the
column captions that the program reads. Run with Debian's python3 (python3-xlwt).

usage: make_excel_template.py OUTPUT.xls
"""
import os
import sys

import xlwt

CAPTIONS = [
    "配件编码", "配件名称", "零件号", "通用件号", "OE号", "配件车型", "通用车型", "配件品牌",
    "配件产地", "品质", "配件规格", "配件标准", "销售单位", "库存",
    "价格1", "价格2", "价格3", "价格4", "价格5",
]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    bold = xlwt.easyxf("font: bold on")
    for column, caption in enumerate(CAPTIONS):
        sheet.write(0, column, caption, bold)
        sheet.col(column).width = 256 * 14
    folder = os.path.dirname(out)
    if folder:
        os.makedirs(folder, exist_ok=True)
    book.save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
