"""Usage: check_usage.py SOURCE_FOLDER TABLE_FOLDER

Checks that each code that the sources name is in a table, and that where they raise or report it, the text is
in the library that the reporter reads and asks for no more inserts than the call gives. Prints each fault as
FILE:LINE: error: ..., and exits with 1 if there is one.
"""

import re
import sys
from pathlib import Path

from compile_table import read_tables

# Where the reporters look: a thrown feature code is read from the features' library, which has every table.
ANY = None
FRAMEWORK, TRANSPORT, CODEC = "framework.messages", "transport.messages", "codec.messages"
FRAMEWORK_FACILITY = 0x40E

# The call, the argument that holds the code, the one that may hold a list of inserts, and the table.
CALLS = {
    "ThrowError": (0, 1, CODEC),
    "ThrowBadCharacter": (0, 1, CODEC),
    "ThrowStreamError": (1, 2, TRANSPORT),
    "ReportStreamError": (1, 2, TRANSPORT),
    "Orv::ReportError": (0, 1, FRAMEWORK),
    "ReportErrorAndLog": (1, 2, FRAMEWORK),
    "ReportWithText": (1, 2, FRAMEWORK),
    "ReportFeatureErrorAndLog": (1, 2, ANY),
    "ReportError": (0, 1, ANY),
    "ReportRefusal": (0, 1, ANY),
    "ThrowUnhandledIfFalse": (1, 0, "by facility"),
}
# ReportWithText gives the exception's text, ThrowBadCharacter the character and its value, ReportRefusal the
# server, the request and the response; a thrown code is reported bare.
FIXED_INSERTS = {"ReportWithText": 1, "ThrowBadCharacter": 2, "ReportRefusal": 3, "ThrowUnhandledIfFalse": 0}
# Codes that a refusal reports with its three inserts, and that the features also report bare where nothing was
# exchanged: a cause table maps onto them. A missing insert then reads "n/a".
BARE_ALSO = {"ZV_E_CALL_BAD_TYPE", "ZV_E_CALL_UNKNOWN_CAUSE", "ZV_E_CALL_REGISTRATION_FAILED"}
# Only Orv::ReportError is the framework's; a feature's own ReportError reads the features' library.
CALL = re.compile(r"(?<![\w:])((?:Orv::)?(?:" + "|".join(name for name in CALLS if "::" not in name) + r"))\s*\(")


def arguments(text, start):
    """The top-level arguments of the call whose parenthesis opens before `start`."""
    depth, items, current = 0, [], ""
    for character in text[start:]:
        if character in "({[":
            depth += 1
        elif character in ")}]":
            if depth == 0:
                return items + [current.strip()] if current.strip() else items
            depth -= 1
        elif character == "," and depth == 0:
            items.append(current.strip())
            current = ""
            continue
        current += character
    return items


def main(sources, tables):
    paths = sorted(Path(tables).rglob("*.messages"))
    by_table = {path.name: read_tables([path]) for path in paths}
    everything = read_tables(paths)
    names = {name: code for code, (name, _) in everything.items()}
    faults = []

    def fault(path, text, at, message):
        faults.append(f"{path}:{text.count(chr(10), 0, at) + 1}: error: {message}")

    for path in sorted(Path(sources).rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        # Comments may speak of a family of codes; blanks keep the line numbers.
        text = re.sub(r"//[^\n]*", lambda comment: " " * len(comment[0]), path.read_text(encoding="utf-8"))
        for match in re.finditer(r"\bZV_E_\w+", text):
            if match[0] not in names:
                fault(path, text, match.start(), f"{match[0]} is in no table")
        for match in CALL.finditer(text):
            call = match[1] if match[1] in CALLS else match[1].removeprefix("Orv::")
            code_at, inserts_at, table = CALLS[call]
            items = arguments(text, match.end())
            if code_at >= len(items) or items[code_at] not in names:
                continue
            name = items[code_at]
            code = names[name]
            if table == "by facility":
                table = FRAMEWORK if (code >> 16) & 0x1FFF == FRAMEWORK_FACILITY else ANY
            entries = everything if table is ANY else by_table[table]
            if code not in entries:
                fault(path, text, match.start(), f"{call} reads {name} from {table}, which lacks it")
                continue
            given = FIXED_INSERTS.get(call, 0)
            if call not in FIXED_INSERTS and inserts_at < len(items) and items[inserts_at].startswith("{"):
                given = len(arguments(items[inserts_at][1:], 0))
            asked = max((int(number) for number in re.findall(r"%(\d+)", entries[code][1])), default=0)
            if asked > given and not (given == 0 and name in BARE_ALSO):
                fault(path, text, match.start(), f"{name} asks for {asked} inserts, {call} gives {given}")
    for each in faults:
        print(each, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
