# shellcheck shell=bash disable=SC2034  # server_pid and server_host are read by the caller
# Sourced by the Windows end-to-end tests that need a download still under way.
# Serves the published folder like update-server, but big.bin only 8 KB at a time with
# pauses, and without validators (so no partial download is kept for a later run).
#   start_trickle_server <published folder> <log file> <folder for the port file>
# Sets server_pid and server_host.
start_trickle_server() {
  python3 - "$1" "$3/port" >"$2" 2>&1 <<'PY' &
import http.server, os, sys, time
root, port_file = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args): pass
    def do_GET(self):
        path = self.path.split("?")[0]
        name = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if not name.startswith(root + "/") or not os.path.isfile(name):
            print("GET %s 404" % path, flush=True)
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
            return
        data = open(name, "rb").read()
        print("GET %s 200 %d" % (path, len(data)), flush=True)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        step = 8192 if name.endswith("big.bin") else len(data) or 1
        try:
            for at in range(0, len(data), step):
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                if step == 8192: time.sleep(0.05)
        except OSError:
            print("GET %s cut" % path, flush=True)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
open(port_file, "w").write(str(server.server_address[1]))
server.serve_forever()
PY
  server_pid=$!
  local _
  for _ in $(seq 50); do
    [ -s "$3/port" ] && { server_host=127.0.0.1:$(cat "$3/port"); return 0; }
    sleep 0.1
  done
  return 1
}
