"""Checks an AAF file stored as a compound file (structured storage) against the stored format's
rules and prints its composition: one line per composition slot with its fillers and clips, one
line per master mob with its file source mob and essence. A file that breaks a rule is refused
with the rule and the place where it is broken, on standard error, and exit status 1.
Usage: aaf_check.py FILE"""
import hashlib
import struct
import sys
import uuid

import olefile

SF_DATA, SF_STREAM, SF_STRONG, SF_VECTOR, SF_SET, SF_WEAK = 0x82, 0x42, 0x22, 0x32, 0x3A, 0x02
SIGNATURE = uuid.UUID("42464141-000d-4d4f-060e-2b34010101ff")
FORMAT_VERSION = 32
# Byte-order marks of a properties stream, and of a stream property's value (which may also
# leave its byte order unspecified).
OBJECT_ORDERS = (b"L", b"B")
STREAM_ORDERS = (b"L", b"B", b"U")
UNSPECIFIED = b"U"
# Property ids of the object model that the rules below name.
META_DICTIONARY, HEADER = 0x0001, 0x0002
CLASS_DEFINITIONS, TYPE_DEFINITIONS, META_IDENTIFICATION = 0x0003, 0x0004, 0x0005
SOURCE_ID, SOURCE_SLOT = 0x1101, 0x1102
MOBS, ESSENCE_DATA = 0x1901, 0x1902
ESSENCE_MOB_ID, ESSENCE_STREAM = 0x2701, 0x2702
HEADER_BYTE_ORDER, CONTENT, DICTIONARY = 0x3B01, 0x3B03, 0x3B04
MOB_ID, MOB_SLOTS, SLOT_ID = 0x4401, 0x4403, 0x4801


class Refused(Exception):
    pass


def require(condition, where, rule):
    if not condition:
        raise Refused("%s: %s" % ("/".join(where) or "root", rule))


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


def utf16z(value, where, what):
    require(len(value) >= 2 and len(value) % 2 == 0 and value[-2:] == b"\0\0", where,
            "%s is not a UTF-16 text ending in a 0 character" % what)
    return value[:-2].decode("utf-16le")


class File:
    def __init__(self, path):
        self.ole = olefile.OleFileIO(path)
        require(self.ole.root.clsid.lower() == str(SIGNATURE), [], "the root's class id is not the AAF signature")
        self.reached = set()
        self.paths = self.referenced_properties()
        self.weak = []  # (where, tag, key pid, key) of every weak reference, resolved at the end
        self.root = self.load([])
        for where, tag, key_pid, key in self.weak:
            self.resolve_weak(where, tag, key_pid, key)
        # Every storage and stream belongs to an object: a stray one is a broken or lost property.
        for entry in self.ole.listdir(streams=True, storages=True):
            require(tuple(entry) in self.reached, entry, "nothing in the file refers to this")

    def read(self, path, what):
        require(self.ole.exists("/".join(path)) and self.ole.get_type("/".join(path)) == olefile.STGTY_STREAM,
                path, "the %s stream is missing" % what)
        self.reached.add(tuple(path))
        return self.ole.openstream(path).read()

    def referenced_properties(self):
        where = ["referenced properties"]
        table = self.read(where, "referenced properties")
        require(len(table) >= 7 and table[0:1] in OBJECT_ORDERS, where, "no byte order and counts")
        count, pids = struct.unpack_from("<HI", table, 1)
        require(len(table) == 7 + 2 * pids, where, "its length is not that of its %d property ids" % pids)
        paths, path = [], []
        for v in struct.unpack_from("<%dH" % pids, table, 7):
            if v == 0:
                paths.append(tuple(path))
                path = []
            else:
                path.append(v)
        require(not path and len(paths) == count, where, "%d paths declared, %d found" % (count, len(paths)))
        return paths

    def storage(self, path):
        require(self.ole.exists("/".join(path)) and self.ole.get_type("/".join(path)) == olefile.STGTY_STORAGE,
                path, "the object's storage is missing")
        self.reached.add(tuple(path))

    def load(self, path):
        if path:
            self.storage(path)
        data = self.read(path + ["properties"], "properties")
        where = path + ["properties"]
        require(len(data) >= 4 and data[0:1] in OBJECT_ORDERS and data[1] == FORMAT_VERSION, where,
                "no byte order and format version %d" % FORMAT_VERSION)
        (count,) = struct.unpack_from("<H", data, 2)
        require(len(data) >= 4 + 6 * count, where, "shorter than its %d property entries" % count)
        at, entries = 4 + 6 * count, []
        for i in range(count):
            pid, form, size = struct.unpack_from("<HHH", data, 4 + 6 * i)
            entries.append((pid, form, data[at:at + size]))
            at += size
        require(at == len(data), where, "its values and their declared sizes differ")
        require(len({pid for pid, _, _ in entries}) == count, where, "a property is declared twice")
        obj = {"class": class_name(self.ole.getclsid(path)) if path else "Root", "path": path, "forms": {}}
        for pid, form, value in entries:
            obj["forms"][pid] = form
            pwhere = path + ["%04x" % pid]
            if form == SF_DATA:
                obj[pid] = value
            elif form == SF_WEAK:
                require(len(value) >= 5, pwhere, "a weak reference without tag, key pid and key size")
                tag, key_pid, size = struct.unpack_from("<HHB", value, 0)
                require(len(value) == 5 + size, pwhere, "its key is not %d bytes long" % size)
                self.weak.append((pwhere, tag, key_pid, value[5:]))
                obj[pid] = ("weak", tag, key_pid, value[5:])
            elif form == SF_STREAM:
                require(value[0:1] in STREAM_ORDERS, pwhere,
                        "a stream property begins with its byte order (0x4c, 0x42 or 0x55), found %r" % value[0:1])
                name = utf16z(value[1:], pwhere, "the stream's name")
                self.read(path + [name], "data")
                obj[pid] = ("stream", path + [name], value[0:1])
            elif form in (SF_STRONG, SF_VECTOR, SF_SET):
                name = utf16z(value, pwhere, "the storage name")
                if form == SF_STRONG:
                    obj[pid] = self.load(path + [name])
                elif form == SF_VECTOR:
                    obj[pid] = self.vector(path, name)
                else:
                    obj[pid], obj[("key", pid)] = self.set(path, name)
            else:
                require(False, pwhere, "unknown stored form 0x%x" % form)
        return obj

    def index_head(self, path, name):
        where = path + [name + " index"]
        index = self.read(where, "index")
        require(len(index) >= 12, where, "no count and free keys")
        count, first_free, last_free = struct.unpack_from("<III", index, 0)
        return where, index, count, first_free

    def vector(self, path, name):
        where, index, count, first_free = self.index_head(path, name)
        require(len(index) == 12 + 4 * count, where, "its length is not that of %d entries" % count)
        keys = struct.unpack_from("<%dI" % count, index, 12)
        require(len(set(keys)) == count and all(k < first_free for k in keys), where,
                "local keys repeat or are not below the first free key")
        return [self.load(path + ["%s{%x}" % (name, k)]) for k in keys]

    def set(self, path, name):
        where, index, count, first_free = self.index_head(path, name)
        require(len(index) >= 15, where, "no key property id and key size")
        key_pid, key_size = struct.unpack_from("<HB", index, 12)
        require(len(index) == 15 + count * (8 + key_size), where,
                "its length is not that of %d entries of %d-byte keys" % (count, key_size))
        items, keys, at = [], set(), 15
        for _ in range(count):
            local, references = struct.unpack_from("<II", index, at)
            key = index[at + 8:at + 8 + key_size]
            at += 8 + key_size
            require(references == 1, where, "element {%x} has a reference count of %d, not 1" % (local, references))
            require(local < first_free and key not in keys, where, "element {%x} repeats a key" % local)
            keys.add(key)
            item = self.load(path + ["%s{%x}" % (name, local)])
            require(item.get(key_pid) == key, where, "element {%x}'s key differs from its property" % local)
            items.append(item)
        return items, (key_pid, key_size)

    def resolve_weak(self, where, tag, key_pid, key):
        require(tag < len(self.paths), where, "tag %d names no referenced property" % tag)
        obj = self.root
        for pid in self.paths[tag][:-1]:
            require(isinstance(obj.get(pid), dict), where, "the referenced path does not lead to an object")
            obj = obj[pid]
        last = self.paths[tag][-1]
        require(obj.get("forms", {}).get(last) == SF_SET, where, "the referenced property is not a set")
        require(any(item.get(key_pid) == key for item in obj[last]), where, "the key names no element of the set")

    def stream(self, ref):
        return self.ole.openstream(ref[1]).read()


def objects(obj):
    yield obj
    for pid, form in obj["forms"].items():
        if form == SF_STRONG:
            yield from objects(obj[pid])
        elif form in (SF_VECTOR, SF_SET):
            for item in obj[pid]:
                yield from objects(item)


def check_model(f):
    root = f.root
    meta, header = root.get(META_DICTIONARY), root.get(HEADER)
    require(isinstance(meta, dict) and meta["class"] == "MetaDictionary", [], "no MetaDictionary")
    require(isinstance(header, dict) and header["class"] == "Header", [], "no Header")
    for pid, name in ((CLASS_DEFINITIONS, "ClassDefinitions"), (TYPE_DEFINITIONS, "TypeDefinitions")):
        require(meta["forms"].get(pid) == SF_SET, meta["path"], "the MetaDictionary has no %s set" % name)
        require(meta[("key", pid)] == (META_IDENTIFICATION, 16), meta["path"],
                "%s is not keyed by the definitions' 16-byte identification" % name)
    require(header.get(HEADER_BYTE_ORDER) == b"II", header["path"], "the header's byte order is not little-endian")
    content = header[CONTENT]
    mobs = {m[MOB_ID]: m for m in content[MOBS]}
    zero = bytes(32)
    for obj in objects(root):
        if obj["class"] != "SourceClip":
            continue
        target = obj[SOURCE_ID]
        if target == zero:
            continue  # the end of a mob chain
        require(target in mobs, obj["path"], "the clip's source mob is not in the file")
        slots = [struct.unpack("<I", s[SLOT_ID])[0] for s in mobs[target][MOB_SLOTS]]
        require(struct.unpack("<I", obj[SOURCE_SLOT])[0] in slots, obj["path"],
                "the clip's source slot is not in its source mob")
    for data in content.get(ESSENCE_DATA, []):
        require(mobs.get(data[ESSENCE_MOB_ID], {}).get("class") == "SourceMob", data["path"],
                "the essence belongs to no source mob of the file")
        # Essence has no byte order of its own: the samples carry their format's.
        require(data[ESSENCE_STREAM][2] == UNSPECIFIED, data["path"], "the essence stream's byte order is not 0x55")
    return header, mobs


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
    header, mobs = check_model(f)
    ident = header[0x3B06][0]
    print("identification %s / %s / %s" % (text(ident[0x3C01]), text(ident[0x3C02]), text(ident[0x3C04])))
    dictionary = header[DICTIONARY]
    definitions = {}
    for pid in (0x2605, 0x2608):
        for d in dictionary.get(pid, []):
            definitions[((HEADER, DICTIONARY, pid), d[0x1B01])] = text(d[0x1B02])

    def resolve(weak):
        return definitions[(f.paths[weak[1]], weak[3])]

    essence = {e[ESSENCE_MOB_ID]: e for e in header[CONTENT].get(ESSENCE_DATA, [])}

    def clip_text(c):
        kind = resolve(c[0x0201])
        if c["class"] == "Filler":
            return "F%d" % i64(c[0x0202])
        target = mobs[c[SOURCE_ID]]
        return "C%d->%s/%d" % (i64(c[0x0202]), text(target[0x4402]), u32(c[SOURCE_SLOT])) + (
            "" if kind == "Sound" else "?" + kind)

    for m in sorted(mobs.values(), key=lambda m: (m["class"], text(m.get(0x4402, b"\0\0")))):
        if m["class"] == "CompositionMob":
            print("composition %s" % text(m[0x4402]))
            for s in m[MOB_SLOTS]:
                seq = s[0x4803]
                parts = [clip_text(c) for c in seq[0x1001]]
                require(i64(seq[0x0202]) == sum(i64(c[0x0202]) for c in seq[0x1001]), seq["path"],
                        "the sequence's length is not that of its components")
                print(" slot %d %s %s origin %d: %s" % (u32(s[SLOT_ID]), text(s[0x4802]), rate(s[0x4B01]),
                                                       i64(s[0x4B02]), " ".join(parts)))
        elif m["class"] == "MasterMob":
            s = m[MOB_SLOTS][0]
            c = s[0x4803]
            source = mobs[c[SOURCE_ID]]
            d = source[0x4701]
            fs = source[MOB_SLOTS][0]
            line = "master %s slot %d %s len %d -> file %s len %d %s" % (
                text(m[0x4402]), u32(s[SLOT_ID]), rate(s[0x4B01]), i64(c[0x0202]), rate(d[0x3001]),
                i64(d[0x3002]), resolve(d[0x3004]))
            require(i64(fs[0x4803][0x0202]) == i64(d[0x3002]), fs["path"], "the file's length differs")
            require(d[0x3801][:4] == b"RIFF", d["path"], "the summary is no WAVE header")
            for loc in d.get(0x2F01, []):
                line += " locator " + text(loc[0x4001])
            if source[MOB_ID] in essence:
                data = f.stream(essence[source[MOB_ID]][ESSENCE_STREAM])
                line += " essence md5 " + hashlib.md5(data).hexdigest()
            print(line)


try:
    main(sys.argv[1])
except Refused as refused:
    print("refused: %s" % refused, file=sys.stderr)
    sys.exit(1)
