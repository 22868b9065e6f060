#!/usr/bin/env bash
# The Windows program, in Debian 13 whatever the machine (scripts/debian13: the stage runs itself
# again inside the Debian 13 root on another release): Qt 6.8 for Windows (built once into the
# cache by scripts/qt-windows from Debian 13's qt6-base source, ~40 min on 2 cores; reused
# afterwards), the program cross-compiled with it by Debian 13's mingw-w64 (GCC 14), packed by
# CPack as a zip and a per-user installer (Debian 13's NSIS), and run end to end under Debian 13's
# Wine 10 by tests/win32e2e: the zip's program (run.sh), the installer in a fresh Wine prefix
# (installer.sh). Packed a second time with a throwaway self-signed certificate made here, every
# file is signed and verified.
#   VP_WINDOWS_BUILD_DIR   build folder (default build/windows, which is build-debian13/windows
#                          seen from a machine of another release); the zip and the installer land in it
#   VP_WINDOWS_CMAKE_ARGS  extra arguments for configuring the program (split at blanks)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$vp_root"

# One environment for the Windows program, so what is shipped does not depend on the machine
# that built it.
if ! scripts/debian13 --native; then
  exec scripts/debian13 bash scripts/stages/50-windows-program.sh "$@"
fi
# Inside the root the machine's compiler cache settings are not passed on: the release's own.
export CCACHE_DIR=${CCACHE_DIR:-$VP_CACHE_DIR/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$vp_root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

build=${VP_WINDOWS_BUILD_DIR:-build/windows}
stamp() { date +%s; }
t0=$(stamp)

qt=$(scripts/qt-windows)
t1=$(stamp)
echo "windows: Qt for Windows at $qt ($((t1 - t0)) s)"

# moc, rcc and uic come from the host's Qt; Qt's CMake refuses host tools of another version, but
# say so plainly here rather than deep inside a configure log.
host_version=$(/usr/lib/qt6/libexec/moc -v 2>/dev/null | awk '{print $2}')
qt_version=$(basename "$qt" | cut -d- -f3)
if [ "$host_version" != "$qt_version" ]; then
  echo "windows: host moc is $host_version but Qt for Windows is $qt_version (qt6-base-dev-tools)" >&2
  exit 1
fi

# The project's mingw toolchain, chain-loaded by Qt's. The program links the C++ runtime as DLLs
# like the Qt DLLs do, so one runtime serves the whole process; the zip carries those DLLs.
cmake -G Ninja -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$vp_root/cmake/mingw-w64-posix.cmake" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXE_LINKER_FLAGS= \
  -DVP_BUILD_TESTS=OFF \
  -Dfmt_DIR="$vp_root/cmake/windows-fmt" \
  "${vp_launcher[@]}" ${VP_WINDOWS_CMAKE_ARGS:-} >/dev/null
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "windows: no CPack configuration: the top-level CMakeLists.txt must include cmake/packaging.cmake" >&2
  exit 1
fi
cmake --build "$build" -j2
# The install step writes the third-party notices and refuses a file or an input they do not cover.
rm -f "$build"/VorselPlimmAutoclicker-*-win64.zip "$build"/VorselPlimmAutoclicker-*-win64-setup.exe
(cd "$build" && cpack -G ZIP) >"$build/cpack.log" 2>&1 || { tail -n 40 "$build/cpack.log" >&2; exit 1; }
grep '^notices: ' "$build/cpack.log" || true
zip=$(ls "$build"/VorselPlimmAutoclicker-*-win64.zip)
setup=$(ls "$build"/VorselPlimmAutoclicker-*-win64-setup.exe) ||
  { echo "windows: no installer beside the zip (is makensis installed? scripts/packages/qt-windows.txt)" >&2; exit 1; }
t2=$(stamp)
echo "windows: built and packed $zip and $(basename "$setup") ($((t2 - t1)) s)"

# The same folder packed again, signed with a certificate that lives only for this run.
signing=$(realpath -m "$build/signing")
rm -rf "$signing"
mkdir -p "$signing"
openssl req -x509 -newkey rsa:3072 -sha256 -days 1 -nodes -keyout "$signing/key.pem" -out "$signing/cert.pem" \
  -subj "/CN=Vorsel Plimm Autoclicker throwaway test signer" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" >"$signing/openssl.log" 2>&1 ||
  { cat "$signing/openssl.log" >&2; exit 1; }
(cd "$build" && VP_SIGN_CERT="$signing/cert.pem" VP_SIGN_KEY="$signing/key.pem" \
   VP_SIGN_CA_FILE="$signing/cert.pem" cpack -G ZIP -B "$signing/out") >"$signing/cpack.log" 2>&1 ||
  { tail -n 40 "$signing/cpack.log" >&2; exit 1; }
signed_zip=$(ls "$signing"/out/VorselPlimmAutoclicker-*-win64.zip)
signed_setup=$(ls "$signing"/out/VorselPlimmAutoclicker-*-win64-setup.exe)
t2b=$(stamp)
echo "windows: packed and signed again with a throwaway certificate ($((t2b - t2)) s)"

# GLFW for Windows for the stand-in for the game (built once into the cache, about a minute).
glfw=$(scripts/glfw-windows)
cmake -G Ninja -S tests/win32e2e -B "$build/e2e" \
  -DCMAKE_TOOLCHAIN_FILE="$vp_root/cmake/mingw-w64-posix.cmake" -DCMAKE_BUILD_TYPE=Release \
  -Dglfw3_DIR="$glfw/lib/cmake/glfw3" "${vp_launcher[@]}" >/dev/null
cmake --build "$build/e2e" -j2

# A fresh X server of its own: the program clicks and the probe injects keys, never on a real desktop.
vp_with_xvfb tests/win32e2e/run.sh "$zip" "$build/e2e/probe.exe" "$build/e2e/look_game.exe"
t3=$(stamp)
echo "windows: end to end under Wine passed ($((t3 - t2b)) s)"
vp_with_xvfb tests/win32e2e/installer.sh "$setup" "$zip" "$build/e2e/probe.exe" "$signed_setup" "$signed_zip" \
  "$signing/cert.pem"
t4=$(stamp)
echo "windows: the installer under Wine passed ($((t4 - t3)) s)"
# A short night: the program on at a fast setting for two minutes while app.log rotates; the log's
# files in order, nothing held, a normal close (bench/night; an hour of it by hand).
VP_WINDOWS_BUILD_DIR=$build VP_NIGHT_SAMPLE=20 bench/night wine 2
t5=$(stamp)
echo "windows: two minutes on under Wine passed ($((t5 - t4)) s); stage total $((t5 - t0)) s"
