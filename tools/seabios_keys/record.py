#!/usr/bin/env python3
"""Records the key words SeaBIOS's int 16h gives for the key rows of
tests/bios/seabios_keys.txt, so the keyboard BIOS test can compare them with
ours. Needs nasm and qemu-system-i386 (Debian: qemu-system-x86); run by hand:

    tools/seabios_keys/record.py tests/bios/seabios_keys.txt

Each row of the file is "ff | keys | words": the int 16h function (10 or 00),
a key script ("+name" down, "-name" up, "name" a press and release; names as
the KeyboardKey values without their KBD_ prefix) and the words recorded. The
script replaces the words column with what qemu's BIOS answered. Keys are sent
as key-down and key-up events through QMP (the events behind HMP sendkey, so
that Alt can be held over two keypad digits).
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

QCODES = {
    "leftshift": "shift", "rightshift": "shift_r", "leftctrl": "ctrl", "rightctrl": "ctrl_r",
    "leftalt": "alt", "rightalt": "alt_r", "capslock": "caps_lock", "numlock": "num_lock",
    "esc": "esc", "home": "home", "kpenter": "kp_enter", "kpdivide": "kp_divide",
}
for c in "abcdefghijklmnopqrstuvwxyz0123456789":
    QCODES[c] = c
for d in "0123456789":
    QCODES["kp" + d] = "kp_" + d
for n in range(1, 13):
    QCODES["f%d" % n] = "f%d" % n

SEPARATOR = "z"  # 2C7Ah ends each row's words
TOGGLE = "q"     # the boot sector switches between AH=10h and AH=00h


class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        for _ in range(100):
            try:
                self.sock.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        self.file = self.sock.makefile("rw")
        self.file.readline()
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "return" in reply or "error" in reply:
                return reply

    def key(self, name, down):
        self.command("input-send-event", events=[
            {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": QCODES[name]}}}])
        time.sleep(0.05)

    def script(self, tokens):
        for token in tokens:
            if token[0] in "+-":
                self.key(token[1:], token[0] == "+")
            else:
                self.key(token, True)
                self.key(token, False)


def main():
    table = sys.argv[1]
    rows = [line.rstrip("\n") for line in open(table)]
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "keys.img")
        subprocess.run(["nasm", "-f", "bin", "-o", image, os.path.join(here, "keys_boot.asm")],
                       check=True)
        with open(image, "ab") as f:
            f.write(bytes(1474560 - 512))
        out = os.path.join(tmp, "out.txt")
        qmp_path = os.path.join(tmp, "qmp.sock")
        qemu = subprocess.Popen([
            "qemu-system-i386", "-display", "none", "-drive", "if=floppy,format=raw,file=" + image,
            "-chardev", "file,id=dbg,path=" + out, "-device", "isa-debugcon,iobase=0xe9,chardev=dbg",
            "-qmp", "unix:" + qmp_path + ",server,nowait"])
        try:
            qmp = Qmp(qmp_path)
            time.sleep(2)  # SeaBIOS boots the floppy
            for row in rows:
                if row.startswith("#") or not row.strip():
                    continue
                function, keys, _ = [part.strip() for part in row.split("|")]
                if function == "00":
                    qmp.script([TOGGLE])
                qmp.script(keys.split())
                qmp.script([SEPARATOR])
                if function == "00":
                    qmp.script([TOGGLE])
            time.sleep(0.5)
        finally:
            qemu.kill()
            qemu.wait()
        words = [line.split()[1] for line in open(out) if line.strip()]
    result = []
    for row in rows:
        if row.startswith("#") or not row.strip():
            result.append(row)
            continue
        function, keys, _ = [part.strip() for part in row.split("|")]
        got = []
        while words and words[0] != "2C7A":
            got.append(words.pop(0))
        words.pop(0)
        result.append(f"{function} | {keys} | {' '.join(got)}")
    with open(table, "w") as f:
        f.write("\n".join(result) + "\n")


if __name__ == "__main__":
    main()
