# Sourced by the set-up scripts: install_missing PACKAGE... installs, from
# Debian's registry, the packages that are not installed yet (sudo when not
# root). Waits for another apt run's lock instead of failing on it.
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
  fi
}
