"""What a schema says, after parsing. The language is described in ../schema/README.md."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import NamedTuple


class Version(NamedTuple):
    major: int
    minor: int


FIRST_VERSION = Version(0, 0)
NO_END = Version(256, 0)

# The size of a sub-block's id and length, by header form.
HEADER_SIZES = {"short": 2, "long": 4, "wide": 4}


@dataclass
class Number:
    name: str
    bits: int
    signed: bool = False
    default: int | None = None  # Without one the field has a present flag.
    deferred: bool = False
    unchecked: bool = False
    setter: str | None = None


@dataclass
class Filler:
    bits: int
    checked: bool = False


@dataclass
class Count:
    name: str
    bits: int


@dataclass
class Text:
    name: str
    encoding: str
    count: Count
    terminated: bool = False
    secret: bool = False


@dataclass
class ByteList:
    name: str
    count: Count | int
    secret: bool = False
    flagged: bool = False  # Has a present flag that only decoding sets, and that nothing checks.


@dataclass
class Structure:
    name: str
    type: Class


@dataclass
class Structures:
    name: str
    type: Class
    count: Count


@dataclass
class Carried:
    """One class of sub-block in a run of sub-blocks."""

    name: str
    type: Class
    required: bool = False
    keep: bool = False
    ungated: bool = False
    unread: bool = False


@dataclass
class Blocks:
    count: Count | None  # Without one they run to the end of the sub-block.
    carried: list[Carried]

    @property
    def required(self) -> list[Carried]:
        return [each for each in self.carried if each.required]

    @property
    def lists(self) -> list[Carried]:
        return [each for each in self.carried if not each.required]


Field = Number | Filler | Count | Text | ByteList | Structure | Structures | Blocks


@dataclass
class Class:
    kind: str  # request, response, subblock, structure or placeholder
    name: str  # Within the server's namespace; may itself hold a namespace.
    server: Server = field(repr=False)
    version: Version
    window: tuple[Version, Version] | None
    id: int = 0
    sub: int | None = None
    header: str | None = None
    refusal: bool = False
    fields: list[Field] = field(default_factory=list)
    constructor: list[str] = field(default_factory=list)

    @property
    def qualified_name(self) -> str:
        return f"Orv::ServerApi::{self.server.name}::{self.name}"

    @property
    def is_message(self) -> bool:
        return self.kind in ("request", "response")

    @property
    def encodes(self) -> bool:
        return self.kind in ("request", "subblock", "structure")

    @property
    def decodes(self) -> bool:
        return self.kind in ("response", "subblock", "structure")

    @property
    def is_padded(self) -> bool:
        """Whether it ends in zero bytes up to a multiple of 4, as texts and counted bytes need."""
        return self.kind == "subblock" and any(
            isinstance(each, Text | ByteList) and isinstance(each.count, Count) for each in self.fields
        )

    @property
    def members(self) -> list[Number | Text | ByteList | Structure | Structures | Carried]:
        """Everything that the object holds, in wire order."""
        members = []
        for each in self.fields:
            if isinstance(each, Blocks):
                members += each.carried
            elif not isinstance(each, Filler | Count):
                members.append(each)
        return members


@dataclass
class ViewField:
    """A number that a view reads at a fixed offset, or another view that it places there."""

    name: str
    offset: int
    bits: int = 0
    shift: int = 0  # Of a half byte: how far it stands from the low end.
    view: View | None = None
    count: ViewField | None = None  # Of counted bytes: the number that counts them.

    @property
    def bit_range(self) -> range:
        """The bits that it takes, counted from the top of the byte at offset 0."""
        first = 8 * self.offset + (8 - self.shift - self.bits if self.bits < 8 else 0)
        return range(first, first + self.bits)


@dataclass
class View:
    """Bytes that no class decodes, read at their offsets from where the view is placed."""

    name: str
    server: Server = field(repr=False)
    rule: str  # What a read past the end does: "error" throws, "zeros" reads zeros.
    size: int | None = None
    fields: list[ViewField] = field(default_factory=list)
    kind: str = "view"


@dataclass
class Server:
    name: str
    file: str
    version: Version | None
    resource: int | None
    header: str
    flags_last: bool
    classes: list[Class] = field(default_factory=list)
    views: list[View] = field(default_factory=list)
    imports: list[Server] = field(default_factory=list, repr=False)
