"""Usage: generate.py SCHEMA_FOLDER OUTPUT_FOLDER

Writes NAME.h and NAME.cpp for every NAME.schema that declares a server.
"""

import sys
from pathlib import Path

import emitter
from parser import SchemaError, Schemas


def write_if_changed(path: Path, text: str) -> None:
    """Leaves an unchanged file alone, so that editing one schema rebuilds one server."""
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def main(schema_folder: str, output_folder: str) -> None:
    try:
        schemas = Schemas(Path(schema_folder))
    except SchemaError as error:
        sys.exit(str(error))

    output = Path(output_folder)
    output.mkdir(parents=True, exist_ok=True)
    for file in schemas.files:
        servers = [server for server in schemas.servers if server.file == file]
        write_if_changed(output / f"{file}.h", emitter.header(file, servers))
        write_if_changed(output / f"{file}.cpp", emitter.source(file, servers))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
