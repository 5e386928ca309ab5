"""The generator must stop at a slip in a schema, and say where it is."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

GENERATOR = Path(__file__).resolve().parents[2] / "src/zv_server/generator/generate.py"

PREAMBLE = """\
# Comments and empty lines count as lines.

server Demo resource=1 version=2.0
subblock CKnown id=1
    fill 2
"""

# What follows the preamble, with "|" for a line break and "!" on the line to blame, and the complaint.
SLIPS = [
    # Unknown words
    ("!reply CA id=1", "unknown word 'reply'"),
    ("!request CA id=1 urgent", "unknown word 'urgent'"),
    ("!subblock CA id=2 header=tall", "unknown word 'header=tall'"),
    ("request CA id=1|  u8 A|!  u24 B", "unknown word 'u24'"),
    ("request CA id=1|!  u8 A secret", "unknown word 'secret'"),
    ("request CA id=1|!  blocks count=u8 CKnown:requird", "unknown word 'requird'"),
    ("layout L|!  byte A|request CA id=1 is L", "unknown word 'byte'"),
    # Duplicate names
    ("!structure CKnown", "duplicate name 'CKnown'"),
    ("!server Demo version=1.0", "duplicate name 'Demo'"),
    ("layout L|  u8 A|!request CA id=1 is L|  u16 A", "duplicate name 'A'"),
    ("request CA id=1|  count u8 N|!  count u8 N", "duplicate name 'N'"),
    # Sizes
    ("!subblock CA id=2|  u8 A", "the fixed size of 3 bytes is not aligned to 4"),
    ("!subblock CA id=2 header=long|  u16 A", "the fixed size of 6 bytes is not aligned to 4"),
    ("structure CS|  bytes B size=3|!subblock CA id=2|  struct S CS", "the fixed size of 5 bytes is not aligned to 4"),
    ("!request CA id=1|  u4 A|  u8 B|  u4 C", "a 4-bit field lacks its other half"),
    # Values
    ("!request CA", "id= is missing"),
    ("!request CA id=256", "'256' is no number of 8 bits"),
    ("request CA id=1|!  u8 A = 0x100", "'0x100' is no number of 8 bits"),
    ("request CA id=1|!  u8 lower", "'lower' is no name"),
    ("!request CA id=1 from=2", "'2' is no version"),
    ("!request CA id=1 below=2.0", "the default version lies outside the window"),
    # References
    ("!request CA id=1 is Later|layout Later", "no layout 'Later' is declared above"),
    ("request CA id=1|!  struct S CKnown", "no structure 'CKnown' is declared above"),
    ("!import Nowhere", "no server 'Nowhere' can be imported here"),
    ("!request CA id=1|  count u8 N", "count 'N' counts nothing"),
    ("request CA id=1|  count u8 N|  text8 A count=N|!  text8 B count=N", "no unused count 'N' is declared above"),
    ("!request CA id=1|  constructor A", "the constructor names no field 'A'"),
    ("server Shared version=1.0|!request CA id=1", "a message needs a server with a resource"),
    # Sub-blocks that a decoder could not tell apart or read
    ("subblock CB id=1|  fill 2|!response CA id=1|  blocks count=u8 CKnown CB", "CKnown takes the id of CB"),
    ("subblock CB id=2 header=wide|!response CA id=1|  blocks count=u8 CKnown CB",
     "8-bit and 16-bit sub-block ids are mixed"),
    ("placeholder CB|!response CA id=1|  blocks count=u8 CB", "placeholder CB cannot be decoded"),
    ("!placeholder CB|  u8 A", "a placeholder has no fields"),
    # Views
    ("!view CV", "past= is missing"),
    ("!view CV past=maybe", "unknown word 'past=maybe'"),
    ("!view CV past=error urgent", "unknown word 'urgent'"),
    ("view CV past=error|!  u24 A @1", "unknown word 'u24'"),
    ("view CV past=error|!  s8 A @1", "unknown word 's8'"),
    ("view CV past=error|!  u4 A @1 middle", "unknown word 'middle'"),
    ("view CV past=error|!  u8 A 1", "'1' is no offset"),
    ("view CV past=error|!  u8 A @01", "'@01' is no offset"),
    ("!view CKnown past=error", "duplicate name 'CKnown'"),
    ("view CV past=error|  u8 A @1|!  u16 A @2", "duplicate name 'A'"),
    ("view CV past=error|!  u8 Size @1", "duplicate name 'Size'"),
    ("view CV past=error|  u16 A @1|!  u8 B @2", "'B' overlaps 'A'"),
    ("view CV past=error|  u4 A @1 high|!  u4 B @1 high", "'B' overlaps 'A'"),
    ("view CV past=error|  u4 A @1 low|!  u8 B @1", "'B' overlaps 'A'"),
    ("view CV past=zeros size=4|  u8 A @3|!  u16 B @4", "'B' ends beyond the size of 4 bytes"),
    ("view CV past=error|!  view B CLater @1|view CLater past=error", "no view 'CLater' is declared above"),
    ("view CV past=error|!  bytes B @1 count=N|  u8 N @0", "no number 'N' is declared above"),
    ("view CV past=zeros|  u8 N @0|!  bytes B @1 count=N", "counted bytes need past=error"),
    ("server Bare resource=3|!request CA id=1", "a class needs a server with a version"),
]


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.schema = Path(folder.name, "demo.schema")
        self.output = Path(folder.name, "output")

    def generate(self, text):
        self.schema.write_text(text)
        result = subprocess.run([sys.executable, "-B", GENERATOR, self.schema.parent, self.output],
                                capture_output=True, text=True, check=False)
        return result.returncode, result.stderr, sorted(path.name for path in self.output.glob("*"))

    def test_writes_a_header_and_a_source_for_a_sound_schema(self):
        self.assertEqual(self.generate(PREAMBLE), (0, "", ["demo.cpp", "demo.h"]))

    def test_writes_views_whose_fields_touch_but_do_not_overlap(self):
        views = ("view CBlock past=zeros size=4|  u8 Id @0|  u16 Value @2|"
                 "view CV past=error|  u4 A @1 high|  u4 B @1 low|  u32 C @2|  view First CBlock @2|  bytes D @3 count=A")
        self.assertEqual(self.generate(PREAMBLE + views.replace("|", "\n")), (0, "", ["demo.cpp", "demo.h"]))

    def test_refuses_a_slip_by_file_and_line_and_writes_nothing(self):
        for slip, complaint in SLIPS:
            with self.subTest(slip):
                text = PREAMBLE + slip.replace("|", "\n")
                line = text[:text.index("!")].count("\n") + 1
                self.assertEqual(self.generate(text.replace("!", "")),
                                 (1, f"{self.schema}:{line}: error: {complaint}\n", []))
