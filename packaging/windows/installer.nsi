; The Windows installer: a per-user install (no administrator rights) of the
; plug-in into a folder the user picks, with an uninstaller registered for that
; user. Built by scripts/package.sh with makensis, which passes:
;   VERSION (1.0.0), STAGE (the folder with the files to install), OUTFILE.
; Silent use: setup.exe /S [/D=C:\path\to\folder]   (/D= last, no quotes)
; A 64-bit installer for a 64-bit-only plug-in (it also runs under a 64-bit-only
; wine, where the tests install it).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!define PRODUCT "Vyri Collage"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VyriCollage"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; A folder of the user's own, which hosts let you add to their plug-in folders.
InstallDir "$DOCUMENTS\Vyri Collage"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 the Vyri Collage developers; MIT licence"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is installed"
!define MUI_FINISHPAGE_TEXT "The plug-in is in:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nIf your host does not scan this folder yet, add it to the host's list of FFGL plug-in folders (in its preferences), then restart the host or rescan its plug-ins. The effect appears as $\"${PRODUCT}$\"."
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the read-me"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
; The MIT licence asks for no acceptance: the page shows it, and Next goes on.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Vyri Collage is free software under the MIT licence above."
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  SetOutPath "$INSTDIR"
  File "${STAGE}/VyriCollage.dll"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\Uninstall Vyri Collage.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (FFGL plug-in)"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall Vyri Collage.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall Vyri Collage.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" 4096
SectionEnd

; Only the files this installer put there: the folder may be one the user
; shares with other plug-ins, so it goes only when it is left empty.
Section "Uninstall"
  Delete "$INSTDIR\VyriCollage.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\Uninstall Vyri Collage.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
