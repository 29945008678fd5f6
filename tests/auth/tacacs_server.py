#!/usr/bin/env python3
"""A small TACACS+ server (RFC 8907) for the tests, run on a loopback port.

What it answers comes from a JSON script:
  secret    shared secret ("" takes and sends bodies in clear)
  single    true: replies carry the single-connection flag when the client asks
  authen    replies to the packets of one authentication session, in order (the
            last repeats): {"status": "GETUSER", "msg": "...", "data": "..."}
  author    replies to the authorisation requests, in order (the last repeats):
            {"status": "PASS_ADD", "avs": ["priv-lvl=15"]}
  malform   how every reply is spoilt: "session-id", "type", "sequence",
            "msg-length", "av-length", "end", "too-large", "short"
Every packet received is written as one JSON line to the transcript: the
connection's number, the header fields and the decoded body; so is the end
of each connection.
"""

import argparse
import hashlib
import json
import os
import socket
import socketserver
import struct
import threading

AUTHEN, AUTHOR = 1, 2
AUTHEN_STATUS = {"PASS": 1, "FAIL": 2, "GETDATA": 3, "GETUSER": 4, "GETPASS": 5, "RESTART": 6, "ERROR": 7,
                 "FOLLOW": 0x21}
AUTHOR_STATUS = {"PASS_ADD": 1, "PASS_REPL": 2, "FAIL": 0x10, "ERROR": 0x11, "FOLLOW": 0x21}
UNENCRYPTED, SINGLE_CONNECT = 1, 4


def pad_xor(body, session_id, secret, version, seq):
    """RFC 8907 4.5: XOR with chained MD5 digests."""
    if not secret:
        return body
    out, previous = bytearray(), b""
    prefix = struct.pack("!I", session_id) + secret.encode() + bytes([version, seq])
    while len(out) < len(body):
        previous = hashlib.md5(prefix + previous).digest()
        out += previous
    return bytes(a ^ b for a, b in zip(body, out))


def fields(body, start, lengths):
    values, at = [], start
    for length in lengths:
        values.append(body[at:at + length].decode("latin-1"))
        at += length
    return values, at


def decode_authen(body, seq):
    if seq == 1:
        action, priv, kind, service, ul, pl, rl, dl = body[:8]
        (user, port, rem, data), _ = fields(body, 8, (ul, pl, rl, dl))
        return {"start": True, "action": action, "priv": priv, "authen_type": kind, "service": service,
                "user": user, "port": port, "rem_addr": rem, "data": data}
    ml, dl, flags = struct.unpack("!HHB", body[:5])
    (msg, data), _ = fields(body, 5, (ml, dl))
    return {"start": False, "user_msg": msg, "data": data, "continue_flags": flags}


def decode_author(body):
    method, priv, kind, service, ul, pl, rl, count = body[:8]
    lengths = list(body[8:8 + count])
    (user, port, rem), at = fields(body, 8 + count, (ul, pl, rl))
    avs, _ = fields(body, at, lengths)
    return {"method": method, "priv": priv, "authen_type": kind, "service": service, "user": user, "avs": avs,
            "port": port, "rem_addr": rem}


def authen_body(reply):
    msg, data = reply.get("msg", "").encode(), reply.get("data", "").encode()
    return struct.pack("!BBHH", AUTHEN_STATUS[reply["status"]], reply.get("flags", 0), len(msg), len(data)) + msg + data


def author_body(reply, malform):
    avs = [av.encode() for av in reply.get("avs", [])]
    msg, data = reply.get("msg", "").encode(), reply.get("data", "").encode()
    lengths = [len(av) for av in avs]
    if malform == "av-length" and lengths:
        lengths[-1] += 5
    head = struct.pack("!BBHH", AUTHOR_STATUS[reply["status"]], len(avs), len(msg), len(data))
    return head + bytes(lengths) + msg + data + b"".join(avs)


class Script:
    def __init__(self, path, transcript):
        with open(path) as f:
            self.script = json.load(f)
        self.transcript = transcript
        self.lock = threading.Lock()
        self.connections = 0
        self.steps = {}
        self.author_count = 0

    def pick(self, kind, session_id, start):
        with self.lock:
            if kind == AUTHEN:
                step = 0 if start else self.steps.get(session_id, 0) + 1
                self.steps[session_id] = step
                replies = self.script.get("authen", [{"status": "PASS"}])
            else:
                step = self.author_count
                self.author_count += 1
                replies = self.script.get("author", [{"status": "PASS_ADD"}])
            return replies[min(step, len(replies) - 1)]

    def record(self, entry):
        with self.lock:
            with open(self.transcript, "a") as f:
                f.write(json.dumps(entry) + "\n")


class Handler(socketserver.BaseRequestHandler):
    def read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.request.recv(count - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def handle(self):
        script = self.server.script
        with script.lock:
            script.connections += 1
            number = script.connections
        self.serve(script, number)
        script.record({"connection": number, "closed": True})

    def serve(self, script, number):
        while True:
            header = self.read(12)
            if header is None:
                return
            version, kind, seq, flags, session_id, length = struct.unpack("!BBBBII", header)
            body = self.read(length)
            if body is None:
                return
            secret = script.script.get("secret", "")
            clear = pad_xor(body, session_id, "" if flags & UNENCRYPTED else secret, version, seq)
            entry = {"connection": number, "version": version, "type": kind, "seq": seq, "flags": flags,
                     "session_id": session_id}
            try:
                entry.update(decode_authen(clear, seq) if kind == AUTHEN else decode_author(clear))
            except (ValueError, IndexError, struct.error):
                entry["undecodable"] = True
                script.record(entry)
                return
            script.record(entry)
            if not self.reply(script, kind, seq, flags, session_id, version, entry.get("start", False)):
                return

    def reply(self, script, kind, seq, flags, session_id, version, start):
        reply = script.pick(kind, session_id, start)
        malform = script.script.get("malform")
        body = authen_body(reply) if kind == AUTHEN else author_body(reply, malform)
        if malform == "msg-length":
            body = body[:2] + struct.pack("!H", 200) + body[4:]
        if malform == "end":
            body += b"\0"
        out_flags = flags & UNENCRYPTED
        if script.script.get("single") and flags & SINGLE_CONNECT:
            out_flags |= SINGLE_CONNECT
        out_kind = 3 if malform == "type" else kind
        out_seq = seq + 3 if malform == "sequence" else seq + 1
        out_session = session_id ^ 1 if malform == "session-id" else session_id
        secret = "" if flags & UNENCRYPTED else script.script.get("secret", "")
        wire = pad_xor(body, out_session, secret, version, out_seq)
        length = 9000 if malform == "too-large" else len(wire) + (10 if malform == "short" else 0)
        self.request.sendall(struct.pack("!BBBBII", version, out_kind, out_seq, out_flags, out_session, length) + wire)
        return not malform


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.script = Script(args.script, args.transcript)
    temporary = args.port_file + ".new"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
