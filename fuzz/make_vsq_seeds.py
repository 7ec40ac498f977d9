"""Canvas files made as the import tests make them: attachments first, then the three JSON documents."""
import json
import pathlib
import sys
import zipfile

target = pathlib.Path(sys.argv[1])
target.mkdir(parents=True, exist_ok=True)
manifest = {"format": "vsq", "version": 1, "createdAt": "2024-01-01T00:00:00+00:00", "canvasName": "C"}


def idea(content):
    return {"content": content, "id": "x", "groupId": None}


cases = {
    "plain": ([], idea({"text": "hello", "isSpace": True}), []),
    "one-file": ([("attachments/1_a.bin", b"\x00\x01\x02")], idea({"text": "see attachments/1_a.bin"}),
                 [{"zipPath": "attachments/1_a.bin", "fileType": "file"}]),
    "names": ([("attachments/2b_r\u00e9sum\u00e9.txt", b"text"), ("attachments/../escape.txt", b"x")],
              idea({"text": "", "images": ["attachments/2b_r\u00e9sum\u00e9.txt"]}),
              [{"zipPath": "attachments/2b_r\u00e9sum\u00e9.txt", "fileType": "file"},
               {"zipPath": "attachments/../escape.txt", "fileType": "file"}]),
    "map-object": ([], idea({"text": "m"}), {"zipPath": "attachments/a"}),
}
for name, (files, document, attachment_map) in cases.items():
    for method, suffix in ((zipfile.ZIP_DEFLATED, "deflate"), (zipfile.ZIP_STORED, "stored")):
        with zipfile.ZipFile(target / f"{name}-{suffix}.vsq", "w", method) as archive:
            for path, data in files:
                archive.writestr(path, data)
            archive.writestr("manifest.json", json.dumps(manifest))
            archive.writestr("idea.json", json.dumps(document))
            archive.writestr("attachment-map.json", json.dumps(attachment_map))
