#!/usr/bin/env bash
# The Windows installer end to end under Wine, in a fresh prefix of its own (a new user's machine):
#   1. "setup.exe /S": the zip's files, byte for byte, plus uninstall.exe in
#      %LOCALAPPDATA%\Programs\Vorsel Plimm Autoclicker, the Start menu shortcut, the Apps & features
#      entry (name, version, publisher, icon, size, uninstall commands, folder);
#   2. the installed program started through the shortcut (probe.exe --installed): its default data
#      folder, the welcome box, F8 on and off in app.log;
#   3. "setup.exe /S" again over the installed copy: the same files, one entry;
#   4. an older version recorded in the entry: "setup.exe /S" replaces it; a newer one: it refuses
#      with status 4, nothing changed;
#   5. the program running (probe.exe --running-copy): setup and uninstall refuse with status 3,
#      nothing changed;
#   6. "uninstall.exe /S": status 0, and nothing of the program left but the data folder;
#   7. with the signed installer and zip of the same build given: the plain ones carry no signature;
#      every .exe and .dll of the signed zip, the signed installer, and its uninstall.exe and every
#      .exe and .dll it installs carry a signature that verifies against the given certificate; it
#      installs and uninstalls.
#   tests/win32e2e/installer.sh <setup.exe> <zip> <probe.exe> [<signed setup.exe> <signed zip> <certificate>]
# Needs an X server for Wine (DISPLAY). Prints one "ok"/"FAIL" line per check and a tally.
set -euo pipefail

[ $# -eq 3 ] || [ $# -eq 6 ] ||
  { echo "usage: $0 <setup.exe> <zip> <probe.exe> [<signed setup.exe> <signed zip> <certificate>]" >&2; exit 2; }
setup=$(readlink -f "$1")
zip=$(readlink -f "$2")
probe=$(readlink -f "$3")
signed_setup=${4:+$(readlink -f "$4")}
signed_zip=${5:+$(readlink -f "$5")}
certificate=${6:+$(readlink -f "$6")}
[ -n "${DISPLAY:-}" ] || { echo "installer.sh: Wine needs an X server: set DISPLAY" >&2; exit 2; }

. "$(cd "$(dirname "$0")" && pwd)/wine_env.sh"

work=$(mktemp -d /tmp/vp-win-installer.XXXXXX)
export WINEPREFIX="$work/prefix"
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$(cd "$(dirname "$0")" && pwd)/tally.sh"
run() { local rc=0; timeout 300 "$wine" "$@" >"$work/last.out" 2>&1 || rc=$?; echo "$rc"; }

version=$(basename "$zip" | sed -n 's/^VorselPlimmAutoclicker-\(.*\)-win64\.zip$/\1/p')
start=$(date +%s)
"$wine" wineboot -i >/dev/null 2>&1 || true
"$wineserver" -w
[ -f "$WINEPREFIX/system.reg" ] || { bad "a fresh Wine prefix"; echo "windows installer e2e: $passed passed, $failed failed"; exit 1; }
echo "a fresh Wine prefix in $(( $(date +%s) - start )) s"

profile=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
user=$(basename "$profile")
folder="$profile/AppData/Local/Programs/Vorsel Plimm Autoclicker"
win_folder="C:\\users\\$user\\AppData\\Local\\Programs\\Vorsel Plimm Autoclicker"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vorsel Plimm Autoclicker.lnk"
win_shortcut="C:\\users\\$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vorsel Plimm Autoclicker.lnk"
data="$profile/AppData/Roaming/VorselPlimmAutoClicker"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VorselPlimmAutoclicker'
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# reg_value NAME: the value of the entry, or nothing.
reg_value() {
  "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $1    REG_[A-Z_]*    //p"
}
# What the program owns on this machine, to compare before and after: the folder's files with their
# hashes, the shortcut and the entry.
state() {
  (cd "$folder" 2>/dev/null && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) || true
  [ -e "$shortcut" ] && sha256sum <"$shortcut" | sed 's/-$/shortcut/'
  "$wine" reg query "$key" 2>/dev/null | tr -d '\r' | LC_ALL=C sort
}
# The user's files outside the temporary folder (where Wine and NSIS keep their own).
user_files() {
  (cd "$profile" && find . -path ./Temp -prune -o -path ./AppData/Local/Temp -prune -o -print | LC_ALL=C sort)
}
# The zip's files, with their hashes, as they lie in the folder.
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
zip_root=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d | head -n1)
zip_files=$(cd "$zip_root" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
folder_files() { (cd "$folder" && find . -type f ! -name uninstall.exe -print0 | LC_ALL=C sort -z | xargs -0r sha256sum); }

before=$(user_files)

# The user's own rights, never an administrator prompt (and so never a program started elevated).
as_invoker() { wrestool -x -R -t24 "$1" 2>/dev/null | grep -q 'requestedExecutionLevel level="asInvoker"'; }
expect "setup.exe asks for the user's own rights (asInvoker)" as_invoker "$setup"

echo "--- silent install into the fresh prefix"
rc=$(run "$setup" /S)
expect "setup.exe /S ends with status 0" [ "$rc" = 0 ]
expect "the folder holds the zip's files, byte for byte" [ "$(folder_files 2>/dev/null)" = "$zip_files" ]
expect "and uninstall.exe, which asks for the user's own rights too" as_invoker "$folder/uninstall.exe"
expect "the Start menu shortcut" [ -f "$shortcut" ]
expect "entry: DisplayName" [ "$(reg_value DisplayName)" = "Vorsel Plimm Autoclicker" ]
expect "entry: DisplayVersion $version" [ "$(reg_value DisplayVersion)" = "$version" ]
expect "entry: Publisher" [ -n "$(reg_value Publisher)" ]
expect "entry: DisplayIcon is the program's icon" [ "$(reg_value DisplayIcon)" = "$win_folder\\autoclicker.exe,0" ]
expect "entry: InstallLocation" [ "$(reg_value InstallLocation)" = "$win_folder" ]
expect "entry: UninstallString" [ "$(reg_value UninstallString)" = "\"$win_folder\\uninstall.exe\"" ]
expect "entry: QuietUninstallString" [ "$(reg_value QuietUninstallString)" = "\"$win_folder\\uninstall.exe\" /S" ]
# Wine's own list of installed programs reads the entry as Apps & features does. Wine 8 prints
# it on standard output, Wine 10 on standard error.
listed() { "$wine" uninstaller --list 2>&1 | tr -d '\r' | grep -qxF 'VorselPlimmAutoclicker|||Vorsel Plimm Autoclicker'; }
expect "Wine's list of installed programs names it" listed
size_kb=$(( $(reg_value EstimatedSize) ))
actual_kb=$(find "$folder" -type f -printf '%s\n' | awk '{ n += $1 } END { printf "%d", (n + 1023) / 1024 }')
expect "entry: EstimatedSize ${size_kb} KB is the folder's size (${actual_kb} KB)" [ "$size_kb" = "$actual_kb" ]

echo "--- the installed program, started through its shortcut"
timeout 300 "$wine" "$probe" --installed "$win_shortcut" "$win_folder\\autoclicker.exe" 2>"$work/probe.err" |
  tr -d '\r' | tee "$work/probe-installed.out" || true
fold "$work/probe-installed.out" "probe (installed)"
expect "settings in the default data folder" [ -f "$data/config.json" ]
expect "app.log in the default data folder" [ -f "$data/logs/app.log" ]

echo "--- installed again over itself"
installed_state=$(state)
rc=$(run "$setup" /S)
expect "setup.exe /S over the installed copy ends with status 0" [ "$rc" = 0 ]
# The shortcut records the time of the file it points to, which was written anew.
expect "the same files and the same entry" [ "$(state | grep -v ' shortcut$')" = "$(grep -v ' shortcut$' <<<"$installed_state")" ]
expect "the shortcut is still there" [ -f "$shortcut" ]
entries=$("$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
          tr -d '\r' | grep -c 'DisplayName    REG_SZ    Vorsel Plimm Autoclicker$' || true)
expect "one entry in Apps & features" [ "$entries" = 1 ]

echo "--- an older version installed"
"$wine" reg add "$key" /v DisplayVersion /d 0.9.0 /f >/dev/null 2>&1
rc=$(run "$setup" /S)
expect "setup.exe /S over an older version ends with status 0" [ "$rc" = 0 ]
expect "the entry names this version again" [ "$(reg_value DisplayVersion)" = "$version" ]
expect "the same files" [ "$(folder_files)" = "$zip_files" ]

echo "--- a newer version installed"
"$wine" reg add "$key" /v DisplayVersion /d 99.0.0 /f >/dev/null 2>&1
newer_state=$(state)
rc=$(run "$setup" /S)
expect "setup.exe /S over a newer version ends with status 4" [ "$rc" = 4 ]
expect "and changes nothing" [ "$(state)" = "$newer_state" ]
"$wine" reg add "$key" /v DisplayVersion /d "$version" /f >/dev/null 2>&1

echo "--- the program running"
running_state=$(state)
timeout 300 "$wine" "$probe" --running-copy "$win_shortcut" "$win_folder\\autoclicker.exe" \
  "$(winpath "$setup")" "$win_folder\\uninstall.exe" 2>>"$work/probe.err" | tr -d '\r' |
  tee "$work/probe-running.out" || true
fold "$work/probe-running.out" "probe (running copy)"
expect "setup and uninstall changed nothing while it ran" [ "$(state)" = "$running_state" ]

echo "--- silent uninstall"
rc=$(run "$win_folder\\uninstall.exe" /S)
expect "uninstall.exe /S ends with status 0" [ "$rc" = 0 ]
expect "the shortcut is gone" [ ! -e "$shortcut" ]
no_entry() { ! "$wine" reg query "$key" >/dev/null 2>&1; }
expect "the entry is gone" no_entry
not_listed() { ! listed; }
expect "and so is the line in Wine's list of installed programs" not_listed
# uninstall.exe itself and the empty folder go a moment after it ended (uninstall.nsi).
for _ in $(seq 1 100); do [ -e "$folder" ] || break; sleep 0.1; done
expect "the folder is gone" [ ! -e "$folder" ]
expect "the settings and the log stay" test -f "$data/config.json" -a -f "$data/logs/app.log"
# The user's programs folder is Windows' own place for programs of one user, and stays.
left=$(diff <(echo "$before") <(user_files) | sed -n 's/^> //p' |
       grep -v -e '^\./AppData/Roaming/VorselPlimmAutoClicker' -e '^\./AppData/Local/Programs$' || true)
expect "nothing of the program is left but the data folder${left:+: $left}" [ -z "$left" ]

if [ -n "$signed_setup" ]; then
  echo "--- signing"
  verify() { osslsigncode verify -CAfile "$certificate" -in "$1" >/dev/null 2>&1; }
  signature() { osslsigncode extract-signature -in "$1" -out "$work/signature.der" >/dev/null 2>&1; }
  # pe_files DIR: the .exe and .dll files below DIR, NUL-separated.
  pe_files() { find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0; }
  signed=()
  while IFS= read -r -d '' f; do signature "$f" && signed+=("${f#"$zip_root"/}"); done < <(pe_files "$zip_root")
  signature "$setup" && signed+=("setup.exe")
  expect "without a certificate nothing is signed${signed[*]:+ (signed: ${signed[*]})}" [ ${#signed[@]} -eq 0 ]
  mkdir -p "$work/signed-zip"
  (cd "$work/signed-zip" && cmake -E tar xf "$signed_zip")
  unsigned=()
  while IFS= read -r -d '' f; do verify "$f" || unsigned+=("${f#"$work/signed-zip"/}"); done < <(pe_files "$work/signed-zip")
  expect "every .exe and .dll of the signed zip is signed${unsigned[*]:+ (not: ${unsigned[*]})}" [ ${#unsigned[@]} -eq 0 ]
  expect "the signed setup.exe carries a signature that verifies" verify "$signed_setup"
  rc=$(run "$signed_setup" /S)
  expect "the signed setup.exe /S ends with status 0" [ "$rc" = 0 ]
  expect "its uninstall.exe is signed" verify "$folder/uninstall.exe"
  unsigned=()
  while IFS= read -r -d '' f; do verify "$f" || unsigned+=("${f#"$folder"/}"); done < <(pe_files "$folder")
  expect "every installed .exe and .dll is signed${unsigned[*]:+ (not: ${unsigned[*]})}" [ ${#unsigned[@]} -eq 0 ]
  rc=$(run "$win_folder\\uninstall.exe" /S)
  expect "and it uninstalls with status 0" [ "$rc" = 0 ]
fi

if [ "$failed" -gt 0 ] && [ -s "$work/probe.err" ]; then tail -n 20 "$work/probe.err" | sed 's/^/  wine: /'; fi
echo "windows installer e2e: $passed passed, $failed failed ($(( $(date +%s) - start )) s)"
[ "$failed" -eq 0 ]
