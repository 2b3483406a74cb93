#!/usr/bin/env bash
# Answers per version and rollout in steps, served by a real nginx: four answers (the web
# page for very old wizards, 1.2 as a stepping stone, 1.3, and 1.4 rolled out to 10 %)
# published into one content-addressed folder, the maps written by
# `update-publish --rollout`, and the shipped vellumark-update-rollout.conf. The wizard's
# request as it is (fnc, localVersion, branding) from 1,000 loopback source addresses.
#
#   nginx_rollout_test.sh <build folder> <source folder>
#
# Exit code 77 (skipped) where nginx or python3 is missing.
set -euo pipefail

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
publish=$build/tools/update-publish
nginx=/usr/sbin/nginx

for tool in "$nginx" python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

source "$source/tests/lib/script-setup.sh"
make_test_tmp vel-rollout
fail_logs() { dump_log "nginx error log" "$tmp/nginx/error.log"; }

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/files"

# The releases, one after the other into one folder; each answer kept as it was written.
mkdir -p "$tmp/answers" "$tmp/nginx"
for version in 1.2.0.0 1.3.0.0 1.4.0.0; do
  mkdir -p "$tmp/release-$version/data"
  echo "Vellumark $version" >"$tmp/release-$version/Vellumark"
  echo "shared by every release" >"$tmp/release-$version/data/shared.txt"
  "$publish" --version "$version" --base-url "$base" --content-addressed \
    "$tmp/release-$version" "$tmp/published" >/dev/null || fail "publishing $version failed"
  cp "$tmp/published/update/update.php" "$tmp/answers/$version.php"
done
"$publish" --version 2.0.0.0 --website https://example.com/download "$tmp/web" >/dev/null || fail "publishing the web page failed"
cp "$tmp/web/update/update.php" "$tmp/answers/web.php"

cat >"$tmp/rollout.ini" <<'INI'
# Which wizard gets which answer.
[Answers]
web = answers/web.php
stone = answers/1.2.0.0.php
current = answers/1.3.0.0.php
new = answers/1.4.0.0.php

[Versions]
below 1.0.0.0 = web
below 1.2.0.0 = stone
others = current

[Rollout]
current = new 10%
INI
"$publish" --rollout "$tmp/rollout.ini" --nginx-config "$tmp/nginx/answers.conf" "$tmp/published" >/dev/null ||
  fail "update-publish --rollout failed"

write_nginx_conf "$tmp/nginx" <<CONF
  access_log off;
  include $tmp/nginx/answers.conf;
  server {
    listen 127.0.0.1:$port;
    root $tmp/published;
    include $source/tools/server/nginx/vellumark-update-rollout.conf;
  }
CONF
start_loopback_nginx "$nginx" "$tmp/nginx" "$port"

python3 - "$port" <<'PY' || fail "the answers are not the description's"
import http.client, sys, time

port = int(sys.argv[1])

def ask(version, source="127.0.0.1"):
    for attempt in range(100):
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, source_address=(source, 0), timeout=10)
            c.request("GET", "/update/update.php?fnc=getUpdateInformation&localVersion=%s&branding=" % version)
            r = c.getresponse()
            body = r.read().decode()
            c.close()
            assert r.status == 200, (version, source, r.status, body)
            assert r.getheader("Cache-Control") == "no-cache", r.getheader("Cache-Control")
            return next(l.split("=", 1)[1] for l in body.splitlines() if l.startswith("CurrentVersion="))
        except ConnectionRefusedError:
            time.sleep(0.05)
    raise SystemExit("nginx does not answer")

# By version, compared number by number.
fixed = {"0.9.0.0": "2.0.0.0", "0.65535.0.0": "2.0.0.0", "1.0.0.0": "1.2.0.0", "1.1.0.0": "1.2.0.0",
         "1.1.65535.65535": "1.2.0.0", "1.1": "1.3.0.0", "x": "1.3.0.0"}
for version, want in fixed.items():
    got = ask(version)
    assert got == want, "localVersion=%s got %s, not %s" % (version, got, want)
for version in ("1.2.0.0", "1.3.0.0", "1.10.0.0", "2.0.0.0"):
    got = ask(version)
    assert got in ("1.3.0.0", "1.4.0.0"), "localVersion=%s got %s" % (version, got)

# The rollout: 1,000 addresses, each asked twice; 10 % +- 5 points get 1.4.
addresses = ["127.%d.%d.%d" % (1 + i // 40000, (i // 200) % 200 + 1, i % 200 + 1) for i in range(1000)]
new = 0
for a in addresses:
    first = ask("1.3.0.0", a)
    assert ask("1.3.0.0", a) == first, "%s got two answers" % a
    assert first in ("1.3.0.0", "1.4.0.0"), first
    new += first == "1.4.0.0"
share = new / len(addresses) * 100
print("rollout: %d of %d addresses (%.1f %%) get 1.4.0.0" % (new, len(addresses), share))
assert 5 <= share <= 15, "share %.1f %% is not 10 %% +- 5" % share
# The stepping stone is not rolled out.
for a in addresses[:100]:
    assert ask("1.1.0.0", a) == "1.2.0.0"
PY

# Every answer's files are there, shared files once.
for answer in "$tmp"/answers/1.*.php; do
  while IFS= read -r url; do
    [ -f "$tmp/published/files/${url##*/}" ] || fail "${url##*/} of $answer is not published"
  done < <(sed -n 's/^[0-9]*=\([^;]*\);.*/\1/p' "$answer")
done
[ "$(ls "$tmp/published/files" | wc -l)" = 4 ] || fail "expected 4 stored files (3 programs, 1 shared)"
echo "PASS: answers per version and a 10 % rollout through nginx"
