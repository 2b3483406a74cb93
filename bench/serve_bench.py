#!/usr/bin/env python3
"""Serving the update information to many wizards: nginx against update-server.

500 concurrent clients (h2load) ask for the update information, the request the wizard
sends, first from nginx with the shipped locations (HTTP/1.1, and HTTP/2 over TLS), then
from update-server (HTTP/1.1), in one run: requests per second and latency percentiles
side by side. Then update-server with 8 slow clients holding connections (a byte every
4 s): how long a normal client waits for its answer.

    python3 bench/serve_bench.py [--clients 500] [--requests 50000] [--build-dir build-bench]

Needs nginx, h2load (Debian nghttp2-client), openssl and update-server/update-publish
built in the build folder (`cmake --build build-bench --target update-server update-publish`).
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
INFO = "/update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding="


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, what):
    for _ in range(200):
        if proc.poll() is not None:
            sys.exit(f"{what} ended at start")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"{what} does not accept connections")


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    k = min(len(sorted_values) - 1, max(0, int(round(p / 100 * len(sorted_values) + 0.5)) - 1))
    return sorted_values[k]


def h2load(url, clients, requests, h1, log, extra=()):
    """Runs h2load; returns (requests/s, sorted latencies in ms, failed count, its output)."""
    Path(log).unlink(missing_ok=True)  # h2load appends
    args = ["h2load", "-c", str(clients), "-n", str(requests), "-t", "2", f"--log-file={log}", *extra, url]
    if h1:
        args.insert(1, "--h1")
    out = subprocess.run(args, capture_output=True, text=True, timeout=600).stdout
    rps = float("nan")
    failed = 0
    for line in out.splitlines():
        if line.startswith("finished in"):
            rps = float(line.split(",")[1].split()[0])
        if line.startswith("requests:"):
            counts = {kind: int(n) for n, kind in (part.split()[:2] for part in line[9:].split(","))}
            failed = counts["failed"]  # errors and timeouts included
    latencies = []
    with open(log) as f:
        for row in f:
            parts = row.split()
            if len(parts) >= 3 and parts[1] == "200":
                latencies.append(int(parts[2]) / 1000.0)
    latencies.sort()
    return rps, latencies, failed, out


def trickle(port, count):
    """count connections that send the request one byte at a time (a byte every 4 s)."""
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.send(b"G")
        socks.append(s)
    return socks


def timed_get(port):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(f"GET {INFO} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    assert data.startswith(b"HTTP/1.1 200"), data[:80]
    return (time.monotonic() - start) * 1000


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--clients", type=int, default=500, help="concurrent clients (default 500)")
    p.add_argument("--requests", type=int, default=50000, help="requests per server (default 50000)")
    p.add_argument("--build-dir", type=Path, default=ROOT / "build-bench")
    p.add_argument("--slow", type=int, default=8, help="slow clients held against update-server (default 8)")
    a = p.parse_args()
    for tool in ("nginx", "h2load", "openssl"):
        if not shutil.which(tool) and not Path("/usr/sbin/" + tool).exists():
            sys.exit(f"{tool} is missing (tools/setup.sh bench)")
    server = a.build_dir / "tools/update-server"
    publish = a.build_dir / "tools/update-publish"
    tmp = Path(tempfile.mkdtemp(prefix="vel-serve-bench-"))
    tmp.chmod(0o755)  # nginx's workers run as another user when started as root
    procs = []
    try:
        (tmp / "release").mkdir()
        (tmp / "release/Vellumark").write_bytes(os.urandom(4096))
        (tmp / "release/readme.txt").write_text("readme\n")
        subprocess.run([publish, "--version", "1.4.0.2", "--content-addressed", tmp / "release", tmp / "published"],
                       check=True, capture_output=True)
        (tmp / "nginx/tmp").mkdir(parents=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", tmp / "key.pem", "-out", tmp / "cert.pem", "-days", "1",
                        "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        http_port, https_port, server_port = free_port(), free_port(), free_port()
        n = tmp / "nginx"
        (n / "nginx.conf").write_text(f"""
daemon off; master_process on; worker_processes 2; pid {n}/nginx.pid; error_log {n}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {n}/tmp; proxy_temp_path {n}/tmp; fastcgi_temp_path {n}/tmp;
  uwsgi_temp_path {n}/tmp; scgi_temp_path {n}/tmp;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{http_port} backlog=4096;
    listen 127.0.0.1:{https_port} ssl http2 backlog=4096;
    ssl_certificate {tmp}/cert.pem; ssl_certificate_key {tmp}/key.pem;
    root {tmp}/published;
    include {ROOT}/tools/server/nginx/vellumark-update.conf;
  }}
}}
""")
        nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", n, "-c", n / "nginx.conf"])
        procs.append(nginx)
        wait_port(http_port, nginx, "nginx")
        us = subprocess.Popen([server, "--listen", f"127.0.0.1:{server_port}", tmp / "published"],
                              stdout=subprocess.DEVNULL)
        procs.append(us)
        wait_port(server_port, us, "update-server")

        rows = []
        for name, url, h1 in (("nginx, HTTP/1.1", f"http://127.0.0.1:{http_port}{INFO}", True),
                              ("nginx, HTTP/2 over TLS", f"https://127.0.0.1:{https_port}{INFO}", False),
                              ("update-server, HTTP/1.1", f"http://127.0.0.1:{server_port}{INFO}", True)):
            rps, lat, failed, out = h2load(url, a.clients, a.requests, h1, tmp / "h2load.log")
            if not lat or failed:
                print(out, file=sys.stderr)
                print(Path(tmp / "h2load.log").read_text()[:300], file=sys.stderr)
            rows.append((name, rps, percentile(lat, 50), percentile(lat, 99), lat[-1] if lat else float("nan"),
                         len(lat), failed))

        print(f"\n{a.clients} concurrent clients, {a.requests} update-information requests per server "
              f"(h2load, 2 threads, loopback):\n")
        print(f"| server | requests/s | p50 ms | p99 ms | max ms | answered | failed |")  # latencies of the answered
        print(f"|---|---:|---:|---:|---:|---:|---:|")
        for name, rps, p50, p99, mx, ok, failed in rows:
            print(f"| {name} | {rps:,.0f} | {p50:.1f} | {p99:.1f} | {mx:.1f} | {ok:,} | {failed:,} |")

        # update-server with slow clients holding connections.
        quiet = sorted(timed_get(server_port) for _ in range(20))
        socks = trickle(server_port, a.slow)
        time.sleep(4)
        for s in socks:
            s.send(b"E")
        held = sorted(timed_get(server_port) for _ in range(20))
        open_after = 0
        for s in socks:
            s.setblocking(False)
            try:
                open_after += s.recv(1) != b""
            except BlockingIOError:
                open_after += 1
            s.close()
        print(f"\nupdate-server, one normal client, 20 requests each: quiet median {statistics.median(quiet):.1f} ms, "
              f"max {quiet[-1]:.1f} ms; with {a.slow} slow clients holding connections ({open_after} still open) "
              f"median {statistics.median(held):.1f} ms, max {held[-1]:.1f} ms")
    finally:
        for proc in procs:
            proc.terminate()
            proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
