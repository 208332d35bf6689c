#!/usr/bin/python3
"""Reads one JSON line {"sql": "..."} at a time and answers {"sql": "..."} or {"error": "..."}:
the T-SQL statement rewritten for SQLite, so fixture databases can run the program's statements."""
import json
import re
import sys

import sqlglot
from sqlglot import exp

# "add the column when it is missing": SQLite has no such batch; a plain ALTER TABLE fails
# when the column exists, which the program ignores as it ignores any failure of this batch.
ADD_COLUMN_IF_MISSING = re.compile(
    r"^\s*if\s+not\s+exists\s*\(\s*select\s+1\s+from\s+syscolumns\s+c\s+inner\s+join\s+sysobjects\s+o\s+"
    r"on\s+c\.id\s*=\s*o\.id\s+where\s+o\.xtype\s*=\s*'U'\s+and\s+o\.name\s*=\s*'(\w+)'\s+and\s+"
    r"c\.name\s*=\s*'(\w+)'\s*\)\s*begin\s+ALTER\s+TABLE\s+(?:dbo\.)?(\w+)\s+ADD\s+(\w+)\s+(\w+)\s+"
    r"NOT\s+NULL\s+CONSTRAINT\s+\w+\s+DEFAULT\s+(\S+)\s+end\s*$",
    re.IGNORECASE)

ESCAPE = "\\"


def like_pattern(tsql_pattern):
    """T-SQL LIKE patterns know [x] for a literal x; SQLite's LIKE needs an escape character."""
    out = []
    i = 0
    while i < len(tsql_pattern):
        c = tsql_pattern[i]
        if c == "[":
            close = tsql_pattern.find("]", i + 2)
            if close != i + 2:
                raise ValueError("character classes other than [x] are not supported: " + tsql_pattern)
            literal = tsql_pattern[i + 1]
            out.append(ESCAPE + literal if literal in "%_" + ESCAPE else literal)
            i = close + 1
            continue
        out.append(ESCAPE + c if c == ESCAPE else c)
        i += 1
    return "".join(out)


def rewrite_likes(tree):
    for like in list(tree.find_all(exp.Like)):
        pattern = like.expression
        if isinstance(pattern, exp.Literal) and pattern.is_string:
            like.set("expression", exp.Literal.string(like_pattern(pattern.this)))
            like.replace(exp.Escape(this=like.copy(), expression=exp.Literal.string(ESCAPE)))
    return tree


def is_text(node):
    return (isinstance(node, exp.Literal) and node.is_string) or isinstance(node, exp.DPipe)


def rewrite_concatenations(tree):
    """T-SQL's + joins texts; sqlglot keeps it as an addition. An addition with a string
    literal (or a joined text) on either side is a concatenation."""
    def visit(node):
        if isinstance(node, exp.Add) and (is_text(node.left) or is_text(node.right)):
            return exp.DPipe(this=node.left, expression=node.right)
        return node
    # the transformation runs parent first, so repeat until no addition turns any more
    while True:
        before = tree.sql()
        tree = tree.transform(visit)
        if tree.sql() == before:
            return tree


def transpile(sql):
    m = ADD_COLUMN_IF_MISSING.match(sql)
    if m:
        return "ALTER TABLE %s ADD COLUMN %s %s NOT NULL DEFAULT %s" % (m.group(3), m.group(4), m.group(5), m.group(6))
    trees = sqlglot.parse(sql, read="tsql")
    text = ";\n".join(rewrite_likes(rewrite_concatenations(t)).sql(dialect="sqlite") for t in trees if t is not None)
    # SQLite has no national string literals; its strings are Unicode already.
    text = re.sub(r"(?<![A-Za-z0-9_'])N'", "'", text)
    return text


for line in sys.stdin:
    try:
        request = json.loads(line)
        reply = {"sql": transpile(request["sql"])}
    except Exception as e:  # every failure goes back to the caller as text
        reply = {"error": str(e)}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
