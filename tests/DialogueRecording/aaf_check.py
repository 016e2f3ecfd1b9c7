"""Reads an AAF file stored as a compound file (structured storage) and prints its composition: one line per composition slot with its fillers and
clips, one line per master mob with its file source mob and essence. Usage: aaf_check.py FILE"""
import hashlib
import struct
import sys
import uuid

import olefile

SF_DATA, SF_STREAM, SF_STRONG, SF_VECTOR, SF_SET, SF_WEAK = 0x82, 0x42, 0x22, 0x32, 0x3A, 0x02
SIGNATURE = uuid.UUID("42464141-000d-4d4f-060e-2b34010101ff")


def class_name(clsid):
    names = {0x09: "Filler", 0x0F: "Sequence", 0x11: "SourceClip", 0x18: "ContentStorage",
             0x1B: "DataDefinition", 0x20: "ContainerDefinition", 0x22: "Dictionary",
             0x23: "EssenceData", 0x2C: "WAVEDescriptor", 0x2F: "Header", 0x30: "Identification",
             0x32: "NetworkLocator", 0x35: "CompositionMob", 0x36: "MasterMob", 0x37: "SourceMob",
             0x3B: "TimelineMobSlot"}
    u = uuid.UUID(clsid)
    if str(u).startswith("0d010101-0101-") and str(u).endswith("-060e-2b3402060101"):
        return names.get(int(str(u)[14:16], 16), str(u))
    if str(u) == "0d010101-0225-0000-060e-2b3402060101":
        return "MetaDictionary"
    return str(u)


class File:
    def __init__(self, path):
        self.ole = olefile.OleFileIO(path)
        assert self.ole.root.clsid.lower() == str(SIGNATURE), self.ole.root.clsid
        table = self.ole.openstream("referenced properties").read()
        assert table[0:1] == b"L"
        count, pids = struct.unpack_from("<HI", table, 1)
        values = struct.unpack_from("<%dH" % pids, table, 7)
        self.paths, path = [], []
        for v in values:
            if v == 0:
                self.paths.append(tuple(path))
                path = []
            else:
                path.append(v)
        assert len(self.paths) == count
        self.root = self.load([])

    def load(self, path):
        data = self.ole.openstream(path + ["properties"]).read()
        assert data[0:1] == b"L" and data[1] == 32, data[:2]
        (count,) = struct.unpack_from("<H", data, 2)
        at, entries = 4 + 6 * count, []
        for i in range(count):
            pid, form, size = struct.unpack_from("<HHH", data, 4 + 6 * i)
            entries.append((pid, form, data[at:at + size]))
            at += size
        assert at == len(data), "trailing bytes in properties"
        obj = {"class": class_name(self.ole.getclsid(path)) if path else "Root", "path": path}
        for pid, form, value in entries:
            if form == SF_DATA:
                obj[pid] = value
            elif form == SF_WEAK:
                tag, key_pid, size = struct.unpack_from("<HHB", value, 0)
                obj[pid] = ("weak", self.paths[tag], key_pid, value[5:5 + size])
            elif form == SF_STREAM:
                assert value[0:1] in (b"L", b"B")
                obj[pid] = ("stream", path + [value[1:-2].decode("utf-16le")])
            else:
                name = value[:-2].decode("utf-16le")
                assert value[-2:] == b"\0\0"
                if form == SF_STRONG:
                    obj[pid] = self.load(path + [name])
                else:
                    index = self.ole.openstream(path + [name + " index"]).read()
                    n, first_free, last_free = struct.unpack_from("<III", index, 0)
                    items = []
                    if form == SF_VECTOR:
                        keys = struct.unpack_from("<%dI" % n, index, 12)
                        items = [self.load(path + ["%s{%x}" % (name, k)]) for k in keys]
                    elif form == SF_SET:
                        key_pid, key_size = struct.unpack_from("<HB", index, 12)
                        at = 15
                        for _ in range(n):
                            local, refs = struct.unpack_from("<II", index, at)
                            key = index[at + 8:at + 8 + key_size]
                            at += 8 + key_size
                            item = self.load(path + ["%s{%x}" % (name, local)])
                            assert item[key_pid] == key, "set key differs from the element's"
                            items.append(item)
                    obj[pid] = items
        return obj

    def stream(self, ref):
        return self.ole.openstream(ref[1]).read()


def text(v):
    return v[:-2].decode("utf-16le")


def i64(v):
    return struct.unpack("<q", v)[0]


def u32(v):
    return struct.unpack("<I", v)[0]


def rate(v):
    return "%d/%d" % struct.unpack("<ii", v)


def main(path):
    f = File(path)
    header = f.root[0x0002]
    assert header["class"] == "Header" and f.root[0x0001]["class"] == "MetaDictionary"
    assert header[0x3B01] == b"II"
    ident = header[0x3B06][0]
    print("identification %s / %s / %s" % (text(ident[0x3C01]), text(ident[0x3C02]), text(ident[0x3C04])))
    dictionary = header[0x3B04]
    definitions = {}
    for pid in (0x2605, 0x2608):
        for d in dictionary.get(pid, []):
            definitions[((0x0002, 0x3B04, pid), d[0x1B01])] = text(d[0x1B02])

    def resolve(weak):
        return definitions[(weak[1], weak[3])]

    mobs = {m[0x4401]: m for m in header[0x3B03][0x1901]}
    essence = {e[0x2701]: e for e in header[0x3B03].get(0x1902, [])}

    def clip_text(c):
        kind = resolve(c[0x0201])
        if c["class"] == "Filler":
            return "F%d" % i64(c[0x0202])
        target = mobs[c[0x1101]]
        return "C%d->%s/%d" % (i64(c[0x0202]), text(target[0x4402]), u32(c[0x1102])) + ("" if kind == "Sound" else "?" + kind)

    for m in sorted(mobs.values(), key=lambda m: (m["class"], text(m.get(0x4402, b"\0\0")))):
        if m["class"] == "CompositionMob":
            print("composition %s" % text(m[0x4402]))
            for s in m[0x4403]:
                seq = s[0x4803]
                parts = [clip_text(c) for c in seq[0x1001]]
                assert i64(seq[0x0202]) == sum(i64(c[0x0202]) for c in seq[0x1001]), "sequence length"
                print(" slot %d %s %s origin %d: %s" % (u32(s[0x4801]), text(s[0x4802]), rate(s[0x4B01]),
                                                       i64(s[0x4B02]), " ".join(parts)))
        elif m["class"] == "MasterMob":
            s = m[0x4403][0]
            c = s[0x4803]
            source = mobs[c[0x1101]]
            d = source[0x4701]
            fs = source[0x4403][0]
            line = "master %s slot %d %s len %d -> file %s len %d %s" % (
                text(m[0x4402]), u32(s[0x4801]), rate(s[0x4B01]), i64(c[0x0202]), rate(d[0x3001]),
                i64(d[0x3002]), resolve(d[0x3004]))
            assert u32(c[0x1102]) == u32(fs[0x4801])
            assert i64(fs[0x4803][0x0202]) == i64(d[0x3002])
            assert d[0x3801][:4] == b"RIFF"
            for loc in d.get(0x2F01, []):
                line += " locator " + text(loc[0x4001])
            if source[0x4401] in essence:
                data = f.stream(essence[source[0x4401]][0x2702])
                line += " essence md5 " + hashlib.md5(data).hexdigest()
            print(line)


main(sys.argv[1])
