#!/usr/bin/env python3
"""The yardstick of bench_export: openpyxl (write-only mode) writing the same workbook as
the program's Excel export, and a second reader of the program's own workbook.

    openpyxl_export.py write ROWS.json OUT.xlsx RUNS   -> prints "ms <median wall> <median cpu>"
    openpyxl_export.py check ROWS.json EXPORTED.xlsx   -> prints "ok ..." or the problems

ROWS.json is {"headers": [...], "rows": [[...], ...]}, every cell a text.
"""
import json
import statistics
import sys
import time

from openpyxl import Workbook, load_workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Alignment, Font, PatternFill
from openpyxl.utils import get_column_letter


def write(headers, rows, path):
    wb = Workbook(write_only=True)
    ws = wb.create_sheet()
    # Widths go before the rows in write-only mode.
    for i, header in enumerate(headers):
        longest = max([len(header)] + [len(r[i]) for r in rows])
        ws.column_dimensions[get_column_letter(i + 1)].width = (longest + 2) * 1.2
    font = Font(bold=True, color="FFFFFF")
    fill = PatternFill("solid", fgColor="2E3B4E", bgColor="2E3B4E")
    align = Alignment(horizontal="center", vertical="center")
    cells = []
    for header in headers:
        cell = WriteOnlyCell(ws, value=header)
        cell.font, cell.fill, cell.alignment = font, fill, align
        cells.append(cell)
    ws.append(cells)
    for row in rows:
        ws.append(row)
    wb.save(path)


def check(headers, rows, path):
    wb = load_workbook(path)
    ws = wb.active
    problems = []
    if len(wb.worksheets) != 1:
        problems.append(f"{len(wb.worksheets)} sheets")
    got = [c.value for c in ws[1]]
    if got != headers:
        problems.append(f"headers {got!r}")
    for c in ws[1]:
        if not (c.font.b and c.font.color is not None and c.font.color.rgb == "FFFFFFFF"):
            problems.append(f"{c.coordinate}: font")
        if not (c.fill.fill_type == "solid" and c.fill.fgColor.rgb == "FF2E3B4E" and c.fill.bgColor.rgb == "FF2E3B4E"):
            problems.append(f"{c.coordinate}: fill")
        if not (c.alignment.horizontal == "center" and c.alignment.vertical == "center"):
            problems.append(f"{c.coordinate}: alignment")
    # One pass over the rows: indexing a row at a time rescans the whole sheet.
    data = list(ws.iter_rows(min_row=2, max_col=len(headers)))
    if len(data) != len(rows):
        problems.append(f"{len(data)} data rows, expected {len(rows)}")
    for r, (cells, expected) in enumerate(zip(data, rows), start=2):
        values = ["" if c.value is None else c.value for c in cells]
        if not all(same(value, text) for value, text in zip(values, expected)) or len(values) != len(expected):
            problems.append(f"row {r}: {values!r}")
        # Counts and prices are numbers; everything else stays a text cell.
        if any(c.data_type not in ("s", "n") for c in cells if c.value is not None):
            problems.append(f"row {r}: a cell that is neither text nor a number")
        if len(problems) > 10:
            break
    widths = [ws.column_dimensions[get_column_letter(i + 1)].width for i in range(len(headers))]
    if problems:
        print("problems: " + "; ".join(problems[:10]))
        return 1
    print(f"ok: {len(rows)} rows, header style, texts and numbers; stored widths {widths[:3]} ...")
    return 0


def same(value, text):
    """A cell read back against the text the table showed: a count or a price
    ("12.50 TRY") comes back as its number."""
    if isinstance(value, (int, float)):
        try:
            return float(text.split(" ")[0]) == float(value)
        except ValueError:
            return False
    return value == text


def main():
    mode, rows_file, path = sys.argv[1:4]
    with open(rows_file, encoding="utf-8") as f:
        data = json.load(f)
    headers, rows = data["headers"], data["rows"]
    if mode == "check":
        return check(headers, rows, path)
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    wall, cpu = [], []
    for _ in range(runs):
        start, start_cpu = time.perf_counter(), time.process_time()
        write(headers, rows, path)
        wall.append((time.perf_counter() - start) * 1000.0)
        cpu.append((time.process_time() - start_cpu) * 1000.0)
    print(f"ms {statistics.median(wall):.1f} {statistics.median(cpu):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
