#!/usr/bin/env bash
# A user without write rights on the program folder, as the wizard meets one: the flow on
# the real platform (rights_helper) run as nobody through setpriv against a folder that
# root owns. With pkexec (a stand-in that records its arguments) and the package's
# polkit action for the program file, the box names the folder and "Keine Berechtigung",
# offers the restart, and pkexec is started with the program file and the same
# arguments; without the action the box says whom to ask. The folder is unchanged.
#
#   rights_as_nobody.sh <rights_helper>
# Exit 77: cannot test here (needs root and setpriv).
set -euo pipefail
helper=$1

if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "SKIP: needs root and setpriv to act as nobody"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
install -d -m 755 "$work/bin" "$work/actions" "$work/Vellumark Pro"
install -d -m 1777 "$work/record"
install -m 755 "$helper" "$work/bin/update"
printf 'alte Version\n' > "$work/Vellumark Pro/vellumark"
program_dir="$work/Vellumark Pro"

cat > "$work/bin/pkexec" <<SCRIPT
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done > "$work/record/args.part"
printf 'DISPLAY=%s\nPPID=%s\n' "\$DISPLAY" "\$PPID" >> "$work/record/args.part"
mv "$work/record/args.part" "$work/record/args"
SCRIPT
chmod 755 "$work/bin/pkexec"
cat > "$work/actions/com.vellumark.update.policy" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<policyconfig>
  <action id="com.vellumark.update">
    <annotate key="org.freedesktop.policykit.exec.path">$work/bin/update</annotate>
    <annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>
  </action>
</policyconfig>
XML

# Every entry with its mode, owner, size and time; the folder itself by mode and owner
# (a probe that created and removed a name there changes its time).
snapshot() { (cd "$program_dir" && stat -c '%a %U' . && find . -mindepth 1 -printf '%p %m %u %s %T@\n' | sort); }
before=$(snapshot)

fail() {
  echo "FAIL: $*"
  echo "--- output"
  cat "$work/out" 2>/dev/null || true
  exit 1
}

as_nobody() {
  env -i PATH=/usr/bin:/bin DISPLAY=:42 RIGHTS_PKEXEC="$work/bin/pkexec" RIGHTS_ACTIONS="$work/actions" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$work/bin/update" -enableUpdate "$program_dir/vellumark" > "$work/out" 2>&1
}

refusal="Auto Update: Das Updateprogramm kann im Ordner \"$program_dir\" keine Dateien ändern. | Grund: Keine Berechtigung."

# --- elevation offered and taken ---------------------------------------------------
as_nobody || fail "the helper failed"
grep -qF "AutoUpdate: WARNUNG: Das Updateprogramm wurde ohne Administratorrechte gestartet." "$work/out" ||
  fail "the warning for a user who is no administrator is missing"
grep -qxF "$refusal | Mit Administratorrechten neu starten?" "$work/out" || fail "no box with the reason and the offer"
grep -qxF "window closed" "$work/out" || fail "the wizard did not end"
for _ in $(seq 50); do [ -f "$work/record/args" ] && break; sleep 0.1; done
[ -f "$work/record/args" ] || fail "pkexec was not started"
expected=$(printf '%s\n' "$work/bin/update" -enableUpdate "$program_dir/vellumark" "DISPLAY=:42")
recorded=$(head -n 4 "$work/record/args")
[ "$recorded" = "$expected" ] || fail "pkexec started as:
$recorded
expected:
$expected"
grep -qxF "PPID=1" "$work/record/args" && fail "pkexec's parent had gone"
[ "$(snapshot)" = "$before" ] || fail "the program folder changed"

# --- no action for this program: whom to ask -----------------------------------------
rm "$work/record/args" "$work/actions/com.vellumark.update.policy"
as_nobody || fail "the helper failed"
grep -qxF "$refusal | Bitte wenden Sie sich an Ihren Administrator: Er kann das Update ausführen oder Ihnen die Rechte für diesen Ordner geben." "$work/out" ||
  fail "no box that says whom to ask"
grep -q "neu starten" "$work/out" && fail "a restart was offered without the action"
sleep 0.3
[ -f "$work/record/args" ] && fail "pkexec was started without the action"
[ "$(snapshot)" = "$before" ] || fail "the program folder changed"

# --- root: the folder can be changed, the wizard goes on to ask the server ------------
env -i PATH=/usr/bin:/bin "$work/bin/update" -enableUpdate "$program_dir/vellumark" > "$work/out" 2>&1 ||
  fail "the helper failed as root"
grep -q "keine Dateien ändern" "$work/out" && fail "root was refused"
grep -qF "Die Updateinformationen konnten nicht geladen werden." "$work/out" || fail "root did not reach the server"
[ "$(snapshot)" = "$before" ] || fail "the program folder changed"
echo "PASS"
