#!/usr/bin/env python3
"""A loopback HTTP server that sends files no faster than a given rate, so a download
lasts long enough to be watched.

    trickle-server.py <folder> <bytes per second>

Serves <folder> on 127.0.0.1 at a port of its own. Its first line on standard output,
"trickle-server: serving <folder> at http://127.0.0.1:<port>/", says where; every
request is logged on standard error.
"""
import http.server
import os
import sys
import time


def main() -> None:
    folder, rate = sys.argv[1], int(sys.argv[2])
    chunk = max(1, min(64 * 1024, rate // 20))

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def copyfile(self, source, outputfile):
            started = time.monotonic()
            sent = 0
            while True:
                data = source.read(chunk)
                if not data:
                    return
                outputfile.write(data)
                sent += len(data)
                ahead = sent / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"trickle-server: serving {os.path.abspath(folder)} at "
          f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
