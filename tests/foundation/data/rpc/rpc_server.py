#!/usr/bin/python3
"""A JSON-RPC 2.0 test server: answers POST requests by the path, as the tests need.

Prints its port on the first line of standard output and serves until stdin closes.

  /echo          the result holds the request as parsed here and its content type
  /wrong-id      answers with another id
  /version       answers with "jsonrpc" from the query (?v=1.0)
  /error         answers with an error object (?code=..&message=..)
  /scalar-error  answers with "error" as a plain text
  /no-result     answers without "result"
  /empty         an empty body
  /html          an HTML page with the status from the query (?status=500)
  /slow          waits ?ms= milliseconds, then echoes
  /redirect      answers with the status from the query (?status=307) and a Location
                 header naming /echo
  /large         ?bytes=N of text that is no JSON; with &length=0 without a
                 Content-Length header (the body ends when the connection closes)
  /trickle       a JSON-RPC answer, one byte every ?ms= milliseconds
GET /last returns the body of the last POST; GET /echo-count the number of POSTs to /echo.
"""
import http.server
import json
import sys
import threading
import time
import urllib.parse

last_body = b""
echo_count = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json-rpc; charset=utf-8"):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/last":
            self.reply(200, last_body, "application/octet-stream")
        elif self.path == "/echo-count":
            self.reply(200, str(echo_count), "text/plain")
        else:
            self.reply(404, "not found", "text/plain")

    def do_POST(self):
        global last_body, echo_count
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        last_body = body
        url = urllib.parse.urlparse(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        route = url.path
        try:
            request = json.loads(body.decode("utf-8"))
        except ValueError:
            request = None
        rid = request.get("id") if isinstance(request, dict) else None

        if route == "/large":
            data = b"x" * int(query.get("bytes", "0"))
            self.send_response(200)
            self.send_header("Content-Type", "application/json-rpc; charset=utf-8")
            if query.get("length", "1") != "0":
                self.send_header("Content-Length", str(len(data)))
            else:
                self.close_connection = True
            self.end_headers()
            try:
                self.wfile.write(data)
            except OSError:
                pass  # the client stopped reading
            return
        if route == "/trickle":
            data = json.dumps({"jsonrpc": "2.0", "id": rid, "result": "x" * 200}).encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "application/json-rpc; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(int(query.get("ms", "100")) / 1000.0)
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
        if route == "/slow":
            time.sleep(int(query.get("ms", "1000")) / 1000.0)
            route = "/echo"
        if route == "/redirect":
            data = b"moved"
            self.send_response(int(query.get("status", "307")))
            self.send_header("Location", "/echo")
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if route == "/echo":
            echo_count += 1
            answer = {"jsonrpc": "2.0", "id": rid,
                      "result": {"request": request, "content_type": self.headers.get("Content-Type")}}
        elif route == "/wrong-id":
            answer = {"jsonrpc": "2.0", "id": (rid or 0) + 1, "result": True}
        elif route == "/version":
            answer = {"jsonrpc": query.get("v", "1.0"), "id": rid, "result": True}
        elif route == "/error":
            answer = {"jsonrpc": "2.0", "id": rid,
                      "error": {"code": int(query.get("code", "0")), "message": query.get("message", "")}}
        elif route == "/scalar-error":
            answer = {"jsonrpc": "2.0", "id": rid, "error": "kaputt"}
        elif route == "/no-result":
            answer = {"jsonrpc": "2.0", "id": rid}
        elif route == "/empty":
            self.reply(200, b"")
            return
        elif route == "/html":
            self.reply(int(query.get("status", "200")),
                       "<html><body><h1>Fehler</h1></body></html>", "text/html; charset=utf-8")
            return
        else:
            self.reply(404, "not found", "text/plain")
            return
        self.reply(200, json.dumps(answer, ensure_ascii=False))


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
