"""Turns the model into C++. A class comes out as its members and a list of calls into the codec."""

from __future__ import annotations

from model import (Blocks, ByteList, Carried, Class, Count, Filler, Number, Server, Structure, Structures, Text,
                   Version, View)

BASES = {"request": "CRequestImpl", "response": "CResponseImpl", "subblock": "CBlockImpl",
         "structure": "CBlockImpl", "placeholder": "CPlaceholderImpl"}
# Byte order and character type. BCD digits are sent with the first in the low nibble.
ENCODINGS = {"text8": "kBigEndian, kText8", "text16": "kBigEndian, kText16", "bcd": "kLittleEndian, kBcd"}


def lower(name: str) -> str:
    return name[0].lower() + name[1:]


def value_of(member) -> str:
    return "m_" + lower(member.name)


def flag_of(member) -> str:
    return "m_has" + member.name


def count_of(count: Count) -> str:
    return lower(count.name) + "Count"


def class_name(result: Class) -> str:
    return f"{result.server.name}::{result.name}"


def version(value: Version) -> str:
    return f"CXasVersion({value.major}, {value.minor})"


def boolean(value: bool) -> str:
    return "true" if value else "false"


def indent(lines: list[str]) -> list[str]:
    return ["    " + line if line else line for line in lines]


def is_list(member) -> bool:
    return isinstance(member, ByteList | Structures) or (isinstance(member, Carried) and not member.required)


def is_flagged(member) -> bool:
    return not is_list(member) and not (isinstance(member, Number) and member.default is not None)


def is_marked_by_decoding(member) -> bool:
    """Whether decoding sets a present flag of the member: every flagged field, and a list of bytes so marked."""
    return is_flagged(member) or getattr(member, "flagged", False)


def type_of(member) -> str:
    """The type of the member, or of its elements."""
    if isinstance(member, Number | ByteList):
        return "std::int32_t" if isinstance(member, Number) and member.signed else "std::uint32_t"
    return "std::wstring" if isinstance(member, Text) else class_name(member.type)


def parameter_of(member) -> str:
    return type_of(member) if isinstance(member, Number | ByteList) else f"const {type_of(member)}&"


def setter_of(member) -> str:
    return getattr(member, "setter", None) or "Set" + member.name


def accessors(member) -> list[str]:
    name, value, parameter = member.name, value_of(member), parameter_of(member)
    is_byte = isinstance(member, ByteList) or (isinstance(member, Number) and 0 < member.bits <= 8
                                               and not member.signed)

    def getter(arguments: str, check: str, result: str) -> str:
        if is_byte:
            return f"std::uint8_t Get{name}({arguments}) const {{ {check}return static_cast<std::uint8_t>({result}); }}"
        return f"{parameter} Get{name}({arguments}) const {{ {check}return {result}; }}"

    if is_list(member):
        lines = [f"void Add{name}({parameter} value) {{ {value}.push_back(value); }}",
                 getter("std::size_t index", "", f'ItemAt({value}, index, "Get{name}()")'),
                 f"std::size_t Get{name}Count() const noexcept {{ return {value}.size(); }}",
                 f"const std::vector<{type_of(member)}>& Get{name}List() const noexcept {{ return {value}; }}"]
        if is_byte:
            lines.append(f"void Add{name}(ByteView bytes) {{ {value}.insert({value}.end(), bytes.begin(), bytes.end()); }}")
        if is_marked_by_decoding(member):
            lines.append("/// Whether the list was decoded; adding to it does not count.")
            lines.append(f"bool Is{name}Present() const noexcept {{ return {flag_of(member)}; }}")
        return lines

    mark = f" {flag_of(member)} = true;" if is_flagged(member) else ""
    checked = is_flagged(member) and not getattr(member, "unchecked", False)
    return [f"void {setter_of(member)}({parameter} value) {{ {value} = value;{mark} }}",
            getter("", f'CheckPresent({flag_of(member)}, "Get{name}"); ' if checked else "", value)]


def storage(member) -> list[str]:
    if is_list(member):
        flag = [f"bool {flag_of(member)} = false;"] if is_marked_by_decoding(member) else []
        return [f"std::vector<{type_of(member)}> {value_of(member)};", *flag]
    initial = f" = {member.default or 0}" if isinstance(member, Number) else ""
    flag = [f"bool {flag_of(member)} = false;"] if is_flagged(member) else []
    return [f"{type_of(member)} {value_of(member)}{initial};", *flag]


def declaration(result: Class) -> list[str]:
    namespace, _, name = result.name.rpartition("::")
    base = BASES[result.kind]
    public = ["static const CClassInfo kInfo;", "", f"{name}() noexcept : {base}(kInfo) {{}}"]
    if result.constructor:
        given = [next(each for each in result.members if each.name == wanted) for wanted in result.constructor]
        parameters = ", ".join(f"{parameter_of(each)} {lower(each.name)}" for each in given)
        public += [f"{'explicit ' if len(given) == 1 else ''}{name}({parameters}) : {name}()", "{",
                   *indent([f"{setter_of(each)}({lower(each.name)});" for each in given]), "}"]
    # Keeps a field's getter from hiding the message's bytes.
    public += ["", f"using {base}::GetData;"]
    for member in result.members:
        public += ["", *accessors(member)]

    private = []
    if result.encodes:
        private += ["void WriteFields(CEncoder& encoder) override;"]
    if result.decodes:
        private += ["void Reset(const CDecoder& decoder) override;", "void ReadFields(CDecoder& decoder) override;"]

    lines = [f"class {name} : public {base}", "{", "public:", *indent(public), "",
             "protected:", *indent([line for member in result.members for line in storage(member)]), "",
             "private:", *indent(private), "};"]
    return [f"namespace {namespace} {{", *lines, "}"] if namespace else lines


def write_field(each) -> list[str]:
    match each:
        case Number(bits=0):
            return []
        case Number(bits=4):
            return [f"encoder.WriteBits(4, {value_of(each)});"]
        case Number():
            call = "ReserveFieldWithValue" if each.deferred else "WriteSigned" if each.signed else "WriteUnsigned"
            return [f"encoder.{call}(kBigEndian, {each.bits}, {value_of(each)});"]
        case Filler():
            return ["encoder.WriteBits(4, 0);" if each.bits == 4 else f"encoder.WriteFiller({each.bits});"]
        case Count():
            return [f"const CFieldReference {count_of(each)} = encoder.ReserveField(kBigEndian, {each.bits});"]
        case Text():
            count = count_of(each.count)
            count = f"CFieldReference::Minus({count}, 1)" if each.terminated else count
            count = f"CFieldReference::Times({count}, 2)" if each.encoding == "bcd" else count
            return [f"encoder.WriteString({ENCODINGS[each.encoding]}, {boolean(each.terminated)}, "
                    f"{value_of(each)}, {count});"]
        case ByteList(count=int()):
            return [f"encoder.EncodeFixedArray(kBigEndian, 8, {value_of(each)}, {each.count});"]
        case ByteList():
            return [f"encoder.EncodeCountedArray(kBigEndian, 8, {value_of(each)}, {count_of(each.count)});"]
        case Structure() | Carried():
            return [f"encoder.CheckPresent({flag_of(each)});",
                    f"encoder.EncodeSubBlock({value_of(each)}, {boolean(not getattr(each, 'keep', False))});"]
        case Structures():
            return [f"encoder.EncodeCountedSubBlocks({value_of(each)}, {count_of(each.count)});"]
        case Blocks():
            lines = [line for block in each.required for line in write_field(block)]
            if each.count:
                sizes = [str(len(each.required)), *(f"{value_of(block)}.size()" for block in each.lists)]
                lines.append(f"CEncoder::SetCount({count_of(each.count)}, {' + '.join(sizes)});")
            return lines + [f"encoder.EncodeAllSubBlocks({value_of(block)}, {boolean(not block.keep)});"
                            for block in each.lists]


def write_fields(result: Class) -> list[str]:
    lines = [f"encoder.CheckPresent({flag_of(each)});" for each in result.fields
             if isinstance(each, Number | Text) and is_flagged(each)]
    for each in result.fields:
        secret = getattr(each, "secret", False)
        lines += ["encoder.BeginSecret();", *write_field(each), "encoder.EndSecret();"] if secret else write_field(each)
    return lines + (["encoder.PadToAlignment(32);"] if result.is_padded else [])


def read_lists(blocks: Blocks) -> list[str]:
    read = [each for each in blocks.lists if not each.unread]
    width = 16 if any(each.type.header == "wide" for each in read) else 8
    slots = ["{" + value_of(each) + (", kAnyVersion" if each.ungated else ", kKeepVersion" if each.keep else "") + "},"
             for each in read]
    if blocks.count:
        count = count_of(blocks.count) + (f".Plus(-{len(blocks.required)})" if blocks.required else "")
        return [f"decoder.DecodeListedSubBlocks({width}, {count}.ToUInt16(), {{", *indent(slots), "});"]
    return [f"decoder.DecodeRemainingSubBlocks({width}, {{", *indent(slots), "});"]


def read_field(each) -> list[str]:
    match each:
        case Number(bits=0) | Filler(checked=True):
            return []
        case Number(bits=4):
            return [f"{value_of(each)} = decoder.ReadBits(4);"]
        case Number():
            return [f"{value_of(each)} = decoder.Read{'Signed' if each.signed else 'Unsigned'}(kBigEndian, {each.bits});"]
        case Filler():
            return ["decoder.ReadBits(4);" if each.bits == 4 else f"decoder.SkipFiller({each.bits});"]
        case Count():
            return [f"const CFieldSize {count_of(each)} = decoder.ReadCount(kBigEndian, {each.bits});"]
        case Text():
            count = count_of(each.count) + (".DivideRoundingUp(2)" if each.encoding == "bcd" else "")
            count += ".Plus(1)" if each.terminated else ""
            return [f"{value_of(each)} = decoder.ReadString({ENCODINGS[each.encoding]}, {count}.ToUInt16());"]
        case ByteList():
            count = each.count if isinstance(each.count, int) else count_of(each.count) + ".ToUInt16()"
            return [f"decoder.DecodeFixedArray(kBigEndian, 8, {value_of(each)}, {count});"]
        case Structure() | Carried():
            return [f"decoder.DecodeSubBlock({value_of(each)}, {boolean(not getattr(each, 'keep', False))});"]
        case Structures():
            return [f"decoder.DecodeStructures({value_of(each)}, {count_of(each.count)}.ToUInt16());"]


def read_fields(result: Class) -> list[str]:
    lines, unmarked = [], []

    def mark() -> None:
        lines.extend(f"{flag_of(each)} = true;" for each in unmarked)
        unmarked.clear()

    for each in result.fields:
        if not isinstance(each, Blocks):
            lines += read_field(each)
            unmarked += [each] if each in result.members and is_marked_by_decoding(each) else []
            continue
        for block in [None, *each.required]:
            if block:
                lines += read_field(block)
                unmarked.append(block)
            if not result.server.flags_last:
                mark()
        lines += read_lists(each)
    lines += ["decoder.Align(32);"] if result.is_padded else []
    mark()
    return lines


def reset(result: Class) -> list[str]:
    """The default content, in the storage of the byte lists that the object already has: a message that
    receives one response after another then allocates for none of them."""
    lists = [value_of(each) for each in result.members if isinstance(each, ByteList)]
    kept = [f"std::vector<std::uint32_t> {name[2:]}Storage = std::move({name});" for name in lists]
    restored = [f"{name} = std::move({name[2:]}Storage);" for name in lists]
    cleared = [f"{name[2:]}Storage.clear();" for name in lists]
    return [*kept, "decoder.Reset(*this);", *cleared, *restored]


def definition(result: Class) -> list[str]:
    info = [f'.name = "{result.qualified_name}",', ".location = std::source_location::current(),",
            f".defaultVersion = {version(result.version)},", ".serverVersion = kDefaultVersion,"]
    if result.window:
        info.append(f".window = CVersionWindow{{{version(result.window[0])}, {version(result.window[1])}}},")
    info.append(f".id = {result.id},")
    if result.is_message:
        info.append(".resource = kResource,")
    if result.sub is not None:
        info.append(f".subId = {result.sub},")
    if result.kind == "response" and not result.refusal:
        info.append(".checkCommonResponse = &CheckOwnCommonResponse,")
    if result.header:
        info.append(f".header = k{result.header.title()}Header,")

    def function(signature: str, body: list[str]) -> list[str]:
        return ["", f"void {result.name}::{signature}", "{", *indent(body), "}"]

    lines = [f"constinit const CClassInfo {result.name}::kInfo{{", *indent(info), "};"]
    if result.encodes:
        lines += function("WriteFields([[maybe_unused]] CEncoder& encoder)", write_fields(result))
    if result.decodes:
        lines += function("Reset(const CDecoder& decoder)", reset(result))
        lines += function("ReadFields([[maybe_unused]] CDecoder& decoder)", read_fields(result))
    return lines


VIEW_RULES = {"error": "kErrorPastEnd", "zeros": "kZerosPastEnd"}
VIEW_TYPES = {4: "std::uint8_t", 8: "std::uint8_t", 16: "std::uint16_t", 32: "std::uint32_t"}


def view_declaration(view: View) -> list[str]:
    name = view.name
    numbers = [each for each in view.fields if each.bits]
    counted = [each for each in view.fields if each.count]
    public = [f"static constexpr EPastEnd kPastEnd = {VIEW_RULES[view.rule]};"]
    if view.size is not None:
        public.append(f"static constexpr std::size_t kSize = {view.size};")
    public += [f"static constexpr CViewField k{each.name}{{{each.offset}, {each.bits}, {each.shift}}};"
               for each in numbers]
    public += [f"static constexpr CViewBytes k{each.name}{{{each.offset}, k{each.count.name}}};" for each in counted]
    public += [f"static constexpr std::array<CViewField, {len(numbers)}> kFields{{"
               f"{', '.join('k' + each.name for each in numbers)}}};"]
    if counted:
        public.append(f"static constexpr std::array<CViewBytes, {len(counted)}> kCountedBytes{{"
                      f"{', '.join('k' + each.name for each in counted)}}};")
    public += ["",
               f"explicit {name}(ByteView bytes, std::size_t start = 0) noexcept : CView(bytes, start, kPastEnd) {{}}",
               "", "/// The same view, placed `size` bytes further on.",
               f"{name} After(std::size_t size) const noexcept {{ return {name}(GetBytes(), GetStart() + size); }}",
               "/// The same, but it throws std::out_of_range when that lies beyond the end.",
               f"{name} AfterWithin(std::size_t size) const {{ CheckReach(size); return After(size); }}"]
    for each in view.fields:
        if each.view and view.rule == "error":
            # Like a checked slice of the rest, it throws when the bytes end before it begins.
            placed = each.view.name
            public += ["", f"{placed} Get{each.name}() const "
                           f"{{ return {placed}(GetBytes(), GetStart()).AfterWithin({each.offset}); }}"]
        elif each.view:
            placed = each.view.name
            public += ["", f"{placed} Get{each.name}() const noexcept "
                           f"{{ return {placed}(GetBytes(), GetStart() + {each.offset}); }}"]
        elif each.count:
            public += ["", f"ByteView Get{each.name}() const {{ return ReadBytes(k{each.name}); }}"]
        else:
            public += ["", f"{VIEW_TYPES[each.bits]} Get{each.name}() const "
                           f"{{ return static_cast<{VIEW_TYPES[each.bits]}>(Read(k{each.name})); }}",
                       f"bool Has{each.name}() const noexcept {{ return Has(k{each.name}); }}"]
    return [f"class {name} : public CView", "{", "public:", *indent(public), "};"]


def render(file: str, preamble: list[str], servers: list[Server], opening, emit, emit_view=None) -> str:
    lines = [f"// Generated from {file}.schema. Do not edit.", *preamble]
    for server in servers:
        lines += ["", f"namespace Orv::ServerApi::{server.name} {{", "", *opening(server)]
        for result in server.classes:
            lines += ["", *emit(result)]
        for view in server.views if emit_view else []:
            lines += ["", *emit_view(view)]
        lines += ["", "}"]
    return "\n".join(lines) + "\n"


def header(file: str, servers: list[Server]) -> str:
    def constants(server: Server) -> list[str]:
        resource = [] if server.resource is None else [f"inline constexpr std::uint8_t kResource = {server.resource};"]
        default = [] if server.version is None else [
            f"inline constexpr auto kDefaultVersion = {version(server.version)};"]
        return [*resource, *default]

    imported = sorted({each.file for server in servers for each in server.imports} - {file})
    helpers = (["generated"] if any(server.classes for server in servers) else []) + (
        ["view"] if any(server.views for server in servers) else [])
    preamble = ["#pragma once", "", *(f'#include "zv_server/autogenerated/{each}.h"' for each in imported),
                *(f'#include "zv_server/helpers/{each}.h"' for each in helpers)]
    if not helpers:
        preamble.append("#include <cstdint>")
    return render(file, preamble, servers, constants, declaration, view_declaration)


def source(file: str, servers: list[Server]) -> str:
    def common_check(server: Server) -> list[str]:
        refusals = ", ".join(each.name for each in server.classes if each.refusal)
        return ["static void CheckOwnCommonResponse(ByteView bytes)", "{",
                f"    CheckCommonResponse<{refusals}>(bytes);", "}"] if refusals else []

    preamble = [f'#include "zv_server/autogenerated/{file}.h"', "",
                *(f'#include "zv_server/helpers/{each}.h"' for each in ("commonresponse", "decoder", "encoder"))]
    return render(file, preamble, servers, common_check, definition)
