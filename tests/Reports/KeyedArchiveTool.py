# Writes keyed archives as another program would, and reads ours back, for the preset tests.
# write <folder>: the fixture archives; read <file>: the root object of an archive as JSON.
import json
import plistlib
import sys
from plistlib import UID


class Archiver:
    def __init__(self):
        self.objects = ['$null']
        self.classes = {}

    def cls(self, name):
        if name not in self.classes:
            self.objects.append({'$classname': name, '$classes': [name, 'NSObject']})
            self.classes[name] = UID(len(self.objects) - 1)
        return self.classes[name]

    def add(self, value):
        if value is None:
            return UID(0)
        if isinstance(value, (str, int, float, bytes)):
            self.objects.append(value)
            return UID(len(self.objects) - 1)
        index = len(self.objects)
        self.objects.append(None)
        if isinstance(value, list):
            record = {'NS.objects': [self.add(v) for v in value], '$class': self.cls('NSArray')}
        elif '$cls' not in value:
            record = {'NS.keys': [self.add(k) for k in value],
                      'NS.objects': [self.add(v) for v in value.values()],
                      '$class': self.cls('NSDictionary')}
        else:
            record = {}
            for key, v in value.items():
                if key != '$cls':
                    record[key] = v if isinstance(v, (bool, int, float)) else self.add(v)
            record['$class'] = self.cls(value['$cls'])
        self.objects[index] = record
        return UID(index)

    def dump(self, root):
        top = self.add(root)
        return self.finish(top)

    def finish(self, top):
        return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': top},
                               '$objects': self.objects}, fmt=plistlib.FMT_BINARY)


def write(folder):
    def save(name, data):
        with open(folder + '/' + name, 'wb') as f:
            f.write(data)

    legacy = {'$cls': 'ZNAdvancedReportBuildSetting', 'name': 'Legacy', 'includeHeader': True,
              'headerTitle': 'Old title',
              'scriptDataColumns': [{'$cls': 'ZNScriptDataColumn', 'name': 'Character',
                                     'extractingDataKeyPath': 'character.name',
                                     'filters': [{'name': 'ANNA', 'uuid': 'C-0'}]},
                                    {'$cls': 'ZNScriptDataColumn', 'name': 'Lines (French)',
                                     'extractingDataKeyPath': 'exportScriptText', 'languageCode': 'fr',
                                     'filters': ['_all']}],
              'sortDescriptorKeys': [
                  {'$cls': 'NSSortDescriptor', 'NSKey': 'startTimeCode', 'NSAscending': False,
                   'NSSelector': 'compare:'},
                  {'$cls': 'NSSortDescriptor', 'NSKey': 'character.name', 'NSAscending': True,
                   'NSSelector': 'compare:'},
                  {'name': 'Cue Number', 'keypath': 'cueNumber'},
                  'not a key']}
    save('legacy.znpreset', Archiver().dump(legacy))

    unknown = {'$cls': 'ZNAdvancedReportBuildSetting', 'name': 'Bad',
               'scriptDataColumns': [{'$cls': 'NSURL', 'NS.relative': 'file:///etc/passwd'}]}
    save('unknown-class.znpreset', Archiver().dump(unknown))

    cyclic = Archiver()
    root = cyclic.add({'$cls': 'ZNAdvancedReportBuildSetting', 'name': 'Loop', 'scriptDataColumns': []})
    listIndex = cyclic.objects[root.data]['scriptDataColumns'].data
    cyclic.objects[listIndex]['NS.objects'] = [UID(listIndex)]
    save('cycle.znpreset', cyclic.finish(root))

    deep = []
    for _ in range(200):
        deep = [deep]
    save('deep.znpreset', Archiver().dump({'$cls': 'ZNAdvancedReportBuildSetting', 'name': 'Deep',
                                           'scriptDataColumns': deep}))
    save('not-an-archive.znpreset', plistlib.dumps({'name': 'plain'}, fmt=plistlib.FMT_BINARY))

    # U+0000 inside a text, and inside a field's name, each written as UTF-16 (they hold a letter
    # beyond ASCII); the same in an export preset's dictionary.
    save('nul-in-text.znpreset', Archiver().dump({'$cls': 'ZNAdvancedReportBuildSetting', 'name': 'Caf\u00e9\0'}))
    save('nul-in-field-name.znpreset', Archiver().dump({'$cls': 'ZNAdvancedReportBuildSetting',
                                                         'n\u00e4\0me': 'Named'}))
    save('nul-in-key.znexportpreset', Archiver().dump({'n\u00e4\0me': 'Mine', 'order': []}))
    save('nul-in-value.znexportpreset', Archiver().dump({'name': 'M\u00efne\0', 'order': []}))


def read(path):
    with open(path, 'rb') as f:
        archive = plistlib.load(f)
    objects = archive['$objects']

    def resolve(value):
        if isinstance(value, UID):
            value = objects[value.data]
            if value == '$null':
                return None
        if isinstance(value, dict) and '$class' in value:
            cls = objects[value['$class'].data]['$classname']
            if cls == 'NSArray':
                return [resolve(v) for v in value['NS.objects']]
            if cls == 'NSDictionary':
                return {resolve(k): resolve(v) for k, v in zip(value['NS.keys'], value['NS.objects'])}
            out = {'$class': cls}
            for key, v in value.items():
                if key != '$class':
                    out[key] = resolve(v)
            return out
        if isinstance(value, bytes):
            return {'bytes': len(value), 'png': value.startswith(b'\x89PNG')}
        return value

    print(json.dumps({'archiver': archive['$archiver'], 'root': resolve(archive['$top']['root'])}))


if __name__ == '__main__':
    write(sys.argv[2]) if sys.argv[1] == 'write' else read(sys.argv[2])
