#!/usr/bin/env python3
"""Draws the application icon for the desktop's icon theme: the tile of make_pictures.py as PNG
files in the sizes desktops look for.

    make_icons.py OUTDIR

writes OUTDIR/hicolor/<N>x<N>/apps/vorsend.png for every size. Standard library only.
"""
import sys
from multiprocessing import Pool
from pathlib import Path

import make_pictures

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def render(size):
    # Small sizes need more samples per pixel for smooth edges; large ones have pixels to spare.
    n = 4 if size <= 64 else 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = make_pictures.tile_sample((x + (sx + 0.5) / n) * 32 / size,
                                                  (y + (sy + 0.5) / n) * 32 / size, True)
                    if c:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            if acc[3] > 0:
                row.append(tuple(round(v / acc[3]) for v in acc[:3]) +
                           (round(acc[3] / (n * n) * 255),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return size, rows


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    out = Path(argv[1])
    with Pool() as pool:
        for size, rows in pool.imap_unordered(render, SIZES):
            folder = out / "hicolor" / f"{size}x{size}" / "apps"
            folder.mkdir(parents=True, exist_ok=True)
            make_pictures.write_png(folder / "vorsend.png", rows)


if __name__ == "__main__":
    main(sys.argv)
