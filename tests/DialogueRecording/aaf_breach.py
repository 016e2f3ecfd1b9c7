"""Breaks one rule of the AAF stored format in a compound file, in place, keeping every stream's
size, so that the checker's refusal of that breach can be seen. Usage: aaf_breach.py FILE BREACH"""
import struct
import sys

import olefile

SOURCE_CLIP = "0d010101-0101-1100-060e-2b3402060101"

path, breach = sys.argv[1], sys.argv[2]
ole = olefile.OleFileIO(path, write_mode=True)


def values(stream):
    """The properties stream's bytes and, by property id, where its value starts."""
    data = bytearray(ole.openstream(stream).read())
    (count,) = struct.unpack_from("<H", data, 2)
    at, starts = 4 + 6 * count, {}
    for i in range(count):
        pid, _, size = struct.unpack_from("<HHH", data, 4 + 6 * i)
        starts[pid] = (i, at)
        at += size
    return data, starts


def patch(stream, change):
    data = bytearray(ole.openstream(stream).read())
    change(data)
    ole.write_stream(stream, bytes(data))


def patch_value(stream, pid, offset, new):
    data, starts = values(stream)
    at = starts[pid][1] + offset
    data[at:at + len(new)] = new
    ole.write_stream(stream, bytes(data))


def source_clip():
    """The properties stream of a clip that names a mob."""
    for entry in ole.listdir(streams=False, storages=True):
        if ole.getclsid(entry).lower() == SOURCE_CLIP:
            stream = "/".join(entry + ["properties"])
            data, starts = values(stream)
            at = starts[0x1101][1]
            if any(data[at:at + 32]):
                return stream
    raise SystemExit("no clip names a mob")


essence = "Header-2/Content-3b03/EssenceData-1902{0}/properties"
if breach == "set reference count 0":
    # The first entry of the mobs' set index: count, free keys, key pid and size, local key.
    patch("Header-2/Content-3b03/Mobs-1901 index", lambda d: d.__setitem__(slice(19, 23), bytes(4)))
elif breach == "no ClassDefinitions":
    # Its entry in the MetaDictionary's properties now names another property.
    data, starts = values("MetaDictionary-1/properties")
    data[4 + 6 * starts[0x0003][0]:6 + 6 * starts[0x0003][0]] = struct.pack("<H", 0x0009)
    ole.write_stream("MetaDictionary-1/properties", bytes(data))
elif breach == "essence byte order L":
    patch_value(essence, 0x2702, 0, b"L")
elif breach == "stream without byte order":
    patch_value(essence, 0x2702, 0, b"\0")
elif breach == "clip names a missing mob":
    patch_value(source_clip(), 0x1101, 31, b"\xee")
elif breach == "clip names a missing slot":
    patch_value(source_clip(), 0x1102, 0, struct.pack("<I", 99))
elif breach == "weak reference to nothing":
    patch_value(source_clip(), 0x0201, 5, b"\xee")
else:
    raise SystemExit("unknown breach " + breach)
ole.close()
