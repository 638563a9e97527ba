#!/usr/bin/python3
"""A test server for the online updater: JSON-RPC answers and files from a folder.

Usage: update_server.py FOLDER. Prints its port on the first line of standard output and
serves until stdin closes.

  POST /rpc/NAME      answers with the text of FOLDER/rpc/NAME, "$ID" replaced by the
                      request's id; a first line "HTTP <status>" sets the status.
                      ?sleep=MS waits first.
  GET /last-request   the body of the last POST
  GET /requests       every request before this one, as "METHOD PATH" lines
  GET /files/NAME     the file FOLDER/files/NAME; ?stall=1 sends the headers and half of
                      the file, then waits until the client goes away
  GET /redirect/NAME  302 to /files/NAME
"""
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

folder = sys.argv[1]
last_body = b""
requests = []
requests_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type, headers=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/requests":
            with requests_lock:
                listed = "".join(line + "\n" for line in requests)
            self.reply(200, listed, "text/plain; charset=utf-8")
            return
        with requests_lock:
            requests.append("GET " + url.path)
        if url.path == "/last-request":
            self.reply(200, last_body, "application/octet-stream")
        elif url.path.startswith("/redirect/"):
            target = "/files/" + url.path[len("/redirect/"):]
            self.reply(302, "moved", "text/plain", [("Location", target)])
        elif url.path.startswith("/files/"):
            name = os.path.join(folder, "files", os.path.basename(url.path))
            if not os.path.isfile(name):
                self.reply(404, "not found", "text/plain")
                return
            with open(name, "rb") as f:
                data = f.read()
            if query.get("stall"):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                try:
                    self.rfile.read(1)  # returns when the client closes the connection
                except OSError:
                    pass
                self.close_connection = True
                return
            self.reply(200, data, "application/octet-stream")
        else:
            self.reply(404, "not found", "text/plain")

    def do_POST(self):
        global last_body
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        last_body = body
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        with requests_lock:
            requests.append("POST " + url.path)
        if "sleep" in query:
            time.sleep(int(query["sleep"]) / 1000.0)
        name = os.path.join(folder, "rpc", os.path.basename(url.path))
        if not url.path.startswith("/rpc/") or not os.path.isfile(name):
            self.reply(404, "not found", "text/plain")
            return
        try:
            rid = json.loads(body.decode("utf-8")).get("id")
        except ValueError:
            rid = None
        with open(name, encoding="utf-8") as f:
            text = f.read()
        status = 200
        if text.startswith("HTTP "):
            first, _, text = text.partition("\n")
            status = int(first.split()[1])
        self.reply(status, text.replace("$ID", json.dumps(rid)), "application/json-rpc; charset=utf-8")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
