# Debian packages the build, the programs and the tests need, and a helper
# that installs whichever of them are missing. Sourced by run.sh and test.sh.

KESTREL_BUILD_PACKAGES="build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev
  qt6-base-dev libmpv-dev libsodium-dev libzip-dev libx11-dev
  libgif-dev fonts-liberation2 ffmpeg"

# Independent readers and writers of the table files, the Windows
# cross tools for version-resource fixtures, the fuzzer runtime and a
# virtual display for screenshot tests, and strace, which kills the
# installer at chosen calls in the tests of runs that end early.
KESTREL_TEST_PACKAGES="python3 python3-dbfread python3-dbf libdbd-xbase-perl
  libtime-parsedate-perl pgdbf clang libclang-rt-14-dev
  gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 g++-mingw-w64-i686 g++-mingw-w64-x86-64
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  xvfb xauth imagemagick poppler-utils strace"

kestrel_missing_packages() {
  local p missing=""
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  echo "$missing"
}

# kestrel_ensure_packages PKG...: installs the missing ones with apt-get, as
# root or through sudo; stops the script with a clear message when it cannot.
kestrel_ensure_packages() {
  local missing
  missing=$(kestrel_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing missing Debian packages:$missing"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "error: these packages are missing and neither root nor sudo is available:$missing" >&2
      exit 1
    fi
  fi
  if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; then
    echo "Package lists may be stale; updating them and trying again." >&2
    $sudo apt-get update || true
    if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; then
      echo "error: could not install:$missing" >&2
      echo "       check the network or the apt sources, then run this command again." >&2
      exit 1
    fi
  fi
  missing=$(kestrel_missing_packages "$@")
  if [ -n "$missing" ]; then
    echo "error: still missing after apt-get:$missing" >&2
    exit 1
  fi
}

# kestrel_configure DIR ARGS...: configures a Ninja build in DIR once; later
# runs reuse it, so a rebuild with nothing changed is quick.
kestrel_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$KESTREL_ROOT" -B "$dir" -G Ninja "$@"
  fi
}
