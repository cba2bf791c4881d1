"""Parser and model of the device message schema description.

The description lists struct kinds, vector element types, tables with one
line per field id, and unions with one line per type code (see the header of
description/device_messages.schema). The parser checks the description for
consistency so that the generated accessors can rely on it.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

OFFSET_SIZE = 4
MAX_UOFFSET = 0xFFFFFFFF


class DescriptionError(Exception):
    """A description line that cannot be parsed or contradicts another."""


@dataclass(frozen=True)
class StructKind:
    name: str
    size: int
    align: int


@dataclass(frozen=True)
class Element:
    """A vector element type; the largest count follows from its size."""

    name: str
    size: int
    align: int

    @property
    def max_count(self) -> int:
        return MAX_UOFFSET // self.size


@dataclass(frozen=True)
class Field:
    """One field of a table. A union occupies two ids; `id` is its value."""

    id: int
    name: str
    kind: str  # scalar, struct, vector, table or union
    size: int = 0
    align: int = 0
    target: str = ""
    required: bool = False

    @property
    def pick_align(self) -> int:
        """Alignment that orders the field's pick in a clone."""
        if self.kind in ("vector", "table", "union"):
            return OFFSET_SIZE
        return self.align


@dataclass
class Table:
    name: str
    slots: int
    fields: List[Field] = field(default_factory=list)
    deprecated: List[int] = field(default_factory=list)

    def pick_order(self) -> List[Field]:
        """Fields by decreasing alignment, equal alignments by ascending id."""
        return sorted(self.fields, key=lambda f: (-f.pick_align, f.id))

    def verify_order(self) -> List[Field]:
        return sorted(self.fields, key=lambda f: f.id)


@dataclass
class Union:
    name: str
    members: Dict[int, str] = field(default_factory=dict)

    @property
    def last_code(self) -> int:
        return max(self.members)


@dataclass
class Schema:
    structs: Dict[str, StructKind] = field(default_factory=dict)
    elements: Dict[str, Element] = field(default_factory=dict)
    tables: Dict[str, Table] = field(default_factory=dict)
    unions: Dict[str, Union] = field(default_factory=dict)

    def table_index(self, name: str) -> int:
        return list(self.tables).index(name)

    def union_index(self, name: str) -> int:
        return list(self.unions).index(name)

    def element_index(self, name: str) -> int:
        return list(self.elements).index(name)


_NAME = r"[A-Za-z_][A-Za-z0-9_]*"
_STRUCT = re.compile(rf"^struct ({_NAME}) size (\d+) align (\d+)$")
_ELEMENT = re.compile(rf"^element ({_NAME}) size (\d+) align (\d+)$")
_TABLE = re.compile(rf"^table ({_NAME}) slots (\d+)$")
_UNION = re.compile(rf"^union ({_NAME})$")
_DEPRECATED = re.compile(r"^(\d+) deprecated$")
_FIELD = re.compile(
    rf"^(\d+) ({_NAME}) (scalar|struct|vector|table|union) (\w+)( required)?$")
_CODE = re.compile(rf"^(\d+) ({_NAME})$")


def _power_of_two(value: int) -> bool:
    return value > 0 and value & (value - 1) == 0


class _Parser:
    def __init__(self) -> None:
        self.schema = Schema()
        self.table: Optional[Table] = None
        self.union: Optional[Union] = None

    def parse(self, text: str) -> Schema:
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            try:
                self._line(line)
            except DescriptionError as error:
                raise DescriptionError(f"line {number}: {error}") from None
        self._check()
        return self.schema

    def _line(self, line: str) -> None:
        for pattern, handler in (
                (_STRUCT, self._struct), (_ELEMENT, self._element),
                (_TABLE, self._table), (_UNION, self._union),
                (_DEPRECATED, self._deprecated), (_FIELD, self._field),
                (_CODE, self._code)):
            match = pattern.match(line)
            if match:
                handler(match)
                return
        raise DescriptionError(f"cannot parse {line!r}")

    def _struct(self, match: re.Match) -> None:
        name, size, align = match[1], int(match[2]), int(match[3])
        if not _power_of_two(align) or size % align:
            raise DescriptionError(f"struct {name}: bad size or alignment")
        self.schema.structs[name] = StructKind(name, size, align)

    def _element(self, match: re.Match) -> None:
        name, size, align = match[1], int(match[2]), int(match[3])
        if not _power_of_two(align) or size % align:
            raise DescriptionError(f"element {name}: bad size or alignment")
        self.schema.elements[name] = Element(name, size, align)

    def _table(self, match: re.Match) -> None:
        if match[1] in self.schema.tables:
            raise DescriptionError(f"table {match[1]} twice")
        self.table = Table(match[1], int(match[2]))
        self.union = None
        self.schema.tables[self.table.name] = self.table

    def _union(self, match: re.Match) -> None:
        self.union = Union(match[1])
        self.table = None
        self.schema.unions[self.union.name] = self.union

    def _deprecated(self, match: re.Match) -> None:
        if self.table is None:
            raise DescriptionError("deprecated id outside a table")
        self.table.deprecated.append(int(match[1]))

    def _field(self, match: re.Match) -> None:
        if self.table is None:
            raise DescriptionError("field outside a table")
        fid, name, kind, arg = int(match[1]), match[2], match[3], match[4]
        required = match[5] is not None
        if required and kind != "union":
            raise DescriptionError("only unions may be required here")
        if kind == "scalar":
            size = int(arg)
            if size not in (1, 2, 4, 8):
                raise DescriptionError(f"scalar of {size} bytes")
            new = Field(fid, name, kind, size, size)
        elif kind == "struct":
            struct = self.schema.structs.get(arg)
            if struct is None:
                raise DescriptionError(f"unknown struct {arg}")
            new = Field(fid, name, kind, struct.size, struct.align, arg)
        elif kind == "vector":
            if arg not in self.schema.elements:
                raise DescriptionError(f"unknown element {arg}")
            new = Field(fid, name, kind, OFFSET_SIZE, OFFSET_SIZE, arg)
        elif kind == "table":
            new = Field(fid, name, kind, OFFSET_SIZE, OFFSET_SIZE, arg)
        else:
            if fid < 1:
                raise DescriptionError("a union value needs id 1 or more")
            new = Field(fid, name, kind, OFFSET_SIZE, OFFSET_SIZE, arg,
                        required)
        self.table.fields.append(new)

    def _code(self, match: re.Match) -> None:
        if self.union is None:
            raise DescriptionError("union code outside a union")
        code = int(match[1])
        if code in self.union.members or not 1 <= code <= 255:
            raise DescriptionError(f"bad or repeated code {code}")
        self.union.members[code] = match[2]

    def _check(self) -> None:
        schema = self.schema
        for table in schema.tables.values():
            used: List[int] = list(table.deprecated)
            names = set()
            for f in table.fields:
                used.append(f.id)
                if f.kind == "union":
                    used.append(f.id - 1)
                if f.name in names:
                    raise DescriptionError(
                        f"{table.name}: field {f.name} twice")
                names.add(f.name)
                if f.kind == "table" and f.target not in schema.tables:
                    raise DescriptionError(f"{table.name}: unknown {f.target}")
                if f.kind == "union" and f.target not in schema.unions:
                    raise DescriptionError(f"{table.name}: unknown {f.target}")
            if sorted(used) != list(range(table.slots)):
                raise DescriptionError(
                    f"{table.name}: ids {sorted(used)} do not fill "
                    f"{table.slots} slots")
        for union in schema.unions.values():
            if sorted(union.members) != list(range(1, union.last_code + 1)):
                raise DescriptionError(f"{union.name}: codes have gaps")
            for member in union.members.values():
                if member not in schema.tables:
                    raise DescriptionError(f"{union.name}: unknown {member}")


def parse_description(path: Path) -> Schema:
    """Reads and checks the schema description at path."""
    return _Parser().parse(path.read_text(encoding="utf-8"))
