"""Usage: compile_table.py header|resource|codes OUTPUT TABLE...

Compiles tables of error codes into a C++ header of their names, into the data of a message-table resource, or
into a C++ header of all their codes, which the tests look up in the built resource.

Each entry of a table is `CODE NAME Text`; an indented line continues the text and `#` begins a comment line.
The NAME `-` is for a code that the program works out from a cause value and never spells. %1, %2... are
inserts, always given as text. The entry whose low 16 bits are 0 names the facility.

Message compilers are of no use here: they cannot express the pipe's codes, which lie outside any facility.
"""

import re
import struct
import sys
from pathlib import Path


def read_tables(paths):
    """Maps each code to its name and text."""
    entries = {}
    for path in paths:
        for number, line in enumerate(Path(path).read_text(encoding="ascii").splitlines(), 1):
            if not line.strip() or line.startswith("#"):
                continue
            if line[0].isspace() and entries:
                next(reversed(entries.values()))[1] += " " + line.strip()
                continue
            match = re.fullmatch(r"(0x[0-9A-F]{8}) +(ZV_E_\w+|-) +(\S.*)", line)
            if not match or int(match[1], 16) in entries:
                sys.exit(f"{path}:{number}: error: {'duplicate code' if match else 'expected CODE NAME Text'}")
            entries[int(match[1], 16)] = [match[2], match[3]]
    return entries


def header(entries):
    lines = ["// Generated from the tables in texts/. Do not edit.", "#pragma once", "", "#include <type_traits>", "",
             "// HRESULT on Windows, without its headers.",
             "using ZvCode = std::conditional_t<sizeof(long) == 4, long, int>;", ""]
    lines += [f"inline constexpr auto {name} = static_cast<ZvCode>(0x{code:08X});"
              for code, (name, _) in entries.items() if name != "-"]
    return ("\n".join(lines) + "\n").encode()


def codes(entries, output):
    """The array kNameTexts, for an output name_texts.h."""
    stem = Path(output).stem
    name = "k" + "".join(part.capitalize() for part in stem.split("_"))
    lines = ["// Generated from the tables in texts/. Do not edit.", "#pragma once", "",
             f"inline constexpr unsigned {name}[] = {{"]
    lines += [f"    0x{code:08X}," for code in sorted(entries)]
    return ("\n".join(lines + ["};"]) + "\n").encode()


def resource(entries):
    """MESSAGE_RESOURCE_DATA, with one block for each code."""
    unicode_flag = 1
    blocks, texts = b"", b""
    first_text = 4 + 12 * len(entries)
    for code, (_, text) in sorted(entries.items()):
        data = (text + "\0").encode("utf-16-le")
        data += bytes(-len(data) % 4)
        blocks += struct.pack("<III", code, code, first_text + len(texts))
        texts += struct.pack("<HH", 4 + len(data), unicode_flag) + data
    return struct.pack("<I", len(entries)) + blocks + texts


if __name__ == "__main__":
    outputs = {"header": header, "resource": resource, "codes": lambda entries: codes(entries, sys.argv[2])}
    if len(sys.argv) < 4 or sys.argv[1] not in outputs:
        sys.exit(__doc__)
    Path(sys.argv[2]).write_bytes(outputs[sys.argv[1]](read_tables(sys.argv[3:])))
