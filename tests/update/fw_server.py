#!/usr/bin/env python3
"""A stand-in firmware server for the tests: HTTPS on 127.0.0.1 only.

Each request re-reads the JSON control file, so a test changes what the
server does by rewriting it:
  {"mode": "reply" | "stall" | "trickle",
   "status": 200,
   "trickle_rate": 20,
   "replies": {"VERSION": "/path/to/reply", "FIRMWARE": "/path/to/reply"}}
Every request is appended to the log file as one JSON line with its path,
content type and body. "trickle" sends the reply at trickle_rate bytes a
second, one byte at a time.
"""
import argparse
import http.server
import json
import os
import re
import ssl
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    log_lock = threading.Lock()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *unused):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("latin-1")
            with log_lock:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(json.dumps({
                        "path": self.path,
                        "content_type": self.headers.get("Content-Type", ""),
                        "body": body}) + "\n")
            try:
                with open(args.control, encoding="utf-8") as f:
                    control = json.load(f)
            except (OSError, ValueError):
                control = {}
            if control.get("mode") == "stall":
                time.sleep(120)
                return
            match = re.search(r",REQ:([A-Z]+),", body)
            reply_file = control.get("replies", {}).get(match.group(1) if match else "", "")
            reply = b""
            if reply_file and os.path.exists(reply_file):
                with open(reply_file, "rb") as f:
                    reply = f.read()
            self.send_response(int(control.get("status", 200)))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            if control.get("mode") == "trickle":
                interval = 1.0 / float(control.get("trickle_rate", 20))
                for i in range(len(reply)):
                    self.wfile.write(reply[i:i + 1])
                    time.sleep(interval)
                return
            self.wfile.write(reply)

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def get_request(self):
            sock, address = self.socket.accept()
            # The handshake happens in the handler's thread, so a client
            # that never speaks TLS cannot block the others.
            return context.wrap_socket(sock, server_side=True,
                                       do_handshake_on_connect=False), address

        def handle_error(self, request, client_address):
            pass

    # A test program that crashes cannot stop its server: the server goes
    # with it rather than keep the test's output pipe open for ever.
    parent = os.getppid()

    def follow_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=follow_parent, daemon=True).start()

    server = Server(("127.0.0.1", 0), Handler)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
