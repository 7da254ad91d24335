# Sourced by the other scripts: moves to the root of the repository and defines the steps that they share.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

install_missing_packages() {
    local package missing=() as_root=()
    for package in $(grep -v '^#' scripts/packages.txt); do
        [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing ${missing[*]}" >&2
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The independent readers that tests check our files with (USD readers, the glTF validator), from the registry at the
# versions of their lock files.
install_test_readers() {
    local folder
    for folder in tests/usd-oracle tests/mesh-readers; do
        [[ $folder/node_modules/.package-lock.json -nt $folder/package-lock.json ]] && continue
        npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error
    done
}

# usage: build PRESET [TARGET...]
# The machine is shared with other builds and test runs: ninja runs FORMWELL_BUILD_JOBS jobs at a time (4 unless set)
# and starts no new one while the load average is above FORMWELL_BUILD_LOAD (12 unless set; 0 lifts the bound).
build() {
    local preset=$1
    shift
    install_missing_packages
    [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset"
    ninja -C "build/$preset" -j "${FORMWELL_BUILD_JOBS-4}" -l "${FORMWELL_BUILD_LOAD-12}" "$@"
}
