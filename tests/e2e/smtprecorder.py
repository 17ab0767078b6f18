#!/usr/bin/python3
# A local SMTP server for the tests (aiosmtpd): records every message it accepts as a JSON file
# (envelope, decoded headers, text body, attachments in base64) in the output folder, with the
# login it was given. Usage: smtprecorder.py PORT OUTDIR MODE [USER PASSWORD]
# MODE: "open" (no login needed), "login" (USER/PASSWORD required), "refuse" (every login fails).
# Prints "READY" once it listens; runs until killed.
import base64
import json
import os
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
from email import message_from_bytes
from email.policy import default

port, outdir, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
user = sys.argv[4] if len(sys.argv) > 4 else ""
password = sys.argv[5] if len(sys.argv) > 5 else ""
logins = {}


def authenticate(server, session, envelope, mechanism, auth_data):
    if mode != "login" or not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    ok = auth_data.login.decode() == user and auth_data.password.decode() == password
    if ok:
        logins[id(session)] = auth_data.login.decode()
    return AuthResult(success=ok)


class Recorder:
    async def handle_DATA(self, server, session, envelope):
        msg = message_from_bytes(envelope.original_content or envelope.content, policy=default)
        body = msg.get_body(preferencelist=("plain",))
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": logins.get(id(session), ""),
            "from": str(msg.get("From", "")),
            "to": str(msg.get("To", "")),
            "cc": str(msg.get("Cc", "")),
            "bcc": str(msg.get("Bcc", "")),
            "subject": str(msg.get("Subject", "")),
            "headers": [k for k in msg.keys()],
            "body": body.get_content() if body is not None else "",
            "attachments": [
                {"name": part.get_filename(), "data": base64.b64encode(part.get_payload(decode=True)).decode()}
                for part in msg.iter_attachments()
            ],
        }
        count = len([n for n in os.listdir(outdir) if n.endswith(".json")])
        tmp = os.path.join(outdir, "msg%03d.tmp" % (count + 1))
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(info, f, ensure_ascii=False)
        os.rename(tmp, os.path.join(outdir, "msg%03d.json" % (count + 1)))
        return "250 OK"


controller = Controller(Recorder(), hostname="127.0.0.1", port=port, authenticator=authenticate,
                        auth_require_tls=False, auth_required=(mode != "open"))
controller.start()
print("READY", flush=True)
try:
    while True:
        time.sleep(3600)
finally:
    controller.stop()
