#!/usr/bin/env python3
"""A small host: drives desktop-helper over its stdin/stdout, one JSON line
each way, and saves every screenshot it receives as a PNG file."""

import base64
import json
import subprocess
import sys
from pathlib import Path

APP = "dev.desktophelper.Probe"


class Helper:
    def __init__(self, binary):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.next_id = 1

    def send(self, op, **fields):
        request = {"id": self.next_id, "op": op, **fields}
        self.next_id += 1
        try:
            self.process.stdin.write(json.dumps(request, ensure_ascii=False) + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise SystemExit("the helper is not running (exit status %s)" % self.process.poll())
        line = self.process.stdout.readline()
        if not line:
            raise SystemExit("the helper ended without answering " + op)
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=5)


def main():
    binary, out = sys.argv[1], Path(sys.argv[2])
    helper = Helper(binary)
    shots = 0

    def show(label, response):
        nonlocal shots
        if "error" in response:
            print(f"{label}: refused with {response['error']}")
            return None
        result = response["result"]
        if "data" in result:
            shots += 1
            path = out / f"{shots:02d}-{label.replace(' ', '-')}.png"
            path.write_bytes(base64.b64decode(result["data"]))
            print(f"{label}: screenshot {result['width']}x{result['height']} -> {path}")
            return result
        print(f"{label}: {json.dumps(result)}")
        return result

    show("status", helper.send("status"))
    apps = helper.send("apps")
    if "result" in apps:
        print("apps:")
        for app in apps["result"]["apps"]:
            print(f"  {app['bundleId']:<32} {app['tier']:<8} {app['name']}")
    else:
        show("apps", apps)
    show("screenshot before approval", helper.send("screenshot", app=APP))
    show("setApproved", helper.send("setApproved", approved=[APP]))
    shot = show("activate_app", helper.send("activate_app", app=APP))
    shot = show("screenshot", helper.send("screenshot", app=APP)) or shot
    if shot:
        # The text entry sits near the window's top left; pixels are in the
        # screenshot's own scale.
        shot = show("click into the text field",
                    helper.send("click", screenshotId=shot["screenshotId"], x=300, y=130))
    if shot:
        shot = show("type_text", helper.send("type_text", screenshotId=shot["screenshotId"],
                                             text="Hello from desktop-helper: Grüße ✓"))
    if shot:
        show("scroll", helper.send("scroll", screenshotId=shot["screenshotId"], x=400, y=400,
                                   direction="down", amount=3))
    if shot:
        show("press_key with a stale screenshot id",
             helper.send("press_key", screenshotId=shot["screenshotId"], key="return"))
    helper.close()


if __name__ == "__main__":
    main()
