#!/usr/bin/env bash
# Makes the .deb from the built tree, unpacks it into a temporary root with
# dpkg-deb -x and checks what a counter gets: the programs run from there
# with nothing of the build tree (qmrctl --help; the client shows its window
# offscreen and ends on SIGTERM), the dependencies cover every library they
# link and everything the client loads at run time, the autostart entry is
# valid and starts the launcher, and the launcher hands the client the
# user's own data root.
#
# Usage: check-package.sh BUILD_DIR PACKAGE_LIST PREFIX
set -uo pipefail
build=$1
package_list=$2
prefix=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
fatal() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fatal "cpack could not make the package"
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fatal "cpack made ${#debs[@]} .deb files, not one: $(ls "$work/out")"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

root=$work/root
dpkg-deb -x "$deb" "$root" || fatal "dpkg-deb -x could not unpack $deb"
dpkg-deb -e "$deb" "$work/control" || fatal "dpkg-deb -e could not read the control files of $deb"

# --- the programs ---------------------------------------------------------
for exe in QMRClient qmrctl qmrclient-session; do
  [ -x "$root$prefix/bin/$exe" ] || fail "$prefix/bin/$exe is missing or not executable"
done
for exe in QMRClient qmrctl; do
  file=$root$prefix/bin/$exe
  [ -f "$file" ] || continue
  # A search path left from the build would point into the build tree.
  if readelf -d "$file" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "$exe keeps a library search path: $(readelf -d "$file" | grep -E 'R(UN)?PATH')"
  fi
  if readelf -S "$file" | grep -q '\.debug_info'; then
    fail "$exe is not stripped"
  fi
done

# qmrctl runs from the unpacked root, with an empty data root beside it.
mkdir -p "$work/home"
if help=$(QMR_HOME="$work/home" "$root$prefix/bin/qmrctl" --help 2>&1); then
  grep -q -- '--home DIR' <<<"$help" || fail "qmrctl --help printed no usage: $help"
else
  fail "qmrctl --help from the unpacked root exited $?: $help"
fi

# The client starts from the unpacked root (offscreen, an empty data root, no
# camera and nobody at the device manager's port) and ends on SIGTERM.
client_home=$work/client
mkdir -p "$client_home"
QT_QPA_PLATFORM=offscreen QMR_HOME=$client_home XDG_CACHE_HOME=$work/cache QMR_CAMERA=file:$work/no-camera.avi \
  QMR_DEVMGR_PORT=1 "$root$prefix/bin/QMRClient" >"$work/client.out" 2>&1 &
client_pid=$!
client_log() { cat "$client_home"/Logs/*/QMRClient.log 2>/dev/null; }
shown=no
for _ in $(seq 1200); do # up to 120 s: a loaded machine
  if client_log | grep -q '窗体显示'; then
    shown=yes
    break
  fi
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$shown" = yes ]; then
  kill -TERM "$client_pid"
  wait "$client_pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "the packaged client exited $rc on SIGTERM"
  client_log | grep -q 'Log End' || fail "the packaged client did not close its log"
else
  kill -KILL "$client_pid" 2>/dev/null
  wait "$client_pid" 2>/dev/null
  fail "the packaged client did not show its window: $(cat "$work/client.out"; client_log)"
fi

# --- the dependencies -----------------------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The names alone, alternatives included: "a (>= 1), b | c" -> a b c.
mapfile -t depends_names < <(tr ',|' '\n\n' <<<"$depends" | awk 'NF { print $1 }')
depends_on() {
  local name
  for name in "${depends_names[@]}"; do
    [ "$name" = "$1" ] && return 0
  done
  return 1
}
for name in "${depends_names[@]}"; do
  case $name in
    *-dev) fail "the package depends on a development package: $name" ;;
  esac
done
mapfile -t run_packages < <(sed -e 's/#.*//' "$package_list" | awk 'NF && $2 == "run" { print $1 }')
[ ${#run_packages[@]} -gt 0 ] || fail "no run-time package read from $package_list"
for name in "${run_packages[@]}"; do
  depends_on "$name" || fail "the package does not depend on $name"
done
# Every library a program links comes from a package it depends on.
owner_of() {
  local path=$1 alt
  case $path in
    /usr/*) alt=${path#/usr} ;;
    *) alt=/usr$path ;;
  esac
  dpkg -S "$path" 2>/dev/null || dpkg -S "$alt" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null
}
for exe in QMRClient qmrctl; do
  file=$root$prefix/bin/$exe
  [ -f "$file" ] || continue
  libs=$(ldd "$file")
  if grep -q 'not found' <<<"$libs"; then
    fail "$exe links libraries this machine does not have: $(grep 'not found' <<<"$libs")"
  fi
  while read -r lib; do
    # "name => path (address)", or for the dynamic loader "path (address)".
    path=$(awk -v lib="$lib" '$1 == lib && $2 == "=>" { print $3 }
                              $2 != "=>" && substr($1, length($1) - length(lib)) == "/" lib { print $1 }' <<<"$libs")
    [ -n "$path" ] || { fail "$exe: ldd did not resolve $lib"; continue; }
    owner=$(owner_of "$path" | head -n1 | cut -d: -f1)
    [ -n "$owner" ] || { fail "$exe: no Debian package owns $path ($lib)"; continue; }
    depends_on "$owner" || fail "$exe links $lib of $owner, which the package does not depend on"
  done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done

# --- the autostart entry --------------------------------------------------
desktop=$root/etc/xdg/autostart/qmrclient.desktop
if [ -f "$desktop" ]; then
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
  else
    fail "desktop-file-validate is not installed (scripts/setup installs desktop-file-utils)"
  fi
  mapfile -t execs < <(sed -n 's/^Exec=//p' "$desktop")
  if [ ${#execs[@]} -ne 1 ]; then
    fail "the autostart entry has ${#execs[@]} Exec lines"
  else
    program=${execs[0]%% *}
    [ "$program" = "$prefix/bin/qmrclient-session" ] || fail "the autostart entry starts $program, not the launcher"
    [ -x "$root$program" ] || fail "the autostart entry starts $program, which the package does not hold"
  fi
  grep -qx 'Type=Application' "$desktop" || fail "the autostart entry is not of Type=Application"
  if grep -qE '^(Hidden=true|X-GNOME-Autostart-enabled=false)' "$desktop"; then
    fail "the autostart entry is switched off"
  fi
else
  fail "the package holds no /etc/xdg/autostart/qmrclient.desktop"
fi
grep -qx '/etc/xdg/autostart/qmrclient.desktop' "$work/control/conffiles" 2>/dev/null ||
  fail "the autostart entry is not a configuration file of the package"

# --- the launcher ---------------------------------------------------------
# The packaged launcher beside a stand-in client that reports what it got.
launcher=$root$prefix/bin/qmrclient-session
if [ -x "$launcher" ]; then
  mkdir -p "$work/launch/bin" "$work/launch/link"
  cp "$launcher" "$work/launch/bin/qmrclient-session"
  cat >"$work/launch/bin/QMRClient" <<'STUB'
#!/bin/sh
printf 'QMR_HOME=%s\n' "$QMR_HOME"
[ -d "$QMR_HOME" ] && echo "made"
for a in "$@"; do printf 'arg=%s\n' "$a"; done
STUB
  chmod +x "$work/launch/bin/QMRClient"
  ln -s "$work/launch/bin/qmrclient-session" "$work/launch/link/qmrclient"
  # how it is called | HOME | XDG_DATA_HOME | the data root the client must get
  while IFS='|' read -r how home xdg expected; do
    mkdir -p "$work/$home"
    if [ -n "$xdg" ]; then
      got=$(env -i PATH="$PATH" HOME="$work/$home" XDG_DATA_HOME="$work/$xdg" "$work/launch/$how" --one 'two words' 2>&1)
    else
      got=$(env -i PATH="$PATH" HOME="$work/$home" "$work/launch/$how" --one 'two words' 2>&1)
    fi
    want=$(printf 'QMR_HOME=%s\nmade\narg=--one\narg=two words' "$work/$expected")
    [ "$got" = "$want" ] || fail "launcher ($how, HOME=$home, XDG_DATA_HOME=$xdg) gave:
$got
wanted:
$want"
  done <<'CASES'
bin/qmrclient-session|u1||u1/.local/share/qmrclient
bin/qmrclient-session|u2|xdg2|xdg2/qmrclient
link/qmrclient|u3||u3/.local/share/qmrclient
CASES
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) of the package failed" >&2
  exit 1
fi
echo "the package holds what a counter needs"
