#!/usr/bin/python3
"""Writes the workbooks of tests/data/other-writers/ with two spreadsheet programs other than
xlwt, so that the reader meets records that xlwt never writes. Run by hand, not by the tests:
its output is committed, so the tests need neither program.

    apt-get install gnumeric libreoffice-calc-nogui
    tests/data/make_other_writer_fixtures.py

gnumeric-parts.xls    Gnumeric's ssconvert from its own XML: INDEX and DBCELL, EXTSST, formulas
                      with their results (a number, a text in a STRING record, a boolean, an
                      error), BOOLERR, a text long enough to be continued.
libreoffice-parts.xls LibreOffice in headless mode from CSV: MULRK, shared formulas (SHRFMLA)
                      with their results, dates, a continued text.
"""
import os
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "other-writers")
CHINESE = "配件刹车片机油滤清器火花塞雨刮灯泡轮胎"
LONG = "".join(CHINESE[i % len(CHINESE)] for i in range(5000)) + "".join(chr(97 + i % 26) for i in range(4000))


def gnumeric_xml():
    # (row, col, value type or None for an expression, text, format)
    cells = [
        (0, 0, 60, "配件编码"), (0, 1, 60, "配件名称"), (0, 2, 60, "库存"), (0, 3, 60, "价格1"),
        (0, 4, 60, "价格2"), (0, 5, 60, "日期"),
        (1, 0, 60, "A1"), (1, 1, 60, "刹车片"), (1, 2, 40, "5"), (1, 3, 40, "10.5"), (1, 4, 40, "12.25"),
        (1, 5, 40, "45356"),
        (2, 0, 60, "A2"), (2, 1, 60, "机油滤清器（大）"), (2, 2, 40, "6"), (2, 3, None, "=C2*2"),
        (2, 4, None, "=D2+0.125"), (2, 5, None, "=F2+1.75"),
        (4, 0, None, '=A2&"-x"'), (4, 1, 60, LONG), (4, 2, 20, "TRUE"), (4, 3, None, "=1/0"),
        (4, 4, None, "=C2>C3"), (4, 5, 40, "0.5"),
        (5, 0, 40, "100000000000000000000"), (5, 1, 40, "-0.01"), (5, 2, None, "=1/3"), (5, 3, 40, "-536870912"),
    ]
    xml = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">',
           "<gnm:SheetNameIndex><gnm:SheetName>配件</gnm:SheetName><gnm:SheetName>其他</gnm:SheetName>"
           "</gnm:SheetNameIndex><gnm:Sheets>",
           "<gnm:Sheet><gnm:Name>配件</gnm:Name><gnm:MaxCol>6</gnm:MaxCol><gnm:MaxRow>6</gnm:MaxRow>",
           "<gnm:Styles>"
           '<gnm:StyleRegion startCol="5" startRow="1" endCol="5" endRow="2"><gnm:Style Format="yyyy-mm-dd"/>'
           "</gnm:StyleRegion>"
           '<gnm:StyleRegion startCol="5" startRow="4" endCol="5" endRow="4"><gnm:Style Format="h:mm:ss"/>'
           "</gnm:StyleRegion>"
           '<gnm:StyleRegion startCol="3" startRow="1" endCol="4" endRow="2"><gnm:Style Format="0.00"/>'
           "</gnm:StyleRegion>"
           "</gnm:Styles><gnm:Cells>"]
    for row, col, kind, text in cells:
        kind_attr = ' ValueType="%d"' % kind if kind else ""
        xml.append('<gnm:Cell Row="%d" Col="%d"%s>%s</gnm:Cell>' % (row, col, kind_attr, escape(text)))
    xml.append("</gnm:Cells></gnm:Sheet>")
    xml.append('<gnm:Sheet><gnm:Name>其他</gnm:Name><gnm:MaxCol>1</gnm:MaxCol><gnm:MaxRow>1</gnm:MaxRow>'
               '<gnm:Cells><gnm:Cell Row="0" Col="0" ValueType="60">第二页</gnm:Cell></gnm:Cells></gnm:Sheet>')
    xml.append("</gnm:Sheets></gnm:Workbook>")
    return "\n".join(xml)


def libreoffice_csv():
    rows = [["配件编码", "配件名称", "库存", "价格1", "价格2", "价格3", "日期"]]
    for i in range(1, 31):
        rows.append(["A%d" % i, "刹车片%d" % (i % 7), str(i * 3), str(10 + i), str(11 + i), "%.2f" % (12 + i * 0.25),
                     "2024-03-%02d" % (i % 28 + 1)])
    for i in range(31, 41):
        # the same formulas row after row: LibreOffice shares them
        rows.append(["A%d" % i, "=C%d*10" % i, "=C%d+1" % i, "=D%d*2" % i, "=E%d*2" % i, "=F%d/4" % i,
                     "=G%d+1" % i])
    rows.append(["A41", LONG, "TRUE", "=1/0", "", "", ""])
    rows.append(["", "", "", "", "", "", ""])
    rows.append(["A43", "末行", "0", "-1.5", "1E-7", "123456789012345", "0.1"])

    def field(text):
        return '"%s"' % text.replace('"', '""')

    return "\n".join(",".join(field(t) for t in row) for row in rows) + "\n"


def main():
    os.makedirs(HERE, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "gnumeric-parts.gnumeric")
        with open(source, "w", encoding="utf-8") as f:
            f.write(gnumeric_xml())
        subprocess.run(["ssconvert", "--recalc", "--export-type=Gnumeric_Excel:excel_biff8", source,
                        os.path.join(HERE, "gnumeric-parts.xls")], check=True)

        source = os.path.join(work, "libreoffice-parts.csv")
        with open(source, "w", encoding="utf-8") as f:
            f.write(libreoffice_csv())
        env = dict(os.environ, HOME=work)
        subprocess.run(["soffice", "--headless", "--convert-to", "xls:MS Excel 97", "--infilter=CSV:44,34,76,1",
                        "--outdir", work, source], check=True, env=env)
        os.replace(os.path.join(work, "libreoffice-parts.xls"), os.path.join(HERE, "libreoffice-parts.xls"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
