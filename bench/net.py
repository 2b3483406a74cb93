#!/usr/bin/env python3
"""The installation's downloads over a slow, distant link: 25 ms each way at 100 Mbit/s
(bench/slow_link in front of the server), against an HTTP/1.1 server (update-server) and
an HTTP/2 one (nginx over TLS with a test CA made for the run). Beside the product: the
link's floor, curl sequential and curl --parallel. Run by `bench/run.py --network`; see
bench/README.md."""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

import netstats
from say import speaker

BENCH = Path(__file__).resolve().parent
# The workloads' sizes on this link (the loopback table's large file is 1 GiB).
LARGE_MIB = 100
PING_COUNT = 20


note, die = speaker("bench")


def wait_for(check, what, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if check():
                return
        except OSError:
            pass
        time.sleep(0.05)
    die(f"{what} did not come up")


class Link:
    """One slow_link process, fresh for each measured run: no connection of the run before
    is left in it, and what it relayed is this run's alone."""

    def __init__(self, binary, listen_port, target_port):
        self.process = subprocess.Popen(
            [binary, "--listen", f"127.0.0.1:{listen_port}", "--target", f"127.0.0.1:{target_port}",
             "--delay-ms", str(netstats.DELAY_MS), "--rate-mbit", str(netstats.RATE_MBIT)],
            stdout=subprocess.PIPE, text=True, preexec_fn=Link.before_the_others)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            die(f"slow_link did not start on port {listen_port}")
        self.port = int(line[1])

    @staticmethod
    def before_the_others():
        """The relay's wake-ups are the link's timing: where allowed (root), it runs ahead of
        the compilers a shared machine may be running; elsewhere at normal priority."""
        try:
            os.setpriority(os.PRIO_PROCESS, 0, -10)
        except OSError:
            pass

    def stop(self):
        """Ends the relay; what it relayed: up_bytes, down_bytes, connections."""
        self.process.terminate()
        out, _ = self.process.communicate(timeout=10)
        return json.loads(out.strip().splitlines()[-1])


class Servers:
    """update-server (HTTP/1.1) and nginx (HTTP/2 over TLS, a test CA made here), each on
    its own loopback port behind its slow_link port."""

    def __init__(self, bench, base_port):
        self.bench = bench
        self.h1_link, self.h1_port = base_port, base_port + 1
        self.h2_link, self.h2_port = base_port + 2, base_port + 3
        self.dir = bench.data / "net"
        self.dir.mkdir(parents=True, exist_ok=True)
        self.ca = self.dir / "ca.pem"
        self.process = None

    def url(self, protocol):
        return (f"http://127.0.0.1:{self.h1_link}" if protocol == "h1"
                else f"https://127.0.0.1:{self.h2_link}")

    def link_target(self, protocol):
        return (self.h1_link, self.h1_port) if protocol == "h1" else (self.h2_link, self.h2_port)

    def make_ca(self):
        """A throwaway CA and a certificate for 127.0.0.1 signed by it, new in every run."""
        d = self.dir
        for f in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem", "ca.srl"):
            (d / f).unlink(missing_ok=True)
        (d / "server.ext").write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                      "extendedKeyUsage=serverAuth\n")
        quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-keyout", d / "ca.key", "-out", self.ca,
                        "-days", "2", "-subj", "/CN=Vellumark bench test CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
        subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", d / "server.key", "-out", d / "server.csr", "-subj",
                        "/CN=127.0.0.1"], **quiet)
        subprocess.run(["openssl", "x509", "-req", "-in", d / "server.csr", "-CA", self.ca, "-CAkey",
                        d / "ca.key", "-CAcreateserial", "-out", d / "server.pem", "-days", "2",
                        "-extfile", d / "server.ext"], **quiet)

    def start(self, protocol, pub):
        for port in self.link_target(protocol):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    die(f"port {port} is in use; choose other ports with --net-port")
        self.log = self.dir / f"{protocol}-server.log"
        self.log.unlink(missing_ok=True)
        if protocol == "h1":
            self.process = subprocess.Popen(
                [self.bench.server_bin, "--listen", f"127.0.0.1:{self.h1_port}", pub],
                stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
            direct = f"http://127.0.0.1:{self.h1_port}"
        else:
            self.process = subprocess.Popen(["nginx", "-p", self.dir, "-c", self.nginx_conf(pub),
                                              "-e", self.dir / "nginx-error.log"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            direct = f"https://127.0.0.1:{self.h2_port}"
        info = direct + netstats.INFO_PATH

        def answers():
            r = subprocess.run(["curl", "-sf", "--cacert", self.ca, "-o", "/dev/null", info],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.process.poll() is not None:
                die(f"the {protocol} server ended (see {self.log} or {self.dir}/nginx-error.log)")
            return r.returncode == 0
        wait_for(answers, f"the {protocol} server on {direct}")

    def nginx_conf(self, pub):
        (self.dir / "nginx-tmp").mkdir(exist_ok=True)
        t = self.dir / "nginx-tmp"
        conf = self.dir / "nginx.conf"
        conf.write_text(f"""# The bench's HTTP/2 server, written by bench/net.py for one run.
daemon off;
worker_processes 1;
pid {self.dir}/nginx.pid;
error_log {self.dir}/nginx-error.log warn;
events {{ worker_connections 512; }}
http {{
  log_format bench '$connection $server_protocol $request_method $request_uri $status $body_bytes_sent';
  access_log {self.log} bench;
  client_body_temp_path {t}/body;
  proxy_temp_path {t}/proxy;
  fastcgi_temp_path {t}/fastcgi;
  uwsgi_temp_path {t}/uwsgi;
  scgi_temp_path {t}/scgi;
  default_type application/octet-stream;
  # One connection carries every file of an update, as with update-server.
  keepalive_requests 10000;
  keepalive_timeout 60s;
  server {{
    listen 127.0.0.1:{self.h2_port} ssl http2;
    ssl_certificate {self.dir}/server.pem;
    ssl_certificate_key {self.dir}/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root {pub};
    location = /update/update.php {{ default_type text/plain; }}
  }}
}}
""")
        return conf

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.process = None


def curl_config(info_url, info_file, work, path):
    """curl's config for the information request and every listed file, into
    <work>/new/<path below the program folder>."""
    lines = [f'url = "{info_url}"', f'output = "{work}/info"']
    in_files = False
    for line in info_file.read_text(errors="replace").splitlines():
        if line.startswith("["):
            in_files = line.startswith("[UpdateFiles]")
        elif in_files and "=" in line:
            piece = line.split("=", 1)[1].split(";")
            target = piece[1].removeprefix("%VELLUMARK_PATH%").replace("\\", "/")
            lines += [f'url = "{piece[0]}"', f'output = "{work}/new/{target}"']
    path.write_text("\n".join(lines) + "\n")
    return path


def folder_bytes(folder):
    return sum(f.stat().st_size for f in Path(folder).rglob("*") if f.is_file())


class NetBench:
    def __init__(self, bench, args):
        self.bench = bench
        self.args = args
        self.runs = args.runs or 1
        self.product = Path(args.net_product).resolve() if args.net_product else bench.install_bench
        self.servers = Servers(bench, args.net_port)
        self.notes = []
        self.record = {}

    def publish(self, workload, protocol):
        """The release of the workload published for the slow link's address of the
        server; the data itself is the loopback benchmark's (made once)."""
        folder = self.bench.prepare(workload)
        pub = folder / f"pub-net-{protocol}"
        url = self.servers.url(protocol)
        marker = folder / f"pub-net-{protocol}-for"
        if not marker.exists() or marker.read_text().strip() != url:
            shutil.rmtree(pub, ignore_errors=True)
            # Real library releases go out as patches against the installed ones.
            patches = ["--patch-from", folder / "old"] if workload == "libs" else []
            subprocess.run([self.bench.publish, "--version", "2.0.0.0", "--base-url", f"{url}/files",
                            *patches, folder / "release", pub], check=True, stdout=subprocess.DEVNULL)
            marker.write_text(url + "\n")
        return folder, pub

    # --- the link itself ----------------------------------------------------------------
    def check_link(self):
        """The relay's own round trip (a small echo, one connection) and what one curl
        connection gets through it: the link the table assumes."""
        echo = subprocess.Popen([sys.executable, "-c", ECHO_SERVER], stdout=subprocess.PIPE, text=True)
        port = int(echo.stdout.readline())
        link = Link(self.bench.slow_link, 0, port)
        start = time.monotonic()
        with socket.create_connection(("127.0.0.1", link.port)) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            s.sendall(b"?")
            s.recv(16)
            first = time.monotonic() - start
            rtts = []
            for _ in range(PING_COUNT):
                t = time.monotonic()
                s.sendall(b"!")
                s.recv(16)
                rtts.append((time.monotonic() - t) * 1000)
        link.stop()
        echo.wait()
        folder, pub = self.publish("large", "h1")
        self.servers.start("h1", pub)
        link = Link(self.bench.slow_link, self.servers.h1_link, self.servers.h1_port)
        url = f"{self.servers.url('h1')}/files/vellumark.dat"
        r = subprocess.run(["curl", "-sf", "-o", "/dev/null", "-w",
                            "%{time_starttransfer} %{time_total} %{size_download}", url],
                           capture_output=True, text=True, check=True)
        link.stop()
        self.servers.stop()
        start_s, total_s, size = (float(x) for x in r.stdout.split())
        rate = size / (total_s - start_s)
        self.link = {"rtt_ms_median": statistics.median(rtts), "rtt_ms_min": min(rtts),
                     "rtt_ms_max": max(rtts), "first_exchange_ms": first * 1000,
                     "curl_bytes_per_s": rate, "curl_first_byte_s": start_s, "curl_total_s": total_s}
        self.notes.append(
            f"link: round trip {self.link['rtt_ms_median']:.2f} ms (median of {PING_COUNT} on one "
            f"connection, {min(rtts):.2f}–{max(rtts):.2f}), first exchange on a new connection "
            f"{first * 1000:.1f} ms (handshake + exchange, 100 expected); curl -o /dev/null of "
            f"{size / 2**20:.0f} MiB over one connection: {rate / 1e6:.2f} MB/s after the first "
            f"byte ({rate / netstats.RATE_BYTES_PER_S * 100:.1f} % of {netstats.RATE_MBIT} Mbit/s), "
            f"first byte after {start_s * 1000:.0f} ms, {total_s:.2f} s in all")
        note(self.notes[-1])

    # --- one run of a client ------------------------------------------------------------
    def run_curl(self, protocol, folder, pub, parallel=0):
        """curl fetching the information and every file, one after the other, or with
        --parallel up to that many at once (over HTTP/2 as streams of one connection)."""
        work = self.bench.tmpd / "net-curl"
        shutil.rmtree(work, ignore_errors=True)
        config = curl_config(self.servers.url(protocol) + netstats.INFO_PATH, pub / "update/update.php",
                             work, self.bench.data / "net-curl.cfg")
        # --fail-early: curl's exit code is otherwise that of the last transfer alone.
        command = ["curl", "--no-progress-meter", "--fail", "--fail-early", "--create-dirs",
                   "--cacert", self.servers.ca, "--config", config]
        if parallel:
            command += ["--parallel", "--parallel-max", str(parallel)]
        link = Link(self.bench.slow_link, *self.servers.link_target(protocol))
        start = time.monotonic()
        r = subprocess.run(command, capture_output=True, text=True)
        wall = time.monotonic() - start
        relayed = link.stop()
        if r.returncode != 0:
            sys.stderr.write(r.stderr)
            die(f"curl failed ({' '.join(map(str, command))})")
        got = folder_bytes(work / "new")
        if got != folder_bytes(folder / "release"):
            die(f"curl fetched {got} bytes, the release has {folder_bytes(folder / 'release')}")
        shutil.rmtree(work)
        return wall, relayed

    def run_product(self, protocol, folder, files):
        b = self.bench
        b.fresh_program(folder)
        command = [self.product, "--server", self.servers.url(protocol), "--program-file",
                   folder / "prog/vellumark", "--expect-files", str(files), "--ca-file", self.servers.ca]
        link = Link(b.slow_link, *self.servers.link_target(protocol))
        start = time.monotonic()
        r = subprocess.run(command, env={**os.environ, "TMPDIR": str(b.tmpd)}, capture_output=True,
                           text=True)
        wall = time.monotonic() - start
        relayed = link.stop()
        if r.returncode != 0:
            sys.stderr.write(r.stderr)
            die(f"the product failed over {protocol}")
        b.check_installed(folder, f"product over {protocol}")
        result = json.loads(r.stdout)
        # As in the loopback table: up to the success page; the old files' deletion
        # after it is not waited for by the user.
        return wall - result["after_page_s"], relayed

    # --- the table ----------------------------------------------------------------------
    def measure(self, protocol, workload):
        folder, pub = self.publish(workload, protocol)
        files = sum(len(f) for _, _, f in os.walk(folder / "release"))
        key = self.bench.key(workload)
        info_bytes = (pub / "update/update.php").stat().st_size
        release = self.bench.release_bytes(workload)
        floor = netstats.floor_s(protocol, release + info_bytes)
        rows = [netstats.floor_row(protocol, key, floor, release + info_bytes)]
        self.servers.start(protocol, pub)
        clients = [("curl sequential", "curl", lambda: self.run_curl(protocol, folder, pub)),
                   ("curl --parallel 8", "curl", lambda: self.run_curl(protocol, folder, pub, 8))]
        if protocol == "h2":
            # Multiplexed, the streams cost no connection: as many as nginx allows at once
            # (128) rather than the 8 connections an HTTP/1.1 client would open.
            clients.append(("curl --parallel 100", "curl",
                            lambda: self.run_curl(protocol, folder, pub, 100)))
        clients.append(("product", "product", lambda: self.run_product(protocol, folder, files)))
        clients = [c for c in clients if c[1] in self.args.net_clients.split()]
        try:
            for client, _, run in clients:
                times, relays = [], []
                for i in range(self.runs):
                    wall, relayed = run()
                    times.append(wall)
                    relays.append(relayed)
                    self.notes.append(
                        f"{protocol} {key} {client} run {i + 1}: {wall:.2f} s ({wall / floor:.2f}× "
                        f"the floor {floor:.2f} s), {relayed['down_bytes']:,} bytes down, "
                        f"{relayed['up_bytes']:,} up, {relayed['connections']} connection(s), "
                        f"{relayed['closed_by_server']} closed by the server first, "
                        f"{relayed['resets']} reset")
                    note(self.notes[-1])
                rows.append(netstats.client_row(protocol, key, workload, client, times, relays, floor))
                if workload == "libs" and client == "product":
                    share = rows[-1]["down_mb"] * 1e6 / release
                    rows[-1]["target"] = (f"{share:.1%} of the release down, <= 10 %: "
                                          f"{'yes' if share <= 0.10 else 'no'}")
                self.record.setdefault(f"{protocol} {key}", {})[client] = {"wall_s": times, "relayed": relays}
        finally:
            self.servers.stop()
        return rows

    def run(self):
        for tool in ("nginx", "openssl", "curl"):
            if not shutil.which(tool):
                die(f"{tool} is needed (bash tools/setup.sh bench)")
        self.servers.make_ca()
        self.check_link()
        rows = []
        for protocol in self.args.net_servers.split():
            for workload in self.args.workloads:
                rows += self.measure(protocol, workload)
        return rows


# A one-connection echo server in a process of its own, for the link's round trip.
ECHO_SERVER = r"""
import socket
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
connection, _ = server.accept()
connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
while True:
    data = connection.recv(65536)
    if not data:
        break
    connection.sendall(data)
"""


def run(bench, args, machine_line, quiet_state):
    """The network table for run.py's --network: prints it and writes it beside the
    loopback table's files in $BENCH_DATA."""
    net = NetBench(bench, args)
    start_state = quiet_state()
    try:
        rows = net.run()
    finally:
        net.servers.stop()
    end_state = quiet_state()
    lines = ["", machine_line(bench.data),
             f"Link: bench/slow_link, {netstats.DELAY_MS} ms each way, {netstats.RATE_MBIT} Mbit/s per "
             f"direction shared by all connections. Product: {net.product}.",
             f"{'Medians of ' + str(net.runs) + ' runs' if net.runs > 1 else 'One run'} per client. "
             f"At start: {start_state}; at end: {end_state}.", "", netstats.render_table(rows), "",
             "floor = the release and the update information at the link's rate + the round trips "
             "no client avoids (connect, TLS 1.3 for https, the information request, the first file "
             "request).", ""] + [f"  {n}" for n in net.notes]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    (bench.data / "net-last-table.txt").write_text(text)
    (bench.data / "net-last-run.json").write_text(json.dumps(
        {"machine": machine_line(bench.data), "link": net.link, "start": start_state, "end": end_state,
         "product": str(net.product), "rows": rows, "runs": net.record}, indent=2) + "\n")
    return 0
