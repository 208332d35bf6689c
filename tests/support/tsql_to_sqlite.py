#!/usr/bin/python3
"""Reads one JSON line {"sql": "..."} at a time and answers {"sql": "..."} or {"error": "..."}:
the T-SQL statement rewritten for SQLite, so fixture databases can run the program's statements."""
import json
import re
import sys

import sqlglot


def transpile(sql):
    out = sqlglot.transpile(sql, read="tsql", write="sqlite")
    text = ";\n".join(out)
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
