; The Windows installer, made by NSIS from the files of the portable .zip
; (cmake/Windows.cmake configures this file and runs makensis).
;
; For the user who runs it, without administrator rights: the program goes to
; %LOCALAPPDATA%\Programs\MORVANE GB ROM Simple Hacker, its Start-menu entry to
; the user's Start menu, its uninstall entry to HKEY_CURRENT_USER. The
; uninstaller removes all three. /S installs and uninstalls silently.

; A 64-bit installer (NSIS makes a 32-bit one by default, which a 64-bit only
; Wine cannot run).
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define NAME "MORVANE GB ROM Simple Hacker"
!define EXE "@PROJECT_NAME@.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\@APP_ID@"
!define FILES "@WINDOWS_STAGE@"
; The notices and licences of the parts linked into the program (notices.py).
!include "@WINDOWS_LICENCES_NSH@"

Name "${NAME}"
OutFile "@WINDOWS_INSTALLER@"
Icon "@WINDOWS_ICON@"
UninstallIcon "@WINDOWS_ICON@"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} @PROJECT_VERSION@"

VIProductVersion "@WINDOWS_VERSION@"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "@PROJECT_VERSION@"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} @PROJECT_VERSION@ setup"
VIAddVersionKey /LANG=1033 "FileVersion" "@PROJECT_VERSION@"
VIAddVersionKey /LANG=1033 "CompanyName" "@CPACK_PACKAGE_VENDOR@"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 @CPACK_PACKAGE_VENDOR@. MIT License."

LicenseData "${FILES}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${FILES}\${EXE}"
    File "${FILES}\LICENSE.txt"
    File "${FILES}\FONT-LICENSE.txt"
    File "${FILES}\README.txt"
    !insertmacro InstallLicences
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

    ; Settings, Apps: its name, icon, version and size, and how to remove it.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "@PROJECT_VERSION@"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "@CPACK_PACKAGE_VENDOR@"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    SectionGetSize 0 $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\FONT-LICENSE.txt"
    Delete "$INSTDIR\README.txt"
    !insertmacro UninstallLicences
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The folder of per-user programs, if this installer made it and nothing else is in it.
    RMDir "$LOCALAPPDATA\Programs"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
