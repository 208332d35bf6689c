#!/usr/bin/python3
"""Builds the SQLite fixture databases of the three local source products (the two Bossed
windows share one schema): quarn.db, bossed.db, sihui.db in the given folder.

usage: make_local_fixtures.py FOLDER [--parts N] [--no-state-column]

Two companies ("C1" and "C'2", the second with a quote in its code), three warehouses
(W1, W2 of C1; W3 of C'2). Part i has stock i + 0.5 in W1, 2 in W2 and, for even i, 10 in W3.
Parts 1 to 8 carry names with quote and LIKE wildcard characters and their decoys; part 9
has a stock of 18 significant digits; the Quarn stock tables keep it as text, as SQL Server
delivers a DECIMAL(24,6) (the other products' stock columns are numbers in SQLite). The part
table gets VynSyncState = i % 4 unless --no-state-column is given."""
import argparse
import os
import sqlite3

SPECIAL_NAMES = {1: "O'Ring", 2: "50% 折扣件", 3: "50 折扣件", 4: "A_B 垫片", 5: "AXB 垫片",
                 6: "[X]滤芯", 7: "X滤芯", 8: "a\\b 拉杆"}
COMPANIES = [("C1", "总公司"), ("C'2", "分公司")]
WAREHOUSES = [(1, "W1", "一号库", "C1"), (2, "W2", "二号库", "C1"), (3, "W3", "三号库", "C'2")]
BIG = "123456789012.123456"
BIG_TOTAL = "123456789014.123456"


def name(i):
    return SPECIAL_NAMES.get(i, "配件%d" % i)


def stocks(i):
    """(warehouse, amount) records of part i."""
    w1 = BIG if i == 9 else i + 0.5
    out = [("W1", w1), ("W2", 2)]
    if i % 2 == 0:
        out.append(("W3", 10))
    return out


def total(i):
    return BIG_TOTAL if i == 9 else sum(a for _, a in stocks(i))


def company_stock(i, comp):
    wh = {w: c for _, w, _, c in WAREHOUSES}
    amounts = [a for w, a in stocks(i) if wh[w] == comp]
    if not amounts:
        return None
    return BIG_TOTAL if i == 9 and comp == "C1" else sum(amounts)


def decimal_text(value):
    return value if isinstance(value, str) else "%.6f" % value


def prices(i, comp):
    base = 10 if comp == "C1" else 20
    return [base + i + k + 0.25 for k in range(5)]


def state(i):
    return i % 4


def quarn(db, n, with_state):
    c = db.cursor()
    c.execute("create table PartsInfo (Rid integer primary key, PartNo varchar(100), PartName varchar(200), "
              "OENo varchar(1000), PartNum varchar(100), PartUniversalNum varchar(600), Brand varchar(200), "
              "ModeName varchar(400), PartUniversalMode varchar(600), Area varchar(50), PartSpec varchar(100), "
              "Standard varchar(20), Make varchar(4), Unit varchar(10), Amount decimal(24,6), "
              "SalePrice1 decimal(24,6), SalePrice2 decimal(24,6), SalePrice3 decimal(24,6), "
              "SalePrice4 decimal(24,6), SalePrice5 decimal(24,6))")
    c.execute("create table Company (CompNo varchar(50), CompName varchar(200))")
    c.execute("create table StockInfo (rid integer, StockNo varchar(50), StockName varchar(100), CompNo varchar(50))")
    # no declared type: the stock stays the text given, as a DECIMAL(24,6) reaches the program
    c.execute("create table PartsStock (PartNo varchar(100), StockNo varchar(50), Amount)")
    c.execute("create table PartsStockTotal (PartNo varchar(100), Amount)")
    c.execute("create table PartsInfoExpandPrice (PartNo varchar(100), CompNo varchar(50), SalePrice1 decimal(24,6), "
              "SalePrice2 decimal(24,6), SalePrice3 decimal(24,6), SalePrice4 decimal(24,6), SalePrice5 decimal(24,6))")
    c.executemany("insert into Company values (?, ?)", COMPANIES)
    c.executemany("insert into StockInfo values (?, ?, ?, ?)", WAREHOUSES)
    for i in range(1, n + 1):
        no = "Q%04d" % i
        c.execute("insert into PartsInfo values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                  (i, no, name(i), "OE%d" % i, "PN%d" % i, "UN%d" % i, "博世" if i % 2 else "电装",
                   "车型%d" % i, "通用车型%d" % i, "产地%d" % (i % 3), "规格%d" % i, "标准%d" % i, "原厂", "个",
                   i, 1, 2, 3, 4, 5))
        for w, a in stocks(i):
            c.execute("insert into PartsStock values (?, ?, ?)", (no, w, decimal_text(a)))
        c.execute("insert into PartsStockTotal values (?, ?)", (no, decimal_text(total(i))))
        for comp, _ in COMPANIES:
            c.execute("insert into PartsInfoExpandPrice values (?,?,?,?,?,?,?)", (no, comp, *prices(i, comp)))
    if with_state:
        c.execute("alter table PartsInfo add column VynSyncState int not null default 0")
        c.execute("update PartsInfo set VynSyncState = Rid % 4")


def bossed(db, n, with_state):
    c = db.cursor()
    c.execute("create table Kucshp_Info (Reco_No1 integer primary key, Peij_No varchar(100), Peij_Mc varchar(200), "
              "Peij_Th varchar(100), Peij_Th_Ty varchar(600), Peij_Cx varchar(400), Peij_Cx_Ty varchar(600), "
              "Peij_PP varchar(200), Peij_Cd varchar(50), Peij_Jk varchar(4), Peij_Dw varchar(10))")
    c.execute("create table Sm_GongSi (GongSiNo varchar(50), GongSiMc varchar(200))")
    c.execute("create table sm_cangk (Cangk_dm varchar(50), Cangk_mc varchar(100), cangk_CanUsedInGongSi varchar(50))")
    c.execute("create table Kucshp_Fl (Peij_No varchar(100), Cangk_Dm varchar(50), Peij_Kc decimal(24,6))")
    c.execute("create table Kucshp_Zk (Peij_No varchar(100), GongSiNo varchar(50), Peij_Kc decimal(24,6), "
              "Jiag_x1 decimal(24,6), Jiag_x2 decimal(24,6), Jiag_x3 decimal(24,6))")
    c.executemany("insert into Sm_GongSi values (?, ?)", COMPANIES)
    c.executemany("insert into sm_cangk values (?, ?, ?)", [(w, nm, comp) for _, w, nm, comp in WAREHOUSES])
    for i in range(1, n + 1):
        no = "B%04d" % i
        c.execute("insert into Kucshp_Info values (?,?,?,?,?,?,?,?,?,?,?)",
                  (i, no, name(i), "TH%d" % i, "THTY%d" % i, "车型%d" % i, "通用车型%d" % i,
                   "博世" if i % 2 else "电装", "产地%d" % (i % 3), "原厂", "个"))
        for w, a in stocks(i):
            c.execute("insert into Kucshp_Fl values (?, ?, ?)", (no, w, a))
        # every fifth part has a price record for the second company too
        for comp, _ in COMPANIES:
            amount = company_stock(i, comp)
            if comp == "C1" or i % 5 == 0:
                c.execute("insert into Kucshp_Zk values (?,?,?,?,?,?)",
                          (no, comp, amount if amount is not None else 0, *prices(i, comp)[:3]))
    if with_state:
        c.execute("alter table Kucshp_Info add column VynSyncState int not null default 0")
        c.execute("update Kucshp_Info set VynSyncState = Reco_No1 % 4")


def sihui(db, n, with_state):
    c = db.cursor()
    c.execute("create table tbInfoPart (ID integer primary key, InnerCode varchar(50), PartCode varchar(100), "
              "PartName varchar(200), Spec varchar(100), SpecialType varchar(100), CommonSpecialType varchar(600), "
              "CarType varchar(400), CommonCarType varchar(600), Brand varchar(200), Produce varchar(50), "
              "Import varchar(4), Unit varchar(10), Amount decimal(24,6))")
    c.execute("create table tbInfoCompany (InnerCode varchar(50), CompanyName varchar(200))")
    c.execute("create table tbInfoStorage (ID integer, InnerCode varchar(50), StorageName varchar(100), "
              "CompanyInnerCode varchar(50))")
    c.execute("create table tbStorageSub (PartInnerCode varchar(50), StorageInnerCode varchar(50), Amount decimal(24,6))")
    c.execute("create table tbInfoPartUnitsPrice (PartInnerCode varchar(50), Unit varchar(10), "
              "CompanyInnerCode varchar(50), OutPrice1 decimal(24,6), OutPrice2 decimal(24,6), OutPrice3 decimal(24,6))")
    c.executemany("insert into tbInfoCompany values (?, ?)", COMPANIES)
    c.executemany("insert into tbInfoStorage values (?, ?, ?, ?)", WAREHOUSES)
    for i in range(1, n + 1):
        inner = "P%d" % (1000 + i)
        c.execute("insert into tbInfoPart values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                  (i, inner, "S%04d" % i, name(i), None if i % 3 == 0 else "规格%d" % i, "ST%d" % i, "CST%d" % i,
                   "车型%d" % i, "通用车型%d" % i, "博世" if i % 2 else "电装", "产地%d" % (i % 3), "原厂", "个", i))
        for w, a in stocks(i):
            c.execute("insert into tbStorageSub values (?, ?, ?)", (inner, w, a))
        for comp, _ in COMPANIES:
            c.execute("insert into tbInfoPartUnitsPrice values (?,?,?,?,?,?)", (inner, "基本单位", comp, *prices(i, comp)[:3]))
            c.execute("insert into tbInfoPartUnitsPrice values (?,?,?,?,?,?)", (inner, "箱", comp, 999, 999, 999))
    if with_state:
        c.execute("alter table tbInfoPart add column VynSyncState int not null default 0")
        c.execute("update tbInfoPart set VynSyncState = ID % 4")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--parts", type=int, default=40)
    parser.add_argument("--no-state-column", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    for file, build in (("quarn.db", quarn), ("bossed.db", bossed), ("sihui.db", sihui)):
        path = os.path.join(args.folder, file)
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        build(db, args.parts, not args.no_state_column)
        db.commit()
        db.close()


if __name__ == "__main__":
    main()
