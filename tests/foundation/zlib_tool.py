"""Reference compression for the compression tests, through Python's zlib.

usage: zlib_tool.py COMMAND INPUT OUTPUT
  zlib-compress     zlib format (RFC 1950) of INPUT
  zdict-compress    zlib format that needs the preset dictionary b"dictionary"
  gzip-decompress   every gzip member of INPUT, concatenated
  zlib-decompress   zlib format INPUT
  gzip-mtime        MTIME of the first gzip member, as decimal text
"""
import gzip
import io
import sys
import zlib


def main():
    command, source, target = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    if command == "zlib-compress":
        out = zlib.compress(data)
    elif command == "zdict-compress":
        c = zlib.compressobj(zdict=b"dictionary")
        out = c.compress(data) + c.flush()
    elif command == "gzip-decompress":
        out = gzip.decompress(data)
    elif command == "zlib-decompress":
        out = zlib.decompress(data)
    elif command == "gzip-mtime":
        with gzip.GzipFile(fileobj=io.BytesIO(data)) as g:
            g.read()
            out = str(g.mtime).encode()
    else:
        sys.exit("unknown command " + command)
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
