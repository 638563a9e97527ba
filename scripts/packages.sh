# Debian packages the build needs, and the helper that installs the missing ones.
# Sourced by scripts/run and scripts/test.

# Needed to build and run the program.
OSTRANA_BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libbz2-dev bzip2 zlib1g-dev libjpeg-dev
    libftdi1-dev
    libboost-stacktrace-dev
    qt6-translations-l10n
)

# Further packages for the tests: GoogleTest, the outside tools that tests compare
# against, and the X server, window manager and accessibility tools of the end-to-end tests.
OSTRANA_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    python3 python3-pycryptodome openssl
    dbus-daemon qt6-l10n-tools
    python3-geographiclib python3-ephem
    binutils srecord python3-intelhex
    libxml2-utils bzip2
    fp-compiler unrtf
    xvfb openbox x11-utils xdotool at-spi2-core python3-pyatspi python3-xlib
)

# Further packages for the benchmarks (scripts/bench): Google Benchmark and the libraries
# and programs our code is measured against.
OSTRANA_BENCH_PACKAGES=(
    libbenchmark-dev libssl-dev
    nlohmann-json3-dev unrtf fp-compiler
)

# Installs every listed package that is not installed yet. apt-get update runs only when
# something must be installed.
ostrana_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg -s "$pkg" >/dev/null 2>&1; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

ostrana_jobs() {
    nproc 2>/dev/null || echo 2
}
