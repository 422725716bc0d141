# Sourced by scripts/package.sh and scripts/test-windows.sh: the install tests
# of the downloads, done as a user would. Each function prints what it checks
# and returns non-zero on the first failure.

fail() { echo "FAIL: $*" >&2; return 1; }

# test_windows_installer SETUP_EXE BUILT_DLL
# Under wine (WINEPREFIX set, an X display up): a silent install into a chosen
# folder (with spaces) puts the DLL there byte for byte and registers the
# uninstaller for the user; the silent uninstall removes both and leaves no file.
test_windows_installer() {
  local setup=$1 dll=$2
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VyriCollage'
  local win_dir='C:\Vyri Install Test\FFGL plug-ins'
  local root="$WINEPREFIX/drive_c/Vyri Install Test"
  local dir="$root/FFGL plug-ins"
  local uninstaller="$dir/Uninstall Vyri Collage.exe"
  rm -rf "$root"
  wine reg delete "$key" /f >/dev/null 2>&1 || true

  echo "installer: silent install into $win_dir"
  # /D= must reach the installer unquoted, spaces and all, as a roll-out script
  # passes it; wine would quote an argument with spaces, a batch file does not.
  local script="$WINEPREFIX/drive_c/vyri-install-test.bat"
  printf '@"%s" /S /D=%s\r\n' "$(winepath -w "$setup")" "$win_dir" >"$script"
  timeout -k 10 300 wine cmd /c 'C:\vyri-install-test.bat' || fail "the silent install exited with $?" || return 1
  rm -f "$script"
  timeout -k 10 300 wineserver -w
  cmp "$dll" "$dir/VyriCollage.dll" || fail "the installed DLL differs from the built one" || return 1
  [[ -f $uninstaller ]] || fail "no uninstaller in the install folder" || return 1
  local registered
  registered=$(wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r') ||
    fail "no uninstall entry under $key" || return 1
  grep -qF "\"$win_dir\\Uninstall Vyri Collage.exe\"" <<<"$registered" ||
    fail "the uninstall entry names another program: $registered" || return 1
  wine reg query "$key" /v DisplayVersion 2>/dev/null | grep "$FX_VERSION" >/dev/null ||
    fail "the uninstall entry does not carry version $FX_VERSION" || return 1

  echo "installer: silent uninstall"
  # The uninstaller runs from a copy of itself in the temporary folder, so that
  # it can delete itself: wait for every wine process to end.
  timeout -k 10 300 wine "$uninstaller" /S || fail "the silent uninstall exited with $?" || return 1
  timeout -k 10 300 wineserver -w
  [[ ! -e $dir ]] || fail "the uninstall left $(find "$dir" | tr '\n' ' ')" || return 1
  local left
  left=$(find "$root" -type f 2>/dev/null)
  [[ -z $left ]] || fail "the uninstall left files: $left" || return 1
  if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still registered"; return 1; fi
  rm -rf "$root"
  echo "installer: passed"
}

# What a user does with the installed package, in an empty folder of theirs.
deb_user_checks() {
  [[ $(command -v vyri-render) == /usr/bin/vyri-render ]] ||
    fail "vyri-render on the PATH is $(command -v vyri-render)" || return 1
  # The version on the first line, then the copyright and the licence.
  local version
  version=$(vyri-render --version)
  [[ ${version%%$'\n'*} == "vyri-render $FX_VERSION" && $version == *"MIT licence"* ]] ||
    fail "vyri-render --version: $version" || return 1
  # The dynamic loader names every library it opens: the plug-in must be the installed one.
  LD_DEBUG=files vyri-render -o x.png -s 320x180 -q 2>loader.log ||
    fail "the render failed: $(grep -v '^ *[0-9]*:' loader.log)" || return 1
  grep 'file=/usr/lib/vyri-collage/VyriCollage.so .*dynamically loaded by' loader.log >/dev/null ||
    fail "vyri-render did not load /usr/lib/vyri-collage/VyriCollage.so: $(grep 'VyriCollage.*loaded by' loader.log)" ||
    return 1
  # The PNG header: signature, then IHDR with width and height.
  [[ $(head -c 24 x.png | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a0000000d4948445200000140000000b4 ]] ||
    fail "x.png is not a 320x180 PNG" || return 1
  [[ $(man -w vyri-render) == /usr/share/man/man1/vyri-render.1.gz ]] || fail "man finds no vyri-render page" || return 1
  man vyri-render 2>/dev/null | grep -- "--output" >/dev/null || fail "the man page lacks the options" || return 1
  # The exit codes and the examples each on a line of their own, not filled into one paragraph.
  { man vyri-render 2>/dev/null | grep -E '^ +130 +interrupted$' >/dev/null &&
    man vyri-render 2>/dev/null | grep -E '^ +vyri-render -o sample\.mp4$' >/dev/null; } ||
    fail "the man page runs its exit codes or examples together" || return 1
  echo "debian package: renders with the installed plug-in, man page present"
  deb_gstreamer_checks
}

# The GStreamer element as a user meets it after apt install: found in the
# system's plug-in folder with no variables of ours, showing the 22
# properties and the factory presets, and running on the installed plug-in.
deb_gstreamer_checks() {
  local -a clean_env=(env -u GST_PLUGIN_PATH -u GST_PRESET_PATH -u VYRI_COLLAGE_PLUGIN GST_REGISTRY="$PWD/registry.bin")
  "${clean_env[@]}" gst-inspect-1.0 vyricollage >inspect.txt 2>&1 ||
    fail "gst-inspect-1.0 vyricollage: $(head -5 inspect.txt)" || return 1
  grep -E '^ +Filename +(/usr)?/lib/.*gstreamer-1\.0/libgstvyricollage\.so$' inspect.txt >/dev/null ||
    fail "the element is not the system plug-in folder's: $(grep Filename inspect.txt)" || return 1
  [[ $(grep -c 'flags: readable, writable, controllable' inspect.txt) == 22 ]] ||
    fail "gst-inspect-1.0 lists $(grep -c controllable inspect.txt) controllable properties, not 22" || return 1
  grep -F '"Blue Paper"' inspect.txt >/dev/null || fail "gst-inspect-1.0 lists no factory preset" || return 1
  "${clean_env[@]}" GST_GL_PLATFORM=egl GST_GL_WINDOW=egl-device LD_DEBUG=files gst-launch-1.0 -q \
    videotestsrc num-buffers=2 ! video/x-raw,format=RGBA,width=64,height=36 ! glupload ! \
    vyricollage background=1 ! gldownload ! pngenc snapshot=true ! filesink location=gst.png 2>gst.log ||
    fail "the element's pipeline failed: $(grep -v '^ *[0-9]*:' gst.log)" || return 1
  grep 'file=/usr/lib/vyri-collage/VyriCollage.so .*dynamically loaded by' gst.log >/dev/null ||
    fail "the element did not load /usr/lib/vyri-collage/VyriCollage.so" || return 1
  [[ $(head -c 24 gst.png | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a0000000d494844520000004000000024 ]] ||
    fail "gst.png is not a 64x36 PNG" || return 1
  echo "debian package: the GStreamer element is found, lists its properties and presets, and runs"
}

# test_deb DEB
# Installs the package with apt, renders from another folder with the installed
# /usr/bin/vyri-render (which must load the installed plug-in), reads the man
# page, purges the package and checks that none of its files remain.
test_deb() {
  local deb package files work rc=0
  deb=$(realpath "$1")
  package=$(dpkg-deb -f "$deb" Package)
  echo "debian package: apt-get install $deb"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb" >/dev/null ||
    fail "apt-get install failed" || return 1
  files=$(dpkg-query -L "$package")
  work=$(mktemp -d)
  (cd "$work" && deb_user_checks) || rc=1
  rm -rf "$work"
  echo "debian package: apt-get purge $package"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq -o DPkg::Lock::Timeout=600 "$package" >/dev/null ||
    fail "apt-get purge failed" || return 1
  local path left=""
  while IFS= read -r path; do
    # Shared folders (/usr, /usr/bin, ...) stay; the package's own files and folders must go.
    case $path in
      /. | /usr | /usr/bin | /usr/lib | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1) continue ;;
      /usr/lib/*-linux-gnu | /usr/lib/*-linux-gnu/gstreamer-1.0 | /usr/share/gstreamer-1.0 | /usr/share/gstreamer-1.0/presets) continue ;;
    esac
    [[ -e $path || -L $path ]] && left+="$path "
  done <<<"$files"
  [[ -z $left ]] || fail "the purge left: $left" || return 1
  ((rc == 0)) && echo "debian package: passed"
  return $rc
}
