# Shared steps of the install tests: a fresh prefix filled from the build.
# The process tests' steps (fail, windows, exit codes) serve here too.
source "$(dirname "${BASH_SOURCE[0]}")/../process/lib.sh"

# install_into BUILD_DIR PREFIX: what `cmake --install` lays out there.
install_into() {
    cmake --install "$1" --prefix "$2" >"$2.log" 2>&1 || fail "cmake --install failed: $(cat "$2.log")"
}
