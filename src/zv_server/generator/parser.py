"""Reads schema files into the model, and refuses whatever looks like a slip of the pen."""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from pathlib import Path

from model import (FIRST_VERSION, HEADER_SIZES, NO_END, Blocks, ByteList, Carried, Class, Count, Filler,
                   Number, Server, Structure, Structures, Text, Version, View, ViewField)

COMMON_FILE = "common"
CLASS_KINDS = {"request": "request", "response": "response", "indication": "response",
               "notification": "response", "subblock": "subblock", "structure": "structure",
               "placeholder": "placeholder"}
WIDTHS = {"u8": 8, "u16": 16, "u32": 32}
NUMBERS = {"u4": 4, **WIDTHS, "s8": 8, "s16": 16, "unsent": 0}
VIEW_NUMBERS = {"u4": 4, **WIDTHS}
VIEW_RULES = ("error", "zeros")
HALVES = {"high": 4, "low": 0}
# Members that every view has, which no field may shadow.
VIEW_MEMBERS = ("Bytes", "Start", "Size", "Fields", "CountedBytes", "PastEnd")


class SchemaError(Exception):
    pass


@dataclass
class Line:
    where: str
    words: list[str]
    body: list[Line] = field(default_factory=list)

    def error(self, text: str) -> SchemaError:
        return SchemaError(f"{self.where}: error: {text}")

    def all_words(self) -> list[str]:
        return self.words + [word for line in self.body for word in line.all_words()]


class Words:
    """The words of a line after its first. Each must be taken before `finish`."""

    def __init__(self, line: Line, words: list[str] | None = None):
        self.line = line
        self.rest = list(line.words[1:] if words is None else words)

    def take(self, what: str) -> str:
        if not self.rest:
            raise self.line.error(f"{what} is missing")
        return self.rest.pop(0)

    def name(self) -> str:
        name = self.take("a name")
        if not re.fullmatch(r"[A-Z]\w*(::[A-Z]\w*)?", name):
            raise self.line.error(f"'{name}' is no name")
        return name

    def flag(self, word: str) -> bool:
        found = word in self.rest
        if found:
            self.rest.remove(word)
        return found

    def after(self, word: str) -> str | None:
        if word not in self.rest[:-1]:
            return None
        index = self.rest.index(word)
        del self.rest[index]
        return self.rest.pop(index)

    def option(self, key: str, required: bool = False) -> str | None:
        for word in self.rest:
            if word.startswith(key + "="):
                self.rest.remove(word)
                return word[len(key) + 1:]
        if required:
            raise self.line.error(f"{key}= is missing")
        return None

    def choice(self, key: str, choices, default: str) -> str:
        value = self.option(key) or default
        if value not in choices:
            raise self.line.error(f"unknown word '{key}={value}'")
        return value

    def to_number(self, text: str | None, bits: int = 32) -> int | None:
        if text is None:
            return None
        if not re.fullmatch(r"0|[1-9]\d*|0x[0-9A-F]+", text) or int(text, 0) >> bits:
            raise self.line.error(f"'{text}' is no number of {bits} bits")
        return int(text, 0)

    def version(self, key: str, required: bool = False) -> Version | None:
        text = self.option(key, required)
        if text is None:
            return None
        if not re.fullmatch(r"\d+\.\d+", text):
            raise self.line.error(f"'{text}' is no version")
        return Version(*map(int, text.split(".")))

    def finish(self) -> None:
        if self.rest:
            raise self.line.error(f"unknown word '{self.rest[0]}'")


def read_lines(path: Path) -> list[Line]:
    """The file's top-level lines, each with the lines indented below it as its body."""
    top = Line(str(path), [])
    open_lines = [(-1, top)]
    for number, text in enumerate(path.read_text(encoding="ascii").splitlines(), 1):
        words = text.partition("#")[0].split()
        if not words:
            continue
        indent = len(text) - len(text.lstrip())
        while open_lines[-1][0] >= indent:
            open_lines.pop()
        line = Line(f"{path}:{number}", words)
        open_lines[-1][1].body.append(line)
        open_lines.append((indent, line))
    return top.body


class Scope:
    """The layouts, sets and classes that a server can name."""

    def __init__(self, server: Server):
        self.server = server
        self.names: dict[str, Line | Class | View] = {}
        self.imports: list[Scope] = []
        self.kept: set[str] = set()

    def declare(self, line: Line, name: str, value: Line | Class | View) -> None:
        if name in self.names:
            raise line.error(f"duplicate name '{name}'")
        self.names[name] = value

    def find(self, line: Line, name: str, *kinds: str) -> Line | Class | View:
        for scope in [self, *self.imports]:
            found = scope.names.get(name)
            if found and (found.words[0] if isinstance(found, Line) else found.kind) in kinds:
                return found
        raise line.error(f"no {kinds[0]} '{name}' is declared above")


class ClassParser:
    def __init__(self, scope: Scope, line: Line, default_version: Version):
        self.scope = scope
        self.line = line
        self.counts: dict[str, Count] = {}  # Declared, and not used yet.

        words = Words(line)
        kind = CLASS_KINDS[line.words[0]]
        name = words.name()
        first, end = words.version("from"), words.version("below")
        window = (first or FIRST_VERSION, end or NO_END) if first or end else None
        self.result = result = Class(kind, name, scope.server, words.version("version") or default_version, window)
        if kind == "subblock":
            result.header = words.choice("header", HEADER_SIZES, scope.server.header)
        if kind == "subblock" or result.is_message:
            result.id = words.to_number(words.option("id", required=True), 16 if result.header == "wide" else 8)
        if result.is_message:
            result.sub = words.to_number(words.option("sub"), 8)
            result.refusal = words.flag("refusal")
        layout = words.after("is")
        words.finish()

        for each in (scope.find(line, layout, "layout").body if layout else []) + line.body:
            self.parse_field(each)
        self.check()

    def parse_field(self, line: Line) -> None:
        word = line.words[0]
        words = Words(line, line.all_words()[1:])
        fields = self.result.fields
        if word in NUMBERS:
            bits = NUMBERS[word]
            fields.append(Number(words.name(), bits, word.startswith("s"), words.to_number(words.after("="), bits),
                                 words.flag("deferred"), words.flag("unchecked"), words.option("setter")))
        elif word in ("fill", "zeros"):
            fields.append(Filler(8 * words.to_number(words.take("a size")), checked=word == "zeros"))
        elif word == "fill4":
            fields.append(Filler(4))
        elif word == "count":
            fields.append(self.parse_count(line, words))
        elif word in ("text8", "text16", "bcd"):
            name = words.name()
            count = self.count_of(line, words.option("count", required=True), name)
            fields.append(Text(name, word, count, words.flag("terminated"), words.flag("secret")))
        elif word == "bytes":
            name = words.name()
            count = words.to_number(words.option("size"))
            count = count or self.count_of(line, words.option("count", required=True), name)
            fields.append(ByteList(name, count, words.flag("secret"), words.flag("flagged")))
        elif word == "struct":
            fields.append(Structure(words.name(), self.scope.find(line, words.name(), "structure")))
        elif word == "structs":
            element = self.scope.find(line, words.name(), "structure")
            count = self.count_of(line, words.option("count", required=True), element.name[1:])
            fields.append(Structures(element.name[1:], element, count))
        elif word == "blocks":
            count = None if words.flag("uncounted") else self.count_of(
                line, words.option("count", required=True), f"Blocks{len(fields)}")
            fields.append(Blocks(count, self.parse_carried(line, words)))
        elif word == "constructor":
            self.result.constructor = [words.name() for _ in list(words.rest)]
        else:
            raise line.error(f"unknown word '{word}'")
        words.finish()

    def parse_count(self, line: Line, words: Words) -> Count:
        width, name = words.take("a width"), words.name()
        if width not in WIDTHS:
            raise line.error(f"unknown word '{width}'")
        if name in self.counts:
            raise line.error(f"duplicate name '{name}'")
        self.counts[name] = Count(name, WIDTHS[width])
        return self.counts[name]

    def count_of(self, line: Line, word: str, name: str) -> Count:
        """A width puts the count right ahead of what it counts; a name refers to an earlier `count`."""
        if word in WIDTHS:
            self.result.fields.append(Count(name, WIDTHS[word]))
            return self.result.fields[-1]
        if word not in self.counts:
            raise line.error(f"no unused count '{word}' is declared above")
        return self.counts.pop(word)

    def parse_carried(self, line: Line, words: Words) -> list[Carried]:
        carried = []
        while words.rest:
            name, *rest = words.take("a class").split(":")
            found = self.scope.find(line, name, "subblock", "placeholder", "set")
            if isinstance(found, Line):
                words.rest[:0] = [":".join([each, *rest]) for each in found.all_words()[2:]]
                continue
            marks = Words(line, rest)
            keep = marks.flag("keep") or found.server.name in self.scope.kept
            carried.append(Carried(name[1:], found, marks.flag("required"), keep, marks.flag("ungated"),
                                   marks.flag("unread")))
            marks.finish()
        return carried

    def check(self) -> None:
        result, error = self.result, self.line.error
        if result.window and not result.window[0] <= result.version < result.window[1]:
            raise error("the default version lies outside the window")
        if result.is_message and result.server.resource is None:
            raise error("a message needs a server with a resource")
        if result.kind == "placeholder" and result.fields:
            raise error("a placeholder has no fields")
        for name in self.counts:
            raise error(f"count '{name}' counts nothing")

        names = [member.name for member in result.members]
        for name in names:
            if names.count(name) > 1:
                raise error(f"duplicate name '{name}'")
        for name in result.constructor:
            if name not in names:
                raise error(f"the constructor names no field '{name}'")

        self.check_size()
        for each in result.fields:
            if isinstance(each, Blocks) and result.decodes:
                self.check_decodable(each)

    def check_size(self) -> None:
        bits = 8 * HEADER_SIZES.get(self.result.header, 0)
        for each in self.result.fields:
            size = fixed_bits(each)
            if bits % 8 and size != 4:
                break
            bits += size
        if bits % 8:
            raise self.line.error("a 4-bit field lacks its other half")
        if self.result.kind == "subblock" and not self.result.is_padded and bits % 32:
            raise self.line.error(f"the fixed size of {bits // 8} bytes is not aligned to 4")

    def check_decodable(self, blocks: Blocks) -> None:
        read = [each.type for each in blocks.lists if not each.unread]
        if len({each.header == "wide" for each in read}) > 1:
            raise self.line.error("8-bit and 16-bit sub-block ids are mixed")
        for index, later in enumerate(read):
            if later.kind == "placeholder":
                raise self.line.error(f"placeholder {later.name} cannot be decoded")
            for earlier in read[:index]:
                first, end = zip(*(each.window or (FIRST_VERSION, NO_END) for each in (earlier, later)))
                if earlier.id == later.id and max(first) < min(end):
                    raise self.line.error(f"{earlier.name} takes the id of {later.name}")


class ViewParser:
    """`view Name past=Rule [size=N]`, with a body of numbers at offsets and of views placed at offsets."""

    def __init__(self, scope: Scope, line: Line):
        self.scope = scope
        words = Words(line)
        name = words.name()
        rule = words.option("past", required=True)
        if rule not in VIEW_RULES:
            raise line.error(f"unknown word 'past={rule}'")
        self.result = View(name, scope.server, rule, words.to_number(words.option("size")))
        words.finish()

        for each in line.body:
            self.result.fields.append(self.parse_field(each))

    def parse_field(self, line: Line) -> ViewField:
        word = line.words[0]
        words = Words(line, line.all_words()[1:])
        if word in VIEW_NUMBERS:
            result = ViewField(words.name(), 0, VIEW_NUMBERS[word])
            result.offset = self.offset(line, words)
            if word == "u4":
                half = words.take("high or low")
                if half not in HALVES:
                    raise line.error(f"unknown word '{half}'")
                result.shift = HALVES[half]
        elif word == "view":
            name = words.name()
            result = ViewField(name, 0, view=self.scope.find(line, words.name(), "view"))
            result.offset = self.offset(line, words)
        elif word == "bytes":
            result = ViewField(words.name(), 0)
            result.offset = self.offset(line, words)
            count = words.option("count", required=True)
            numbers = {each.name: each for each in self.result.fields if each.bits}
            if count not in numbers:
                raise line.error(f"no number '{count}' is declared above")
            if self.result.rule != "error":
                raise line.error("counted bytes need past=error")
            result.count = numbers[count]
        else:
            raise line.error(f"unknown word '{word}'")
        words.finish()

        taken = [each.name for each in self.result.fields]
        if result.name in taken or result.name in VIEW_MEMBERS:
            raise line.error(f"duplicate name '{result.name}'")
        for each in self.result.fields:
            if set(each.bit_range) & set(result.bit_range):
                raise line.error(f"'{result.name}' overlaps '{each.name}'")
        size = self.result.size
        if size is not None and result.bit_range.stop > 8 * size:
            raise line.error(f"'{result.name}' ends beyond the size of {size} bytes")
        return result

    @staticmethod
    def offset(line: Line, words: Words) -> int:
        text = words.take("an offset")
        if not re.fullmatch(r"@(0|[1-9]\d*)", text):
            raise line.error(f"'{text}' is no offset")
        return int(text[1:])


def fixed_bits(each) -> int:
    """What a field takes on the wire when everything in it that is counted is empty."""
    if isinstance(each, Number | Filler | Count):
        return each.bits
    if isinstance(each, ByteList) and isinstance(each.count, int):
        return 8 * each.count
    if isinstance(each, Structure):
        return sum(map(fixed_bits, each.type.fields))
    return 0


class Schemas:
    """Every server of a folder of schema files."""

    def __init__(self, folder: Path):
        self.files = {path.stem: read_lines(path) for path in sorted(folder.glob("*.schema"))}
        self.common = self.files.pop(COMMON_FILE, [])
        self.scopes: dict[str, Scope] = {}
        self.started: set[str] = set()
        for name in self.files:
            self.parse_file(name)

    @property
    def servers(self) -> list[Server]:
        return [scope.server for scope in self.scopes.values()]

    def parse_file(self, name: str) -> None:
        if name in self.started:
            return
        self.started.add(name)

        scope = None
        for line in self.files[name]:
            word = line.words[0]
            if word == "server":
                scope = self.parse_server(name, line)
            elif scope is None:
                raise line.error("a file begins with 'server'")
            elif word == "import":
                self.parse_import(scope, line)
            elif word == "common":
                self.parse_common(scope, line)
            elif word in ("layout", "set"):
                words = Words(line)
                scope.declare(line, words.name(), line)
                if word == "layout":
                    words.finish()
            elif word in CLASS_KINDS:
                self.add_class(scope, line, scope.server.version)
            elif word == "view":
                view = ViewParser(scope, line).result
                scope.declare(line, view.name, view)
                scope.server.views.append(view)
            else:
                raise line.error(f"unknown word '{word}'")

    def parse_server(self, file: str, line: Line) -> Scope:
        words = Words(line)
        server = Server(words.name(), file, words.version("version"),
                        words.to_number(words.option("resource"), 8), words.choice("header", HEADER_SIZES, "short"),
                        words.choice("flags", ("early", "last"), "early") == "last")
        words.finish()
        if server.name in self.scopes:
            raise line.error(f"duplicate name '{server.name}'")
        self.scopes[server.name] = Scope(server)
        return self.scopes[server.name]

    def parse_import(self, scope: Scope, line: Line) -> None:
        words = Words(line)
        name = words.name()
        if words.flag("keep"):
            scope.kept.add(name)
        words.finish()

        for file, lines in self.files.items():
            if any(each.words[:2] == ["server", name] for each in lines):
                self.parse_file(file)
        if name not in self.scopes:
            raise line.error(f"no server '{name}' can be imported here")
        scope.imports.append(self.scopes[name])
        scope.server.imports.append(self.scopes[name].server)

    def parse_common(self, scope: Scope, line: Line) -> None:
        """Gives the server its own copy of each error response, and of the common messages it names."""
        words = Words(line, line.all_words()[1:])
        version = words.version("version", required=True)
        for each in self.common:
            if words.flag(each.words[1]) or "refusal" in each.words:
                self.add_class(scope, each, version)
        words.finish()

    @staticmethod
    def add_class(scope: Scope, line: Line, default_version: Version | None) -> None:
        if default_version is None:
            raise line.error("a class needs a server with a version")
        result = ClassParser(scope, line, default_version).result
        scope.declare(line, result.name, result)
        scope.server.classes.append(result)
