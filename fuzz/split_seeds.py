"""Writes each line of a seed list as a file of its own. `\\xHH` stands for the byte HH (a line feed is
`\\x0a`); every other character is kept as written, JSON escapes included."""
import pathlib
import re
import sys

source, target = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for number, line in enumerate(source.read_text(encoding="utf-8").splitlines()):
    if not line or line.startswith("#"):
        continue
    parts = re.split(rb"\\x([0-9a-fA-F]{2})", line.encode("utf-8"))
    data = b"".join(bytes([int(part, 16)]) if index % 2 else part for index, part in enumerate(parts))
    (target / f"seed-{number:04d}").write_bytes(data)
