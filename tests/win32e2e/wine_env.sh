# What every Windows end-to-end script starts with (sourced): Wine's own loader and server, where
# Debian keeps them (wine64 keeps its loader off PATH), else what PATH has; Wine quiet; and no
# Mono or Gecko, whose install dialogs would wait for a user.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

# For a script that runs in the prefix WINEPREFIX names (its own, never another run's): made on
# first use, so a new machine's first run starts from a booted prefix.
vp_wine_own_prefix() {
  : "${WINEPREFIX:?set WINEPREFIX to a prefix of its own}"
  export WINEPREFIX
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
  fi
}
